/*
 * Copies the smart-analysis settings of one listed device into an XML file and back. An export
 * reads the device-wide control block, then one raw block per channel, turns them into elements
 * and saves the document; an import runs the same path backwards. The byte offsets in the helpers
 * are the layout shared by both directions, so a change to a writer needs the same change in its
 * reader. m_strDevID must be set before a run, since the device is looked up by it at each step.
 * The face score and similarity travel in members beside the block, not inside it.
 */
#include "IntelRuleManager.h"
#include "DeviceManager.h"
#include "PwdCrypto.h"
#include "SDKError.h"
#include "SysSetting.h"
#include <vplat/xmlbound.h>
#include "xLog.h"
#include <telvane.h>
#include <vplat/text.h>
#include <tinyxml.h>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <vplat/paths.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The listed device of that key; null when it is not listed.
CDevicePtr ListedDevice(const QString& strDevID)
{
    // The lookup runs afresh on each call, so a device removed during a long run shows as a null
    // pointer at the next step.
    CDeviceManager* mgr = CDeviceManager::GetInstance();
    return mgr ? mgr->GetDeviceByID(strDevID) : CDevicePtr();
}

const char kSource[] = "IntelRuleManager";

// Byte, WORD, DWORD and float fields of a block.
void PutU8(std::uint8_t* p, long long v) { *p = std::uint8_t(v); }
// The value is cut to its low 16 bits without a range check: 70000 from a file is stored as 4464.
// PutU8 cuts in the same way, so 300 becomes 44 and -1 becomes 255.
void PutU16(std::uint8_t* p, long long v)
{
    const std::uint16_t w = std::uint16_t(v);
    // The copy goes through memcpy because p is a plain byte address inside a block and need not
    // suit a 16-bit access. The bytes keep the host's order.
    std::memcpy(p, &w, 2);
}
void PutU32(std::uint8_t* p, long long v)
{
    const std::uint32_t d = std::uint32_t(v);
    std::memcpy(p, &d, 4);
}
void PutF(std::uint8_t* p, double v)
{
    const float f = float(v);
    std::memcpy(p, &f, 4);
}
std::uint16_t GetU16(const std::uint8_t* p)
{
    std::uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}
std::uint32_t GetU32(const std::uint8_t* p)
{
    std::uint32_t d;
    std::memcpy(&d, p, 4);
    return d;
}
float GetF(const std::uint8_t* p)
{
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// ---- writing ----

TiXmlElement* AddGroup(TiXmlElement* parent, const char* name)
{
    // LinkEndChild takes ownership of the new element, so the returned pointer is only borrowed
    // and must not be deleted. It stays valid as long as the parent's tree does.
    return parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}

void AddText(TiXmlElement* parent, const char* name, const std::string& text)
{
    TiXmlElement* e = AddGroup(parent, name);
    e->LinkEndChild(new TiXmlText(text.c_str()));
}

void AddInt(TiXmlElement* parent, const char* name, long long v)
{
    AddText(parent, name, std::to_string(v));
}

void AddFloat(TiXmlElement* parent, const char* name, float v)
{
    char buf[64];
    // Three decimals are all the file keeps: 0.12345 is written as 0.123 and comes back as that on
    // import. The largest float needs 39 digits before the point, which still fits the 64 bytes.
    std::snprintf(buf, sizeof buf, "%0.3f", double(v));
    AddText(parent, name, buf);
}

// The bytes of a character field up to its first NUL, never past its width.
std::string FieldText(const std::uint8_t* p, std::size_t width)
{
    const auto* c = reinterpret_cast<const char*>(p);
    // The width test comes before the byte is read, so a field filled to its last byte without a
    // NUL gives its full width and nothing beyond it is touched.
    std::size_t n = 0;
    while (n < width && c[n])
        ++n;
    return std::string(c, n);
}

void AddIpAddr(TiXmlElement* parent, const char* name, const std::uint8_t* p)
{
    TiXmlElement* e = AddGroup(parent, name);
    // Only the first 16 bytes of the address are carried in the file. The address takes up 144
    // bytes in the block, which is why the port follows at 144 past its start.
    AddText(e, "IpV4", FieldText(p, 16));
}

void WriteRect(TiXmlElement* parent, const char* name, const std::uint8_t* p)
{
    TiXmlElement* e = AddGroup(parent, name);
    AddFloat(e, "fX", GetF(p));
    AddFloat(e, "fY", GetF(p + 4));
    AddFloat(e, "fWidth", GetF(p + 8));
    AddFloat(e, "fHeight", GetF(p + 12));
}

void WritePolygon(TiXmlElement* parent, const std::uint8_t* p)
{
    TiXmlElement* e = AddGroup(parent, "Polygon");
    // The count is written as the block holds it, and then all slots follow whatever the count
    // says. ReadPolygon does the limiting when the file comes back.
    e->SetAttribute("PointNum", std::to_string(std::int32_t(GetU32(p))).c_str());
    for (int i = 0; i < CIntelRuleManager::POLYGON_MAX_POINTS; ++i) {
        TiXmlElement* pt = AddGroup(e, "Point");
        pt->SetAttribute("Index", i);
        // A polygon is a 4-byte count followed by x and y pairs of 8 bytes: point 3 has its x at 4
        // + 24 = 28 and its y at 32. Ten points make 84 bytes in all.
        AddFloat(pt, "fX", GetF(p + 4 + 8 * i));
        AddFloat(pt, "fY", GetF(p + 4 + 8 * i + 4));
    }
}

// ---- reading ----

// Whole-text decimal; false for anything else.
bool ParseIndex(const char* text, int& v)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older ERANGE would otherwise reject
    // a good number.
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    // The end pointer must stand on the NUL, so "3x" and "3 " are refused while leading blanks
    // pass. The INT bounds matter where long is wider than int.
    if (*end != '\0' || errno == ERANGE || n < INT_MIN || n > INT_MAX)
        return false;
    v = int(n);
    return true;
}

// Passing a null parent through lets the readers chain lookups without testing each level; a
// missing group simply looks like a missing child.
TiXmlElement* Child(TiXmlElement* parent, const char* name)
{
    return parent ? parent->FirstChildElement(name) : nullptr;
}

// The first child of that name whose Index parses as nIndex and that passes accept.
template <class Accept>
TiXmlElement* Indexed(TiXmlElement* parent, const char* name, int nIndex, Accept accept)
{
    // Elements are matched by their Index attribute, not by position, so their order in the file
    // is free. With duplicates the first acceptable one wins, and a broken one does not hide a
    // good one after it.
    for (TiXmlElement* e = Child(parent, name); e; e = e->NextSiblingElement(name)) {
        int idx = 0;
        if (ParseIndex(e->Attribute("Index"), idx) && idx == nIndex && accept(e))
            return e;
    }
    return nullptr;
}

// Never null: an absent element, an empty one and one whose first child is not text all give "".
// Otherwise the pointer belongs to the element and lives no longer than it.
const char* Text(TiXmlElement* e)
{
    const char* t = e ? e->GetText() : nullptr;
    return t ? t : "";
}

// Text to a number the way the file's writer meant it: decimal, 0 for an empty or foreign text.
long long ToInt(TiXmlElement* e)
{
    // Parsing stops at the first character that is no digit, so "12abc" gives 12 and "abc" gives
    // 0. An oversized number is held at the limit of long long and is then cut by the Put helper.
    return std::strtoll(Text(e), nullptr, 10);
}

double ToFloat(TiXmlElement* e)
{
    return std::strtod(Text(e), nullptr);
}

// Checks for presence only: an empty element counts as there and later reads as 0 or "". A null
// parent fails as soon as one name is asked for.
bool Has(TiXmlElement* parent, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (!Child(parent, n))
            return false;
    return true;
}

// A text into a character field: cut at a GBK character boundary to leave room for the NUL.
void PutFieldText(std::uint8_t* p, std::size_t width, const std::string& text)
{
    // Zeroing the whole field first ends the text with a NUL and leaves no old bytes behind it.
    // The width must be at least 1, since width - 1 is unsigned.
    std::memset(p, 0, width);
    // A 16-byte field takes at most 15 bytes of text. Eight two-byte GBK characters are 16 bytes,
    // so the cut falls back to seven characters, 14 bytes, and does not split the eighth.
    const std::size_t n = vtext::GbkCutLength(text.data(), text.size(), width - 1);
    std::memcpy(p, text.data(), n);
}

void ReadIpAddr(TiXmlElement* e, std::uint8_t* p)
{
    PutFieldText(p, 16, Text(Child(e, "IpV4")));
}

// All four values must be present before the first is stored, so an incomplete rectangle leaves
// the block as it was.
bool ReadRect(TiXmlElement* e, std::uint8_t* p)
{
    if (!Has(e, {"fX", "fY", "fWidth", "fHeight"}))
        return false;
    PutF(p, ToFloat(Child(e, "fX")));
    PutF(p + 4, ToFloat(Child(e, "fY")));
    PutF(p + 8, ToFloat(Child(e, "fWidth")));
    PutF(p + 12, ToFloat(Child(e, "fHeight")));
    return true;
}

void ReadPolygon(TiXmlElement* e, std::uint8_t* p)
{
    // A missing polygon or an unreadable count leaves the bytes alone, which in an import means
    // the zeros the block was created with. The callers do not treat that as an error.
    int count = 0;
    if (!e || !ParseIndex(e->Attribute("PointNum"), count))
        return;
    // The device walks PointNum points of a ten-slot array: never more than it has.
    count = std::clamp(count, 0, CIntelRuleManager::POLYGON_MAX_POINTS);
    // After the clamp a PointNum of 12 is stored as 10 and -1 as 0.
    PutU32(p, count);
    for (int i = 0; i < CIntelRuleManager::POLYGON_MAX_POINTS; ++i) {
        TiXmlElement* pt = Indexed(e, "Point", i, [](TiXmlElement* x) { return Has(x, {"fX", "fY"}); });
        // A point that is missing or lacks a coordinate keeps its zeros, and the later ones still
        // land in their own slots. Points beyond the count are copied too.
        if (!pt)
            continue;
        PutF(p + 4 + 8 * i, ToFloat(Child(pt, "fX")));
        PutF(p + 4 + 8 * i + 4, ToFloat(Child(pt, "fY")));
    }
}

// DevChanInfo; FALSE only when a protected password cannot be opened.
bool ReadDevChanInfo(TiXmlElement* e, std::uint8_t* p)
{
    TiXmlElement* ip = Child(e, "DvrIP");
    // An absent address or an incomplete group is accepted and leaves the remaining fields at
    // zero. The address is stored before the other names are checked, so it can be the only field
    // filled.
    if (!ip)
        return true;
    ReadIpAddr(ip, p);
    if (!Has(e, {"DvrPort", "Channel", "TransProtocol", "TransMode", "FactoryType", "Domain", "UserName", "Password"}))
        return true;
    PutU16(p + 144, ToInt(Child(e, "DvrPort")));
    PutU8(p + 146, ToInt(Child(e, "Channel")));
    PutU8(p + 147, ToInt(Child(e, "TransProtocol")));
    PutU8(p + 148, ToInt(Child(e, "TransMode")));
    PutU8(p + 149, ToInt(Child(e, "FactoryType")));
    PutFieldText(p + 156, 64, Text(Child(e, "Domain")));
    PutFieldText(p + 220, 32, Text(Child(e, "UserName")));
    const QByteArray pwd(Text(Child(e, "Password")));
    // Two conditions mark a sealed password: the form vpwd recognises and a length of at least 16
    // bytes. A text failing either is taken as it stands.
    if (vpwd::IsRuleFileProtected(pwd) && pwd.size() >= 16) {
        bool ok = false;
        const QByteArray clear = vpwd::UnprotectRuleFileField(pwd, &ok);
        // The fields before this one are already in the block, so the caller has to drop the block
        // on FALSE. ReadChannel does so by returning 6.
        if (!ok)
            return false;
        PutFieldText(p + 252, 16, clear.toStdString());
    } else {
        // A clear password, as older files hold it.
        PutFieldText(p + 252, 16, pwd.toStdString());
    }
    return true;
}

void ReadStreamMediaSvrCfg(TiXmlElement* e, std::uint8_t* p)
{
    TiXmlElement* ip = Child(e, "DevIP");
    // Stored as a whole or not at all: one missing element leaves the group at zero, and the
    // channel is still accepted.
    if (!e || !ip || !Has(e, {"Enable", "DevPort", "TransmitType"}))
        return;
    PutU8(p, ToInt(Child(e, "Enable")));
    ReadIpAddr(ip, p + 4);
    PutU16(p + 148, ToInt(Child(e, "DevPort")));
    PutU8(p + 150, ToInt(Child(e, "TransmitType")));
}

bool ReadDrawMode(TiXmlElement* e, std::uint8_t* p)
{
    if (!e)
        return false;
    const char* names[] = {"DspAddTarget", "DspAddRule", "DspPicAddTarget", "DspPicAddRule"};
    bool any = false;
    // One known element is enough to accept the group, and the ones not found are stored as 0. A
    // group holding none of the four counts as missing, and ReadChannel then returns 2.
    for (int i = 0; i < 4; ++i) {
        TiXmlElement* c = Child(e, names[i]);
        any = any || c;
        PutU8(p + 4 + i, c ? ToInt(c) : 0);
    }
    return any;
}

bool ReadMaskRegionList(TiXmlElement* e, std::uint8_t* p)
{
    if (!e)
        return false;
    // The block starts with its own size, which is not in the file and has to be filled in here
    // before the block goes to the device.
    PutU32(p, CIntelRuleManager::MASK_SIZE);
    for (int i = 0; i < 4; ++i) {
        TiXmlElement* r = Indexed(e, "MaskRegion", i, [](TiXmlElement* x) { return Child(x, "Enable") != nullptr; });
        if (!r)
            continue;
        // Regions start at 8 and are 88 bytes apart, 4 for the enable part and 84 for the polygon:
        // region 2 starts at 184. A region the file lacks stays zero and does not fail the list.
        std::uint8_t* region = p + 8 + 88 * i;
        PutU8(region, ToInt(Child(r, "Enable")));
        ReadPolygon(Child(r, "Polygon"), region + 4);
    }
    return true;
}

bool ReadSizeFilter(TiXmlElement* e, std::uint8_t* p)
{
    if (!e || !Has(e, {"Active", "Mode", "MaxRect", "MinRect"}))
        return false;
    PutU8(p, ToInt(Child(e, "Active")));
    PutU8(p + 1, ToInt(Child(e, "Mode")));
    // Both rectangles are read before the results are joined, so a bad first one does not keep the
    // second from being loaded. In the block the smaller rectangle comes first, at 4, and the
    // larger at 20.
    const bool maxOk = ReadRect(Child(e, "MaxRect"), p + 20);
    const bool minOk = ReadRect(Child(e, "MinRect"), p + 4);
    return maxOk && minOk;
}

bool ReadFaceSnapCfg(TiXmlElement* e, std::uint8_t* p)
{
    if (!e || !Has(e, {"SnapTime", "SnapInterval", "SnapThreshold", "GenerateRate", "Sensitive", "PictureParam"}))
        return false;
    TiXmlElement* pic = Child(e, "PictureParam");
    // Has also fails for a null group, and nothing is stored until both levels are complete. The
    // pointer pic can therefore be used freely below.
    if (!Has(pic, {"PicSize", "PicQuality"}))
        return false;
    PutU32(p, CIntelRuleManager::FACE_SNAP_SIZE);
    PutU8(p + 4, ToInt(Child(e, "SnapTime")));
    PutU8(p + 5, ToInt(Child(e, "SnapInterval")));
    PutU8(p + 6, ToInt(Child(e, "SnapThreshold")));
    PutU8(p + 7, ToInt(Child(e, "GenerateRate")));
    PutU8(p + 8, ToInt(Child(e, "Sensitive")));
    PutU16(p + 12, ToInt(Child(pic, "PicSize")));
    PutU16(p + 14, ToInt(Child(pic, "PicQuality")));
    bool all = true;
    for (int i = 0; i < 8; ++i) {
        // Rules start at 16 and are 124 bytes apart: 4 for Active, 36 for the size filter and 84
        // for the polygon, so rule 2 starts at 264.
        std::uint8_t* rule = p + 16 + 124 * i;
        TiXmlElement* r = Indexed(e, "SingleFaceSnapCfg", i, [](TiXmlElement*) { return true; });
        if (!r || !Child(r, "Active")) {
            // Unlike the mask regions, all eight rules must be there. One that is missing or has a
            // bad size filter makes the result false, yet the loop goes on and loads the rest. A
            // missing polygon alone is tolerated.
            all = false;
            continue;
        }
        PutU8(rule, ToInt(Child(r, "Active")));
        if (!ReadSizeFilter(Child(r, "SizeFilter"), rule + 4))
            all = false;
        ReadPolygon(Child(r, "Polygon"), rule + 40);
    }
    return all;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// File side

BOOL CIntelRuleManager::WriteCtrlCfg(TiXmlElement* pParent, const std::uint8_t* pCtrl)
{
    if (!pParent)
        return FALSE;
    TiXmlElement* cfg = AddGroup(pParent, "VcaCtrlCfg");
    for (int i = 0; i < 16; ++i) {
        // A 4-byte size comes first, then 16 entries of 8 bytes: entry 5 starts at 44. Only the
        // first four bytes of an entry go into the file.
        const std::uint8_t* entry = pCtrl + 4 + 8 * i;
        TiXmlElement* info = AddGroup(cfg, "VcaCtrlInfo");
        info->SetAttribute("Index", i);
        AddInt(info, "Enable", entry[0]);
        AddInt(info, "VcaType", entry[1]);
        AddInt(info, "StreamWithVCA", entry[2]);
        AddInt(info, "Mode", entry[3]);
    }
    return TRUE;
}

// Fills the block from the file. The caller must pass it zeroed, because an entry that is missing
// or incomplete is skipped and reaches the device as it stands. Only the absence of the whole
// group gives FALSE.
BOOL CIntelRuleManager::ReadCtrlCfg(TiXmlElement* pParent, std::uint8_t* pCtrl)
{
    TiXmlElement* cfg = Child(pParent, "VcaCtrlCfg");
    if (!cfg)
        return FALSE;
    PutU32(pCtrl, CTRL_CFG_SIZE);
    for (int i = 0; i < 16; ++i) {
        TiXmlElement* info = Indexed(cfg, "VcaCtrlInfo", i, [](TiXmlElement* x) {
            return Has(x, {"Enable", "VcaType", "StreamWithVCA", "Mode"});
        });
        if (!info)
            continue;
        std::uint8_t* entry = pCtrl + 4 + 8 * i;
        PutU8(entry, ToInt(Child(info, "Enable")));
        PutU8(entry + 1, ToInt(Child(info, "VcaType")));
        PutU8(entry + 2, ToInt(Child(info, "StreamWithVCA")));
        PutU8(entry + 3, ToInt(Child(info, "Mode")));
    }
    Report(1, QStringLiteral("读取设备智能控制信息成功"), -1, LOG_MESSAGE, "CIntelRuleManager::ReadCtrlCfg", __LINE__);
    return TRUE;
}

BOOL CIntelRuleManager::WriteChannel(TiXmlElement* pRoot, int nChannel, const std::uint8_t* pBlock, int nFaceScore,
                                     int nFaceSimilarity)
{
    if (!pRoot)
        return FALSE;
    // The stream part holds two groups, the media server at 4 and the device channel at 224.
    // ReadChannel uses the same two offsets.
    const std::uint8_t* stream = pBlock + STREAM_OFFSET;
    const std::uint8_t* dev = stream + 224;
    const std::string pwd = FieldText(dev + 252, 16);
    // The password never goes into the file in clear; a channel whose password cannot be sealed
    // is left out whole.
    bool sealed = pwd.empty();
    // Sealing comes before the first element is linked, so a refusal leaves the document without a
    // half-written channel. An empty password needs no sealing, which is why the flag starts out
    // true for it.
    const QString protectedPwd =
        pwd.empty() ? QString() : vpwd::ProtectRuleFileField(QByteArray::fromStdString(pwd), &sealed);
    if (!sealed)
        return FALSE;
    TiXmlElement* chan = AddGroup(pRoot, "Channel");
    chan->SetAttribute("ChanIndex", nChannel);

    TiXmlElement* streamCfg = AddGroup(chan, "StreamCfg");
    TiXmlElement* devInfo = AddGroup(streamCfg, "DevChanInfo");
    AddIpAddr(devInfo, "DvrIP", dev);
    AddInt(devInfo, "DvrPort", GetU16(dev + 144));
    AddInt(devInfo, "Channel", dev[146]);
    AddInt(devInfo, "TransProtocol", dev[147]);
    AddInt(devInfo, "TransMode", dev[148]);
    AddInt(devInfo, "FactoryType", dev[149]);
    AddText(devInfo, "Domain", FieldText(dev + 156, 64));
    AddText(devInfo, "UserName", FieldText(dev + 220, 32));
    AddText(devInfo, "Password", protectedPwd.toStdString());
    const std::uint8_t* media = stream + 4;
    TiXmlElement* mediaCfg = AddGroup(streamCfg, "StreamMediaSvrCfg");
    AddInt(mediaCfg, "Enable", media[0]);
    AddIpAddr(mediaCfg, "DevIP", media + 4);
    AddInt(mediaCfg, "DevPort", GetU16(media + 148));
    AddInt(mediaCfg, "TransmitType", media[150]);

    const std::uint8_t* draw = pBlock + DRAW_MODE_OFFSET;
    TiXmlElement* drawMode = AddGroup(chan, "VcaDrawMode");
    AddInt(drawMode, "DspAddTarget", draw[4]);
    AddInt(drawMode, "DspAddRule", draw[5]);
    AddInt(drawMode, "DspPicAddTarget", draw[6]);
    AddInt(drawMode, "DspPicAddRule", draw[7]);

    const std::uint8_t* face = pBlock + FACE_SNAP_OFFSET;
    TiXmlElement* faceCfg = AddGroup(chan, "FaceSnapCfg");
    AddInt(faceCfg, "SnapTime", face[4]);
    AddInt(faceCfg, "SnapInterval", face[5]);
    AddInt(faceCfg, "SnapThreshold", face[6]);
    AddInt(faceCfg, "GenerateRate", face[7]);
    AddInt(faceCfg, "Sensitive", face[8]);
    TiXmlElement* pic = AddGroup(faceCfg, "PictureParam");
    AddInt(pic, "PicSize", GetU16(face + 12));
    AddInt(pic, "PicQuality", GetU16(face + 14));
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t* rule = face + 16 + 124 * i;
        TiXmlElement* r = AddGroup(faceCfg, "SingleFaceSnapCfg");
        r->SetAttribute("Index", i);
        AddInt(r, "Active", rule[0]);
        TiXmlElement* size = AddGroup(r, "SizeFilter");
        AddInt(size, "Active", rule[4]);
        AddInt(size, "Mode", rule[5]);
        WriteRect(size, "MaxRect", rule + 4 + 20);
        WriteRect(size, "MinRect", rule + 4 + 4);
        WritePolygon(r, rule + 40);
    }

    const std::uint8_t* mask = pBlock + MASK_OFFSET;
    TiXmlElement* maskList = AddGroup(chan, "MaskRegionList");
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* region = mask + 8 + 88 * i;
        TiXmlElement* r = AddGroup(maskList, "MaskRegion");
        r->SetAttribute("Index", i);
        AddInt(r, "Enable", region[0]);
        WritePolygon(r, region + 4);
    }

    // The two thresholds are not part of the raw block, so they come in as arguments and get a
    // group of their own.
    TiXmlElement* key = AddGroup(chan, "KeyParam");
    AddInt(key, "FaceScore", nFaceScore);
    AddInt(key, "FaceSimilarity", nFaceSimilarity);
    return TRUE;
}

// Fills one channel's block and gives 0, or the number of the part that failed: 1 no such channel,
// 2 draw mode, 3 mask regions, 4 face snap, 5 thresholds, 6 password. LoadChanCfgFromXml turns
// these numbers into messages, so both must change together. On any other result than 0 the block
// may be partly filled and must not be used.
int CIntelRuleManager::ReadChannel(TiXmlElement* pRoot, int nChannel, std::uint8_t* pBlock, int& nFaceScore,
                                   int& nFaceSimilarity)
{
    TiXmlElement* chan = nullptr;
    for (TiXmlElement* e = Child(pRoot, "Channel"); e; e = e->NextSiblingElement("Channel")) {
        int idx = 0;
        // The first channel with a matching number is taken and later duplicates are ignored. A
        // ChanIndex that is no clean number never matches.
        if (ParseIndex(e->Attribute("ChanIndex"), idx) && idx == nChannel) {
            chan = e;
            break;
        }
    }
    if (!chan)
        return 1;
    // The stream group is optional: without it this part of the block stays as it came in. The
    // groups after it are required.
    if (TiXmlElement* stream = Child(chan, "StreamCfg")) {
        std::uint8_t* part = pBlock + STREAM_OFFSET;
        PutU32(part, STREAM_SIZE);
        if (!ReadDevChanInfo(Child(stream, "DevChanInfo"), part + 224))
            return 6;
        ReadStreamMediaSvrCfg(Child(stream, "StreamMediaSvrCfg"), part + 4);
    }
    if (!ReadDrawMode(Child(chan, "VcaDrawMode"), pBlock + DRAW_MODE_OFFSET))
        return 2;
    if (!ReadMaskRegionList(Child(chan, "MaskRegionList"), pBlock + MASK_OFFSET))
        return 3;
    if (!ReadFaceSnapCfg(Child(chan, "FaceSnapCfg"), pBlock + FACE_SNAP_OFFSET))
        return 4;
    TiXmlElement* key = Child(chan, "KeyParam");
    if (!Has(key, {"FaceScore", "FaceSimilarity"}))
        return 5;
    // The thresholds are set only once all other parts have passed, so a failed channel leaves the
    // caller's two values unchanged.
    nFaceScore = int(ToInt(Child(key, "FaceScore")));
    nFaceSimilarity = int(ToInt(Child(key, "FaceSimilarity")));
    return 0;
}

// Turns the bytes of a rule file into a document the caller owns, or null when it is too large,
// declares a document type, does not parse within the depth limit or has no root. Callers may
// therefore use RootElement of a non-null result without testing it.
std::unique_ptr<TiXmlDocument> CIntelRuleManager::ParseRuleFile(const QByteArray& bytes)
{
    if (bytes.size() > kMaxFileBytes)
        return nullptr;
    // No document type declaration: nothing in the file is expanded or fetched.
    if (bytes.contains("<!DOCTYPE") || bytes.contains("<!ENTITY"))
        return nullptr;
    auto doc = std::make_unique<TiXmlDocument>();
    // Byte by byte: the text fields are GBK whatever the declaration says.
    if (vxml::ParseBounded(*doc, bytes.constData(), std::size_t(bytes.size()), kMaxXmlDepth) != vxml::ParseResult::Ok ||
        !doc->RootElement())
        return nullptr;
    return doc;
}

QByteArray CIntelRuleManager::PrintRuleFile(const TiXmlDocument& doc)
{
    TiXmlPrinter printer;
    printer.SetLineBreak("\r\n");
    doc.Accept(&printer);
    // QByteArray copies the text here, which it must, since the printer's buffer ends with this
    // function.
    return QByteArray(printer.CStr(), int(printer.Size()));
}

// ---------------------------------------------------------------------------------------------
// Operations

CIntelRuleManager::CIntelRuleManager() = default;
// Destroying m_pXmlDoc needs the complete TiXmlDocument type, which tinyxml.h provides here.
CIntelRuleManager::~CIntelRuleManager() = default;

// Forgets the run as well as the device and the callback, so both must be set again before the
// next operation. m_bStop and the two thresholds are not touched.
void CIntelRuleManager::Reset()
{
    m_pfnProgress = nullptr;
    m_pUserData = nullptr;
    m_strDevID.clear();
    m_strFilePath.clear();
    m_nMode = MODE_IDLE;
    m_nProgress = 0;
    m_pXmlDoc.reset();
    m_nChannels = m_nChannelsDone = 0;
}

// Builds the name from the device behind m_strDevID, so that key has to be set first. For a device
// that is not listed the result is the bare folder, always with its closing slash.
QString CIntelRuleManager::GetDefaultFileName() const
{
    QString folder = CSysSetting::GetInstance()->GetIntelCfgPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    CDevicePtr dev = ListedDevice(m_strDevID);
    if (!dev)
        return folder;
    return folder + QStringLiteral("智能规则配置_%1_%2.xml").arg(dev->GetDevIP()).arg(dev->GetDevPort());
}

// Sends one message to the log and to the progress callback. A negative level skips the log, and a
// negative channel leaves the percentage where it is.
void CIntelRuleManager::Report(int nStatus, const QString& text, int nChannel, int nLevel, const char* method, int line)
{
    if (nLevel >= 0)
        CxLog::GetInstance().Log(text, nLevel, kSource, method, line);
    NotifyProgress(nStatus, text, nChannel);
}

void CIntelRuleManager::NotifyProgress(int nStatus, const QString& strText, int nChannel)
{
    // The percentage is brought up to date first, so the callback sees the value that belongs to
    // this message. It runs on the calling thread, and the operation waits until it returns.
    UpdateProgress(nChannel);
    if (m_pfnProgress)
        m_pfnProgress(m_nMode, m_nProgress, nStatus, strText, m_pUserData);
}

void CIntelRuleManager::UpdateProgress(int nChannel)
{
    if (nChannel < 0)
        return;
    CDevicePtr dev = ListedDevice(m_strDevID);
    if (!dev)
        return;
    const int count = dev->GetAnalogChanNum(), start = dev->GetStartAnalogChanNo();
    // The first 20 percent stand for the control settings and the channels share the other 80.
    // With start 1 and 4 channels the steps are 40, 60, 80 and 100. A channel outside the range
    // gives 20; with a count of 0 every number is outside, so the division below is never reached.
    if (nChannel < start || nChannel > start + count - 1)
        m_nProgress = 20;
    else if (nChannel == start + count - 1)
        m_nProgress = 100;
    else
        m_nProgress = std::min(100, (nChannel - start + 1) * (80 / count) + 20);
}

// TRUE means only that the device is listed, not that the login worked. The callers ignore the
// result, look the device up again and let the library call decide.
BOOL CIntelRuleManager::LoginIfNeeded()
{
    CDevicePtr dev = ListedDevice(m_strDevID);
    if (!dev)
        return FALSE;
    if (dev->GetLoginID() == -1)
        dev->Login();   // a failure shows as the device library's error on the next call
    return TRUE;
}

BOOL CIntelRuleManager::ImportIntelRule(const QString& strPath)
{
    m_nMode = MODE_IMPORT;
    m_strFilePath = strPath.isEmpty() ? GetDefaultFileName() : strPath;
    CDevicePtr dev = ListedDevice(m_strDevID);
    if (!dev) {
        NotifyProgress(0, QStringLiteral("获取设备信息失败，智能配置导入结束"), -1);
        return FALSE;
    }
    if (dev->GetDevType() != FACE_SERVER_TYPE)
        return FALSE;
    Report(1, QStringLiteral("设备%1:%2 共 %3 个通道，开始导入智能配置...").arg(dev->GetDevIP()).arg(dev->GetDevPort())
                  .arg(dev->GetAnalogChanNum()),
           -1, LOG_MESSAGE, "CIntelRuleManager::ImportIntelRule", __LINE__);
    // The pointer is let go before the long run; the steps below fetch the device again by its
    // key.
    dev = nullptr;
    const BOOL ok = LoadDevCfgFromXml();
    // The counts are set only after the control settings have gone through, so they say something
    // about this run only when ok is set. A run with failed channels still returns TRUE, and this
    // message alone tells the difference.
    if (ok && m_nChannelsDone < m_nChannels) {
        Report(0, QStringLiteral("智能配置导入结束,%1个通道中%2个导入成功").arg(m_nChannels).arg(m_nChannelsDone), -1,
               LOG_EXCEPTION, "CIntelRuleManager::ImportIntelRule", __LINE__);
        return ok;
    }
    Report(1, QStringLiteral("智能配置导入结束"), -1, LOG_MESSAGE, "CIntelRuleManager::ImportIntelRule", __LINE__);
    return ok;
}

BOOL CIntelRuleManager::ExportIntelRule(const QString& strPath)
{
    m_nMode = MODE_EXPORT;
    m_strFilePath = strPath.isEmpty() ? GetDefaultFileName() : strPath;
    CDevicePtr dev = ListedDevice(m_strDevID);
    if (!dev) {
        NotifyProgress(0, QStringLiteral("获取设备信息失败，智能配置导出结束"), -1);
        return FALSE;
    }
    if (dev->GetDevType() != FACE_SERVER_TYPE)
        return FALSE;
    Report(1, QStringLiteral("设备%1:%2 共%3个通道，开始导出智能配置...").arg(dev->GetDevIP()).arg(dev->GetDevPort())
                  .arg(dev->GetAnalogChanNum()),
           -1, LOG_MESSAGE, "CIntelRuleManager::ExportIntelRule", __LINE__);
    dev = nullptr;
    const BOOL ok = SaveDevCfgToXml();
    // Failure is tested before the counts because an early exit leaves them from before. A file
    // that lacks some channels is reported with both numbers but still returns TRUE.
    if (!ok) {
        // No file, or not the whole file: never the success line.
        Report(0, QStringLiteral("智能配置导出失败,未能生成导出文件:%1").arg(m_strFilePath), -1, LOG_EXCEPTION,
               "CIntelRuleManager::ExportIntelRule", __LINE__);
    } else if (m_nChannelsDone < m_nChannels) {
        Report(0, QStringLiteral("智能配置导出结束,%1个通道中%2个导出成功,导出文件为:%3")
                      .arg(m_nChannels).arg(m_nChannelsDone).arg(m_strFilePath),
               -1, LOG_EXCEPTION, "CIntelRuleManager::ExportIntelRule", __LINE__);
    } else {
        Report(1, QStringLiteral("智能配置导出结束,导出文件为:%1").arg(m_strFilePath), -1, LOG_MESSAGE,
               "CIntelRuleManager::ExportIntelRule", __LINE__);
    }
    return ok;
}

BOOL CIntelRuleManager::LoadDevCfgFromXml()
{
    try {
        CDevicePtr dev = ListedDevice(m_strDevID);
        if (!dev) {
            Report(0, QStringLiteral("导入配置文件失败(失败原因:获取设备信息失败)"), -1, LOG_EXCEPTION,
                   "CIntelRuleManager::LoadDevCfgFromXml", __LINE__);
            return FALSE;
        }
        const int start = dev->GetStartAnalogChanNo(), count = dev->GetAnalogChanNum();
        dev = nullptr;
        m_pXmlDoc.reset();
        QFile file(m_strFilePath);
        QByteArray bytes;
        // Read-only and bounded: one byte past the bound tells an oversized file.
        if (file.open(QIODevice::ReadOnly))
            bytes = file.read(kMaxFileBytes + 1);
        m_pXmlDoc = file.isOpen() ? ParseRuleFile(bytes) : nullptr;
        if (!m_pXmlDoc) {
            Report(0, QStringLiteral("导入配置文件失败(失败原因:打开文件 %1 失败)").arg(m_strFilePath), -1,
                   LOG_EXCEPTION, "CIntelRuleManager::LoadDevCfgFromXml", __LINE__);
            return FALSE;
        }
        NotifyProgress(1, QStringLiteral("正在导入设备智能控制信息"), -1);
        std::vector<std::uint8_t> ctrl(CTRL_CFG_SIZE, 0);
        // The control settings go to the device before any channel, and a failure here ends the
        // import. A failing channel, by contrast, only goes uncounted.
        if (!ReadCtrlCfg(m_pXmlDoc->RootElement(), ctrl.data()))
            return FALSE;
        if (!SaveDeviceCtrlCfg(ctrl.data()))
            return FALSE;
        // Channel 0 makes UpdateProgress run. On a device whose first channel number is above 0 it
        // lies outside the range, which sets the progress to 20.
        NotifyProgress(1, QStringLiteral("导入设备智能控制信息完毕"), 0);
        m_nChannels = std::max(0, count);
        m_nChannelsDone = 0;
        // A stop request takes effect between channels. The function still returns TRUE then, and
        // the channels left over show up as the gap between the two counts.
        for (int c = start; c < start + count && !m_bStop.load(); ++c) {
            // Each channel gets a fresh zeroed block, so whatever its part of the file leaves out
            // cannot be filled with the previous channel's values.
            std::vector<std::uint8_t> block(CHAN_BLOCK_SIZE, 0);
            // The order matters beyond the block: the load puts this channel's thresholds into the
            // members and the save sends them from there. A channel that does not load is never
            // sent.
            if (LoadChanCfgFromXml(c, block.data()) && SaveChanCfgByIndex(c, block.data()))
                ++m_nChannelsDone;
        }
        return TRUE;
    } catch (...) {
        Report(0, QStringLiteral("导入配置文件失败(失败原因:导入操作发生异常)"), -1, LOG_EXCEPTION,
               "CIntelRuleManager::LoadDevCfgFromXml", __LINE__);
        return FALSE;
    }
}

BOOL CIntelRuleManager::SaveDevCfgToXml()
{
    try {
        CDevicePtr dev = ListedDevice(m_strDevID);
        if (!dev) {
            Report(0, QStringLiteral("导出配置文件失败(失败原因:获取设备信息失败)"), -1, LOG_EXCEPTION,
                   "CIntelRuleManager::SaveDevCfgToXml", __LINE__);
            return FALSE;
        }
        if (dev->GetLoginID() == -1)
            dev->Login();
        const int start = dev->GetStartAnalogChanNo(), count = dev->GetAnalogChanNum();
        m_pXmlDoc = std::make_unique<TiXmlDocument>();
        m_pXmlDoc->LinkEndChild(new TiXmlDeclaration("1.0", "utf-8", "yes"));
        auto* root = new TiXmlElement("Device");
        root->SetAttribute("IP", vtext::ToGbk(dev->GetDevIP()).c_str());
        root->SetAttribute("Port", dev->GetDevPort());
        // From here on the document owns root, and the raw pointer is good only while m_pXmlDoc
        // holds this document.
        m_pXmlDoc->LinkEndChild(root);
        dev = nullptr;
        NotifyProgress(1, QStringLiteral("正在导出设备智能控制信息"), -1);
        std::vector<std::uint8_t> ctrl(CTRL_CFG_SIZE, 0);
        if (!GetDeviceCtrlCfg(ctrl.data()))
            return FALSE;
        WriteCtrlCfg(root, ctrl.data());
        NotifyProgress(1, QStringLiteral("导出设备智能控制信息完毕"), 0);
        m_nChannels = std::max(0, count);
        m_nChannelsDone = 0;
        for (int c = start; c < start + count && !m_bStop.load(); ++c) {
            std::vector<std::uint8_t> block(CHAN_BLOCK_SIZE, 0);
            // The read also leaves the two thresholds in the members, and the write takes them
            // from there, so the two calls must stay paired for the same channel. A channel that
            // fails is absent from the file while the others are still saved.
            if (GetChanCfgByIndex(c, block.data()) && SaveChanCfgToXml(c, block.data()))
                ++m_nChannelsDone;
        }
        // Written whole to a temporary file and renamed: a reader never sees half a file. Device
        // addresses and accounts: the file is the user's alone.
        QSaveFile file(m_strFilePath);
        if (!vpaths::OpenPrivateFile(file, QIODevice::WriteOnly))
            return FALSE;
        const QByteArray text = PrintRuleFile(*m_pXmlDoc);
        // Leaving without commit makes QSaveFile drop its temporary file, so an earlier export
        // under the same name stays as it was.
        if (file.write(text) != text.size())
            return FALSE;
        return file.commit() ? TRUE : FALSE;
    } catch (...) {
        Report(0, QStringLiteral("导出配置文件失败(失败原因:导出操作发生异常)"), -1, LOG_EXCEPTION,
               "CIntelRuleManager::SaveDevCfgToXml", __LINE__);
        return FALSE;
    }
}

BOOL CIntelRuleManager::GetDeviceCtrlCfg(std::uint8_t* pCtrl)
{
    LoginIfNeeded();
    CDevicePtr dev = ListedDevice(m_strDevID);
    std::uint32_t returned = 0;
    // The channel argument is -1 because these settings belong to the whole device, where the
    // channel calls pass their number. The buffer must hold CTRL_CFG_SIZE bytes.
    if (dev && ZOLT_GetDVRConfig(dev->GetLoginID(), ZOLT_GET_VCA_CTRLCFG, -1, pCtrl, CTRL_CFG_SIZE, &returned)) {
        Report(1, QStringLiteral("获取设备智能控制信息成功"), -1, LOG_MESSAGE, "CIntelRuleManager::GetDeviceCtrlCfg",
               __LINE__);
        return TRUE;
    }
    Report(0, QStringLiteral("获取智能控制信息失败(失败原因:%1)").arg(GetSDKErrorText(int(ZOLT_GetLastError()))), -1,
           LOG_EXCEPTION, "CIntelRuleManager::GetDeviceCtrlCfg", __LINE__);
    return FALSE;
}

BOOL CIntelRuleManager::SaveDeviceCtrlCfg(const std::uint8_t* pCtrl)
{
    LoginIfNeeded();
    CDevicePtr dev = ListedDevice(m_strDevID);
    if (dev && ZOLT_SetDVRConfig(dev->GetLoginID(), ZOLT_SET_VCA_CTRLCFG, -1, pCtrl, CTRL_CFG_SIZE)) {
        Report(1, QStringLiteral("导入智能控制信息成功"), -1, LOG_MESSAGE, "CIntelRuleManager::SaveDeviceCtrlCfg",
               __LINE__);
        return TRUE;
    }
    Report(0, QStringLiteral("导入智能控制信息失败(失败原因:%1)").arg(GetSDKErrorText(int(ZOLT_GetLastError()))), -1,
           LOG_EXCEPTION, "CIntelRuleManager::SaveDeviceCtrlCfg", __LINE__);
    return FALSE;
}

BOOL CIntelRuleManager::GetChanCfgByIndex(int c, std::uint8_t* pBlock)
{
    LoginIfNeeded();
    CDevicePtr dev = ListedDevice(m_strDevID);
    // A device that is no longer listed gets login -1, the same value that stands for not logged
    // in, and the first library call goes out with it.
    const std::int32_t login = dev ? dev->GetLoginID() : -1;
    dev = nullptr;
    std::uint32_t returned = 0;
    const char* what = nullptr;
    // The parts are fetched in turn and the first failure ends the chain, leaving its message in
    // what; null at the end means all six succeeded. In the messages %1 is the channel and %2 the
    // library's error.
    if (!ZOLT_GetDVRConfig(login, ZOLT_GET_VCA_STREAMSRC, c, pBlock + STREAM_OFFSET, STREAM_SIZE, &returned))
        what = "获取通道%1 取流信息失败,停止导出(失败原因:%2)";
    else if (!ZOLT_GetVCADrawMode(login, c, reinterpret_cast<ZOLT_VCA_DRAW_MODE*>(pBlock + DRAW_MODE_OFFSET)))
        what = "获取通道%1 DSP叠加配置参数失败,停止导出(失败原因:%2)";
    else if (!ZOLT_GetDVRConfig(login, ZOLT_GET_VCA_MASKREGION, c, pBlock + MASK_OFFSET, MASK_SIZE, &returned))
        what = "获取通道%1 屏蔽区域参数失败,停止导出(失败原因:%2)";
    else if (!ZOLT_GetDVRConfig(login, ZOLT_GET_FACESNAPCFG, c, pBlock + FACE_SNAP_OFFSET, FACE_SNAP_SIZE, &returned))
        what = "获取通道%1 人脸抓拍规则参数失败,停止导出(失败原因:%2)";
    else if (!ZOLT_GetBehaviorParamKey(login, c, 101, &m_nFaceScore))
        what = "获取通道%1 人脸评分阈值参数失败,停止导出(失败原因:%2)";
    else if (!ZOLT_GetBehaviorParamKey(login, c, 102, &m_nFaceSimilarity))
        what = "获取通道%1 人脸相似度阈值参数失败,停止导出(失败原因:%2)";
    if (!what)
        return TRUE;
    // The error code is read while the arguments are built, before Report runs, so logging and the
    // callback cannot change it.
    Report(0, QString::fromUtf8(what).arg(c).arg(GetSDKErrorText(int(ZOLT_GetLastError()))), c, LOG_EXCEPTION,
           "CIntelRuleManager::GetChanCfgByIndex", __LINE__);
    return FALSE;
}

BOOL CIntelRuleManager::WaitRetry()
{
    using namespace std::chrono;
    const auto until = steady_clock::now() + milliseconds(m_nKeyRetryWaitMs);
    while (steady_clock::now() < until) {
        if (m_bStop.load())
            return FALSE;
        // Sleeping in slices of at most 50 ms lets a stop request through quickly: a wait of 120
        // ms becomes about 50, 50 and 20.
        std::this_thread::sleep_for(std::min(milliseconds(50), duration_cast<milliseconds>(until - steady_clock::now())));
    }
    return !m_bStop.load();
}

// Sends one channel to the device, reading the thresholds from the members that LoadChanCfgFromXml
// has just filled. The first failure ends it with a message and FALSE; parts sent before that stay
// on the device, as nothing is rolled back.
BOOL CIntelRuleManager::SaveChanCfgByIndex(int c, const std::uint8_t* pBlock)
{
    LoginIfNeeded();
    CDevicePtr dev = ListedDevice(m_strDevID);
    const std::int32_t login = dev ? dev->GetLoginID() : -1;
    dev = nullptr;
    auto fail = [&](const QString& text) {
        Report(0, text, c, LOG_EXCEPTION, "CIntelRuleManager::SaveChanCfgByIndex", __LINE__);
        return FALSE;
    };
    // Called while the message text is being built, so it reads the error of the call that just
    // failed before fail starts logging.
    auto reason = [] { return GetSDKErrorText(int(ZOLT_GetLastError())); };
    // Key 101 doubles as the test whether the analysis library runs; it starts only with a stream
    // source, which is then written first.
    const bool firstOk = ZOLT_SetBehaviorParamKey(login, c, 101, m_nFaceScore) != 0;
    if (!firstOk) {
        if (!ZOLT_SetDVRConfig(login, ZOLT_SET_VCA_STREAMSRC, c, pBlock + STREAM_OFFSET, STREAM_SIZE))
            return fail(QStringLiteral("设置通道%1 取流信息失败,停止导入(失败原因:%2)").arg(c).arg(reason()));
        bool started = false;
        for (int i = 0; i < kKeyRetries && !started; ++i) {
            // There is no wait before the first try, so n tries have n - 1 waits between them. A
            // stop request during a wait leaves the loop and ends in the same timeout message as
            // running out of tries.
            if (i > 0 && !WaitRetry())
                break;
            started = ZOLT_SetBehaviorParamKey(login, c, 101, m_nFaceScore) != 0;
        }
        if (!started)
            return fail(QStringLiteral("设置通道%1 取流信息失败,停止导入(失败原因:开启算法库超时)").arg(c));
    }
    if (!ZOLT_SetVCADrawMode(login, c, reinterpret_cast<const ZOLT_VCA_DRAW_MODE*>(pBlock + DRAW_MODE_OFFSET)))
        return fail(QStringLiteral("设置通道%1 DSP叠加配置参数失败,停止导入(失败原因:%2)").arg(c).arg(reason()));
    if (!ZOLT_SetDVRConfig(login, ZOLT_SET_VCA_MASKREGION, c, pBlock + MASK_OFFSET, MASK_SIZE))
        return fail(QStringLiteral("设置通道%1 屏蔽区域参数失败,停止导入(失败原因:%2)").arg(c).arg(reason()));
    if (!ZOLT_SetDVRConfig(login, ZOLT_SET_FACESNAPCFG, c, pBlock + FACE_SNAP_OFFSET, FACE_SNAP_SIZE))
        return fail(QStringLiteral("设置通道%1 人脸抓拍规则参数失败,停止导入(失败原因:%2)").arg(c).arg(reason()));
    // Key 101 is sent again here on both paths, after the face snap settings, although the test
    // above has already set it once.
    if (!ZOLT_SetBehaviorParamKey(login, c, 101, m_nFaceScore))
        return fail(QStringLiteral("设置通道%1 人脸评分阈值参数失败,停止导入(失败原因:%2)").arg(c).arg(reason()));
    if (!ZOLT_SetBehaviorParamKey(login, c, 102, m_nFaceSimilarity))
        return fail(QStringLiteral("设置通道%1 人脸相似度阈值参数失败,停止导入(失败原因:%2)").arg(c).arg(reason()));
    // When the library was already running, the stream source is written last. Otherwise it went
    // out before the retries and is not sent twice.
    if (firstOk && !ZOLT_SetDVRConfig(login, ZOLT_SET_VCA_STREAMSRC, c, pBlock + STREAM_OFFSET, STREAM_SIZE))
        return fail(QStringLiteral("设置通道%1 取流信息失败,停止导入(失败原因:%2)").arg(c).arg(reason()));
    Report(1, QStringLiteral("导入通道%1 参数成功").arg(c), c, LOG_MESSAGE, "CIntelRuleManager::SaveChanCfgByIndex",
           __LINE__);
    return TRUE;
}

BOOL CIntelRuleManager::LoadChanCfgFromXml(int c, std::uint8_t* pBlock)
{
    // Without a document the root is null, ReadChannel finds no channel and the result is 1. On
    // success the thresholds are left in the members for SaveChanCfgByIndex.
    const int r = ReadChannel(m_pXmlDoc ? m_pXmlDoc->RootElement() : nullptr, c, pBlock, m_nFaceScore,
                              m_nFaceSimilarity);
    QString text;
    switch (r) {
    case 0: return TRUE;
    case 1: text = QStringLiteral("读取通道%1智能配置信息失败,停止导入(失败原因:未找到通道配置信息项)"); break;
    case 2: text = QStringLiteral("读取通道%1 DSP叠加配置参数失败,停止导入"); break;
    case 3: text = QStringLiteral("读取通道%1屏蔽区域参数失败,停止导入"); break;
    case 4: text = QStringLiteral("读取通道%1人脸抓拍规则参数失败,停止导入"); break;
    case 5: text = QStringLiteral("读取通道%1算法库参数失败,停止导入"); break;
    // This branch stands for result 6, the sealed password that could not be opened.
    default:
        text = QStringLiteral("读取通道%1取流密码失败,停止导入(失败原因:密码由其他安装加密,无法解密)");
        break;
    }
    Report(0, text.arg(c), c, LOG_EXCEPTION, "CIntelRuleManager::LoadChanCfgFromXml", __LINE__);
    return FALSE;
}

BOOL CIntelRuleManager::SaveChanCfgToXml(int c, const std::uint8_t* pBlock)
{
    // WriteChannel adds nothing when it refuses, so the document stays usable for the channels
    // that follow. The thresholds must still be those GetChanCfgByIndex fetched for this channel.
    if (!m_pXmlDoc || !WriteChannel(m_pXmlDoc->RootElement(), c, pBlock, m_nFaceScore, m_nFaceSimilarity)) {
        Report(0, QStringLiteral("导出通道%1 参数失败(失败原因:取流密码无法加密)").arg(c), c, LOG_EXCEPTION,
               "CIntelRuleManager::SaveChanCfgToXml", __LINE__);
        return FALSE;
    }
    Report(1, QStringLiteral("导出通道%1 参数成功").arg(c), c, LOG_MESSAGE, "CIntelRuleManager::SaveChanCfgToXml",
           __LINE__);
    return TRUE;
}
