#include "DemoSetup.h"
#include "DbRecords.h"
#include "Device.h"
#include "VisagioApp.h"
#include <vplat/paths.h>
#include <vplat/text.h>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <tinyxml.h>
#include <utility>

namespace vdemo {

QString DemoRegionName()
{
    return QStringLiteral("演示区域");
}

bool ReadScenario(const QString& path, std::vector<CDemoDevice>& devices, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, pe.errorString());
        return false;
    }
    devices.clear();
    for (const QJsonValue& v : doc.object().value(QStringLiteral("devices")).toArray()) {
        const QJsonObject o = v.toObject();
        CDemoDevice d;
        d.strName = o.value(QStringLiteral("name")).toString(QStringLiteral("device"));
        d.strAddress = o.value(QStringLiteral("address")).toString(QStringLiteral("127.0.0.1"));
        d.nPort = o.value(QStringLiteral("port")).toInt(8000);
        const QJsonObject account = o.value(QStringLiteral("accounts")).toArray().first().toObject();
        d.strUser = account.value(QStringLiteral("user")).toString();
        d.strPassword = account.value(QStringLiteral("password")).toString();
        devices.push_back(d);
    }
    return true;
}

namespace {

struct CStoredUnit {
    int nID;
    QString strName;
};

bool WriteTreeFile(const CStoredUnit& region, const std::vector<CStoredUnit>& channels)
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "GB2312", "yes"));
    auto* root = new TiXmlElement("Resources");
    doc.LinkEndChild(root);
    auto* units = new TiXmlElement("RegionUnits");
    root->LinkEndChild(units);
    auto* regionElem = new TiXmlElement("RegionUnit");
    regionElem->SetAttribute("Name", vtext::ToGbk(region.strName).c_str());
    regionElem->SetAttribute("ID", region.nID);
    units->LinkEndChild(regionElem);
    for (const CStoredUnit& c : channels) {
        auto* e = new TiXmlElement("RegionUnit");
        e->SetAttribute("Name", vtext::ToGbk(c.strName).c_str());
        e->SetAttribute("ID", c.nID);
        regionElem->LinkEndChild(e);
    }
    TiXmlPrinter printer;
    doc.Accept(&printer);
    QSaveFile file(vpaths::Join(vpaths::DataDir(), QStringLiteral("RegionUnitTree.xml")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(printer.CStr(), qint64(printer.Size()));
    return file.commit();
}

// Channel numbers of a logged-in device: its analog channels, then its IP channels.
std::vector<int> ChannelsOf(const CDevicePtr& pDevice)
{
    std::vector<int> v;
    for (int i = 0; i < pDevice->GetAnalogChanNum(); ++i)
        v.push_back(pDevice->GetStartAnalogChanNo() + i);
    if (pDevice->HasIpChanBlock()) {
        for (int i = 0; i < pDevice->GetIpChanNum(); ++i)
            v.push_back(pDevice->GetStartIpChanNo() + i);
    }
    return v;
}

} // namespace

Result SetupDemo(const std::vector<CDemoDevice>& devices, QStringList* log)
{
    auto say = [log](const QString& s) {
        if (log)
            log->append(s);
    };
    CSQLiteResStore& store = theApp.m_ResStore;
    std::vector<CDeviceRecord> existing;
    store.GetAllDevices(existing);
    if (!existing.empty()) {
        say(QStringLiteral("the store already has %1 device(s): nothing to do").arg(existing.size()));
        return RESULT_SKIPPED;
    }

    // Log every device in, as the add-device dialog does, to learn its key and channels.
    std::vector<CDevicePtr> loggedIn;
    for (const CDemoDevice& d : devices) {
        CDevicePtr pDevice = CDevicePtr::Adopt(new CDevice);
        CDeviceParam param;
        param.strDevIP = d.strAddress;
        param.nDevPort = d.nPort;
        param.strUserName = d.strUser;
        param.strPassword = d.strPassword;
        param.strDevName = d.strName;
        pDevice->SetDevParams(param);
        if (!pDevice->Login()) {
            say(QStringLiteral("%1 (%2:%3): login failed").arg(d.strName, d.strAddress).arg(d.nPort));
            continue;
        }
        loggedIn.push_back(pDevice);
    }
    if (loggedIn.empty()) {
        say(QStringLiteral("no device could be logged in"));
        return RESULT_FAILED;
    }

    CStoredUnit region{store.GetAvailableRgnUnitID(), DemoRegionName()};
    CRgnUnitRecord regionRec;
    regionRec.m_nID = region.nID;
    regionRec.m_nType = CRgnUnitRecord::TYPE_REGION;
    regionRec.m_nParentID = -1;
    regionRec.m_strName = region.strName;
    if (region.nID < 0 || !store.AddRgnUnit(&regionRec)) {
        say(QStringLiteral("the region could not be stored"));
        return RESULT_FAILED;
    }

    std::vector<CStoredUnit> channels;
    for (const CDevicePtr& pDevice : loggedIn) {
        const CDeviceRecord rec = pDevice->ToRecord();
        if (!store.AddDevice(&rec)) {
            say(QStringLiteral("%1: the device could not be stored").arg(rec.m_strDevName));
            continue;
        }
        say(QStringLiteral("%1 (%2:%3) stored as %4").arg(rec.m_strDevName, rec.m_strDevIP).arg(rec.m_nDevPort).arg(rec.m_strDevID));
        for (int n : ChannelsOf(pDevice)) {
            CRgnUnitRecord chan;
            chan.m_nID = store.GetAvailableRgnUnitID();
            chan.m_nType = CRgnUnitRecord::TYPE_CHANNEL;
            chan.m_nParentID = region.nID;
            chan.m_strName = QStringLiteral("%1 ( %2 )").arg(rec.m_strDevName, pDevice->GetChanName(n));
            chan.m_strDevID = rec.m_strDevID;
            chan.m_nChanIndex = n;
            if (chan.m_nID < 0 || !store.AddRgnUnit(&chan)) {
                say(QStringLiteral("%1: channel %2 could not be stored").arg(rec.m_strDevName).arg(n));
                continue;
            }
            channels.push_back({chan.m_nID, chan.m_strName});
        }
    }
    if (!WriteTreeFile(region, channels)) {
        say(QStringLiteral("RegionUnitTree.xml could not be written"));
        return RESULT_FAILED;
    }
    say(QStringLiteral("%1 monitoring point(s) in region %2").arg(channels.size()).arg(region.strName));
    return RESULT_DONE;
}

} // namespace vdemo
