/*
 * Builds the "region - point" and time texts. PlaceOf feeds the result of ChanIDOf to
 * PlaceOfChanID, whose test for negative ids turns the -1 of an unknown device into an empty text.
 */
#include "PlaceText.h"
#include "DeviceManager.h"
#include "RgnUnitManager.h"
#include "UtilFunction.h"

namespace vplace {

int ChanIDOf(const QString& strDevID, int nChannel)
{
    CDeviceManager* pDevices = CDeviceManager::GetInstance();
    CDevicePtr device = pDevices ? pDevices->GetDeviceByID(strDevID) : CDevicePtr();
    if (!device)
        return -1;
    return device->GetChanIDByIndex(strDevID, nChannel);
}

QString PlaceOfChanID(int nChanID)
{
    if (nChanID < 0)
        return QString();
    CRgnUnitManager* pTree = CRgnUnitManager::GetInstance();
    if (!pTree)
        return QString();
    CRgnUnitPtr unit = pTree->GetRgnUnitByID(nChanID);
    if (!unit || !unit->IsChannel())
        return QString();
    // Names the direct parent region only; regions higher up are left out.
    CRgnUnitPtr parent = pTree->GetRgnUnitByID(unit->GetParentRgnID());
    if (!parent || !parent->IsRegion())
        return QString();
    // The two-argument arg replaces both markers in one pass, so a "%2" inside a region name stays
    // literal.
    return QStringLiteral("%1 - %2").arg(parent->GetName(), unit->GetName());
}

QString PlaceOf(const QString& strDevID, int nChannel)
{
    return PlaceOfChanID(ChanIDOf(strDevID, nChannel));
}

QString TimeText(double dtOle)
{
    const QDateTime t = CUtilFunction::OleToDateTime(dtOle);
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

} // namespace vplace
