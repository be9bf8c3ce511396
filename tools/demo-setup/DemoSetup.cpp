/*
 * Turns an emulator scenario into stored devices and a region tree. ReadScenario fills the list of
 * demo devices; SetupDemo logs them in, asks FindStoredDemoUnits what an earlier run left, adds
 * the devices, region and channel units still missing, and hands the resulting ids to
 * WriteTreeFile. The tree file repeats ids held in the store, so it is written last, and its
 * presence together with stored devices marks the work as finished. All rows go through the store
 * returned by CDeviceManager::ResStore.
 */
#include "DemoSetup.h"
#include "DbRecords.h"
#include "Device.h"
#include "DeviceManager.h"
#include "SQLiteResStore.h"
#include <vplat/paths.h>
#include <vplat/text.h>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <tinyxml.h>
#include <algorithm>
#include <utility>

namespace vdemo {

// The name is also the key by which FindStoredDemoUnits recognises the region of an earlier run:
// if it changed, the old region would not be found and a second one would be added.
QString DemoRegionName()
{
    return QStringLiteral("演示区域");
}

// Returns false with the reason in error, which may be null. devices is cleared only after the
// file has parsed, so a failure leaves the caller's list as it was. An object without a "devices"
// array gives true and an empty list.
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
        // The fallback also applies to a value of the wrong type: a port given as the string
        // "9000" becomes 8000.
        d.nPort = o.value(QStringLiteral("port")).toInt(8000);
        // first() of an empty or missing array gives an undefined value and toObject makes an
        // empty object of it, so a device without accounts stays in the list with empty
        // credentials.
        const QJsonObject account = o.value(QStringLiteral("accounts")).toArray().first().toObject();
        d.strUser = account.value(QStringLiteral("user")).toString();
        d.strPassword = account.value(QStringLiteral("password")).toString();
        devices.push_back(d);
    }
    return true;
}

namespace {

// The part of a stored region or channel that the tree file needs: its id in the store and its
// display name.
struct CStoredUnit {
    int nID;
    QString strName;
};

QString TreeFilePath()
{
    return vpaths::Join(vpaths::DataDir(), QStringLiteral("RegionUnitTree.xml"));
}

// The top-level demo region an earlier run stored (regionID, -1 when none) and its channel units.
// Units are numbered from 0 by the store's generator, so every stored one is below the next id.
void FindStoredDemoUnits(int& regionID, std::vector<CRgnUnitRecord>& channels)
{
    CSQLiteResStore& store = CDeviceManager::ResStore();
    regionID = -1;
    channels.clear();
    const int next = store.GetAvailableRgnUnitID(); // uses up one id, which nothing misses
    std::vector<CRgnUnitRecord> units;
    // Ids without a row are passed over, so gaps in the numbering do no harm. A negative next
    // leaves units empty, which reports no region.
    for (int id = 0; id < next; ++id) {
        CRgnUnitRecord rec;
        if (store.GetRegionUnitByID(id, &rec))
            units.push_back(rec);
    }
    for (const CRgnUnitRecord& u : units) {
        // The parent test leaves out a region of the same name deeper in the tree. If several
        // match, the lowest id wins, since units is in id order.
        if (u.m_nType == CRgnUnitRecord::TYPE_REGION && u.m_nParentID == -1 && u.m_strName == DemoRegionName()) {
            regionID = u.m_nID;
            break;
        }
    }
    // Going on with -1 would collect channel units that have no parent, because their parent id is
    // -1 too.
    if (regionID < 0)
        return;
    for (const CRgnUnitRecord& u : units) {
        if (u.m_nType == CRgnUnitRecord::TYPE_CHANNEL && u.m_nParentID == regionID)
            channels.push_back(u);
    }
}

// Builds the tree in memory and then replaces the file as a whole. The nodes made with new are not
// deleted here: LinkEndChild hands each to its parent, and doc frees them all when it goes out of
// scope.
bool WriteTreeFile(const CStoredUnit& region, const std::vector<CStoredUnit>& channels)
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "GB2312", "yes"));
    auto* root = new TiXmlElement("Resources");
    doc.LinkEndChild(root);
    auto* units = new TiXmlElement("RegionUnits");
    root->LinkEndChild(units);
    auto* regionElem = new TiXmlElement("RegionUnit");
    // Names are turned into GBK bytes to suit the encoding named in the declaration above.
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
    // QSaveFile writes to a temporary file that commit puts in place, so an interrupted run leaves
    // no partial tree file, whose mere existence could make SetupDemo skip. commit also returns
    // false after a failed write, which covers the write call below.
    QSaveFile file(TreeFilePath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(printer.CStr(), qint64(printer.Size()));
    return file.commit();
}

// Channel numbers of a logged-in device: its analog channels, then its IP channels.
std::vector<int> ChannelsOf(const CDevicePtr& pDevice)
{
    // The two ranges need not adjoin: two analog channels from 1 and two IP channels from 33 give
    // 1, 2, 33, 34.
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
    CSQLiteResStore& store = CDeviceManager::ResStore();
    std::vector<CDeviceRecord> existing;
    store.GetAllDevices(existing);
    // A run that stopped half-way (a device or the file could not be written) left devices but no
    // tree: that is completed below rather than skipped.
    if (!existing.empty() && QFile::exists(TreeFilePath())) {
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
            // A device that cannot be reached is left out and the others are still tried.
            continue;
        }
        loggedIn.push_back(pDevice);
    }
    // No device, region or channel has been added up to here, so a run in which every login fails
    // leaves the stored rows unchanged.
    if (loggedIn.empty()) {
        say(QStringLiteral("no device could be logged in"));
        return RESULT_FAILED;
    }

    // The region and the monitoring points an earlier run stored are used again.
    CStoredUnit region{-1, DemoRegionName()};
    std::vector<CRgnUnitRecord> storedChannels;
    FindStoredDemoUnits(region.nID, storedChannels);
    if (region.nID < 0) {
        region.nID = store.GetAvailableRgnUnitID();
        CRgnUnitRecord regionRec;
        regionRec.m_nID = region.nID;
        regionRec.m_nType = CRgnUnitRecord::TYPE_REGION;
        regionRec.m_nParentID = -1;
        regionRec.m_strName = region.strName;
        // A negative id means that none could be had; it is tested first so that no region is
        // stored under it.
        if (region.nID < 0 || !store.AddRgnUnit(&regionRec)) {
            say(QStringLiteral("the region could not be stored"));
            return RESULT_FAILED;
        }
    }

    bool complete = true; // every logged-in device and its channels are stored
    std::vector<CStoredUnit> channels;
    for (const CDevicePtr& pDevice : loggedIn) {
        const CDeviceRecord rec = pDevice->ToRecord();
        // Keys are compared without regard to case, so a device whose key was stored in other
        // letters is not added again.
        const bool stored = std::any_of(existing.begin(), existing.end(), [&rec](const CDeviceRecord& e) {
            return e.m_strDevID.compare(rec.m_strDevID, Qt::CaseInsensitive) == 0;
        });
        if (!stored) {
            if (!store.AddDevice(&rec)) {
                say(QStringLiteral("%1: the device could not be stored").arg(rec.m_strDevName));
                // The device's channels are skipped with it, so that no monitoring point names a
                // device the store lacks, and the cleared flag keeps the tree file from being
                // written.
                complete = false;
                continue;
            }
            say(QStringLiteral("%1 (%2:%3) stored as %4").arg(rec.m_strDevName, rec.m_strDevIP).arg(rec.m_nDevPort).arg(rec.m_strDevID));
        }
        for (int n : ChannelsOf(pDevice)) {
            // A monitoring point is recognised by device key and channel number, not by name. A
            // kept one enters the tree with its stored id and name, even if the device now reports
            // another channel name.
            const auto kept = std::find_if(storedChannels.begin(), storedChannels.end(), [&](const CRgnUnitRecord& u) {
                return u.m_nChanIndex == n && u.m_strDevID.compare(rec.m_strDevID, Qt::CaseInsensitive) == 0;
            });
            if (kept != storedChannels.end()) {
                channels.push_back({kept->m_nID, kept->m_strName});
                continue;
            }
            CRgnUnitRecord chan;
            chan.m_nID = store.GetAvailableRgnUnitID();
            chan.m_nType = CRgnUnitRecord::TYPE_CHANNEL;
            chan.m_nParentID = region.nID;
            // A device "Gate" whose channel is called "Camera 1" gives "Gate ( Camera 1 )".
            chan.m_strName = QStringLiteral("%1 ( %2 )").arg(rec.m_strDevName, pDevice->GetChanName(n));
            chan.m_strDevID = rec.m_strDevID;
            chan.m_nChanIndex = n;
            if (chan.m_nID < 0 || !store.AddRgnUnit(&chan)) {
                say(QStringLiteral("%1: channel %2 could not be stored").arg(rec.m_strDevName).arg(n));
                complete = false;
                continue;
            }
            channels.push_back({chan.m_nID, chan.m_strName});
        }
    }
    // Without the file the next run completes what is missing; with it, it would skip.
    if (!complete) {
        say(QStringLiteral("RegionUnitTree.xml not written: run again to store what is missing"));
        return RESULT_FAILED;
    }
    if (!WriteTreeFile(region, channels)) {
        say(QStringLiteral("RegionUnitTree.xml could not be written"));
        return RESULT_FAILED;
    }
    say(QStringLiteral("%1 monitoring point(s) in region %2").arg(channels.size()).arg(region.strName));
    return RESULT_DONE;
}

} // namespace vdemo
