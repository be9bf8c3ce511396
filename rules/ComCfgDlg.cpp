/*
 * Edits the common settings of one channel: picture upload, overlay drawing, ATM mode and the
 * scene description. Upload settings and ATM mode live in the rule page's model and are reached as
 * raw bytes of its blocks; the draw mode and the scene values live in this page, each with a
 * backup. InitComCfg binds the page, reads the device and fills the controls. A save first
 * collects the controls, then sends the values that differ from their backups; a resume copies the
 * backups back and refreshes the controls.
 */
#include "ComCfgDlg.h"
#include "Buttons.h"
#include "ErrorText.h"
#include "GlobalSizeFilter.h"
#include "IChanCfgDlg.h"
#include "KeyParamCfgDlg.h"
#include "Predicates.h"
#include "RsSkin.h"
#include "RuleCfgDlg.h"

#include "telvane.h"

#include <vplat/msgbox.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <cstring>

namespace {

// Radio pairs ("否" first) of the scene answers by scene value index, and their messages.
struct Answer {
    int index, no, yes, readText, writeText;
};
// The first row reads: scene value 4 has radio 1808 for no and 1809 for yes, text 2614 when
// reading fails and 2623 when writing fails. Indexes 0 and 3 are absent because a check box and
// the place list edit them.
const Answer kAnswers[4] = {{4, 1808, 1809, 2614, 2623}, {5, 1811, 1812, 2615, 2625}, {1, 1814, 1815, 2611, 2617},
                            {2, 1817, 1818, 2612, 2619}};

// Indexes 0 and 3 have their own texts and the others come from kAnswers: index 5 gives text 2615.
// An index found nowhere gives an empty string.
QString ReadFailText(int index)
{
    switch (index) {
    case 0: return QStringLiteral("获取场景环境的描述失败!");
    case 3: return RsText(2613);
    default:
        for (const Answer& a : kAnswers)
            if (a.index == index)
                return RsText(std::uint32_t(a.readText));
        return QString();
    }
}

QString WriteFailText(int index)
{
    switch (index) {
    case 0: return QStringLiteral("保存场景环境的描述失败!");
    case 3: return RsText(2621);
    default:
        for (const Answer& a : kAnswers)
            if (a.index == index)
                return RsText(std::uint32_t(a.writeText));
        return QString();
    }
}

} // namespace

// Creates the controls without positions; LayoutComCfgCtrls places them later. The caption id 0
// passed to the base keeps it from painting a text over the page.
CIChanComCfgDlg::CIChanComCfgDlg(CIChanRuleCfgDlg* rulePage)
    : CChanPage(1094, 0)
    , m_pRulePage(rulePage)
{
    // Captions and labels are not kept in members; later code finds them again by control id.
    auto caption = [this](int id, int text) {
        auto* c = new CGradualStatic(this);
        RsSetCtrlId(c, id);
        c->SetCaptionText(RsText(std::uint32_t(text)));
    };
    auto check = [this](int id, const QString& text) {
        auto* c = new QCheckBox(text, this);
        RsSetCtrlId(c, id);
        return c;
    };
    auto label = [this](int id, int text) {
        auto* l = new QLabel(RsText(std::uint32_t(text)), this);
        RsSetCtrlId(l, id);
    };
    caption(1125, 1601);
    m_pUpload = check(IDC_UPLOAD, RsText(1602));
    label(1131, 544);
    m_pQuality = new QComboBox(this);
    RsSetCtrlId(m_pQuality, IDC_QUALITY);
    // The item order matters, because the list index is itself the stored quality value, 0 to 2.
    m_pQuality->addItems({RsText(553), RsText(1521), RsText(152)});
    label(1133, 1603);
    m_pResolution = new QComboBox(this);
    RsSetCtrlId(m_pResolution, IDC_RESOLUTION);
    m_pLastAlarm = check(IDC_LAST_ALARM, RsText(2524));
    m_pPicStore = check(IDC_PIC_STORE, QStringLiteral("启用图片存储"));
    m_pFaceSub = check(IDC_FACE_SUB, QStringLiteral("上传人脸子图"));
    caption(1135, 1604);
    const int overlayIds[4] = {IDC_STREAM_TARGET, IDC_STREAM_RULE, IDC_PIC_TARGET, IDC_PIC_RULE};
    // Box i shows byte 4 + i of the draw mode, so overlayIds must stay in the order of those
    // bytes. The captions are texts 1605 to 1608.
    for (int i = 0; i < 4; ++i)
        m_pOverlay[i] = check(overlayIds[i], RsText(std::uint32_t(1605 + i)));
    label(1137, 1609);
    caption(1483, 1884);
    m_pAtmGroup = new QButtonGroup(this);
    for (auto [id, text, value] : {std::tuple{IDC_ATM_PANEL, 1885, 0}, std::tuple{IDC_ATM_SURROUND, 1886, 1}}) {
        auto* r = new QRadioButton(RsText(std::uint32_t(text)), this);
        RsSetCtrlId(r, id);
        // The button id in the group is the mode itself, so button(mode) finds the radio directly.
        m_pAtmGroup->addButton(r, value);
        // Copied because a lambda cannot capture a structured binding before C++20.
        const int rid = id;
        connect(r, &QRadioButton::clicked, this, [this, rid] { OnAtmModeRadio(rid); });
    }
    caption(1805, 2610);
    m_pScene = check(IDC_SCENE, QStringLiteral("场景环境的描述"));
    label(1806, 2620);
    m_pPlace = new QComboBox(this);
    RsSetCtrlId(m_pPlace, IDC_PLACE);
    label(1807, 2622);
    label(1810, 2624);
    label(1813, 2616);
    label(1816, 2618);
    for (int i = 0; i < 4; ++i) {
        m_pAnswers[i] = new QButtonGroup(this);
        for (auto [id, text, value] : {std::tuple{kAnswers[i].no, 2627, 0}, std::tuple{kAnswers[i].yes, 2626, 1}}) {
            auto* r = new QRadioButton(RsText(std::uint32_t(text)), this);
            RsSetCtrlId(r, id);
            // The ids 0 for no and 1 for yes are the scene values, so checkedId can be stored as
            // it is; it is -1 while neither radio is checked.
            m_pAnswers[i]->addButton(r, value);
        }
    }
    // Qt emits clicked for user clicks but not for setChecked, so filling the controls in a
    // refresh neither runs these handlers nor shows the disk message.
    connect(m_pUpload, &QCheckBox::clicked, this, &CIChanComCfgDlg::OnBnClickedPicUpload);
    connect(m_pScene, &QCheckBox::clicked, this, &CIChanComCfgDlg::OnBnClickedSceneDescEnable);
    connect(m_pPicStore, &QCheckBox::clicked, this, [this] {
        if (m_pPicStore->isChecked())
            vmsgbox::Show(this, QStringLiteral("启用图片存储需要重新初始化硬盘!"), RsText(1287), MB_OK);
    });
}

BOOL CIChanComCfgDlg::CreateComCfgWnd(const CCreateWndInfo* info)
{
    return CreatePage(info);
}

// Points into the block owned by the model, so writes through it change the model at once. The
// model is looked up at each call; without a rule page or model the result is null.
std::uint8_t* CIChanComCfgDlg::NormalHead()
{
    CBaseChanIntelCfg* model = m_pRulePage ? m_pRulePage->GetChanIntelCfg() : nullptr;
    return model ? reinterpret_cast<std::uint8_t*>(&model->m_ruleCfg) : nullptr;
}

std::uint8_t* CIChanComCfgDlg::DayHead()
{
    CBaseChanIntelCfg* model = m_pRulePage ? m_pRulePage->GetChanIntelCfg() : nullptr;
    return model ? reinterpret_cast<std::uint8_t*>(&model->m_dayRuleCfg) : nullptr;
}

std::uint8_t* CIChanComCfgDlg::ServerHead()
{
    CBaseChanIntelCfg* model = m_pRulePage ? m_pRulePage->GetChanIntelCfg() : nullptr;
    return model ? reinterpret_cast<std::uint8_t*>(&model->m_srvRuleCfg) : nullptr;
}

// The control block is a 4-byte head followed by entries of 8 bytes: index 2 starts at byte 20.
// Null when there is no model or the channel has no entry. Callers read the mode from byte 3 of
// the entry.
std::uint8_t* CIChanComCfgDlg::CtrlEntry(bool backup)
{
    CBaseChanIntelCfg* model = m_pRulePage ? m_pRulePage->GetChanIntelCfg() : nullptr;
    const int i = model ? model->CtrlIndex() : -1;
    if (i < 0)
        return nullptr;
    auto* block = reinterpret_cast<std::uint8_t*>(backup ? &model->m_ctrlCfgBak : &model->m_ctrlCfg);
    return block + 4 + 8 * i;
}

// Decides both whether the scene controls are visible and whether scene values are read, saved or
// resumed.
bool CIChanComCfgDlg::SceneShown() const
{
    return VersionAtLeast(g_strVcaVersion, "3.0.0");
}

// Fails for a null device or when the draw mode cannot be read; in the second case the controls
// are placed but not refreshed. A failed scene read shows its message but does not fail the call.
BOOL CIChanComCfgDlg::InitComCfg(std::int32_t login, int channel, const CDeviceInfo* dev)
{
    if (!dev)
        return FALSE;
    // Has to come first: the steps below use the login, channel and device type it stores.
    BindPage(login, channel, dev);
    const std::uint32_t t = dev->byDVRType;
    // The lists are emptied before filling, so a repeated call does not double the items. The
    // index is the stored resolution value: 0 CIF, 1 QCIF, 2 4CIF. RefreshComCfgCtrls checks
    // values against the item count, so this must be done before it.
    m_pResolution->clear();
    if (IsKestrelSmartDvr(t) || IsCifOnlyAtmDevice(t))
        m_pResolution->addItem(QStringLiteral("CIF"));
    else
        m_pResolution->addItems({QStringLiteral("CIF"), QStringLiteral("QCIF"), QStringLiteral("4CIF")});
    m_pResolution->setCurrentIndex(0);
    m_pPlace->clear();
    // The list index is scene value 3; the 34 names are texts 2576 to 2609.
    for (int i = 0; i < 34; ++i)
        m_pPlace->addItem(RsText(std::uint32_t(2576 + i)));
    m_pPlace->setCurrentIndex(m_scene[3] >= 0 && m_scene[3] < 34 ? m_scene[3] : -1);
    LayoutComCfgCtrls();
    if (!GetVcaDrawMode())
        return FALSE;
    RefreshComCfgCtrls();
    RefreshSceneDesc();
    return TRUE;
}

// Both copies are zeroed first, so nothing of an earlier channel survives. Types 36 and 110 are
// not asked and count as success with zeros.
bool CIChanComCfgDlg::GetVcaDrawMode()
{
    std::memset(m_drawMode, 0, sizeof m_drawMode);
    std::memset(m_drawModeBak, 0, sizeof m_drawModeBak);
    const std::uint32_t t = m_devInfo.byDVRType;
    if (t == 36 || t == 110)
        return true;
    ZOLT_VCA_DRAW_MODE mode{};
    if (!ZOLT_GetVCADrawMode(m_lLoginID, m_nChannel, &mode)) {
        AfxMessageBox(QString(RsText(1883)).replace(QLatin1String("%d"), QString::number(ZOLT_GetLastError())));
        return false;
    }
    std::memcpy(m_drawMode, &mode, sizeof m_drawMode);
    // With equal copies a save finds no difference until a box is changed.
    std::memcpy(m_drawModeBak, m_drawMode, sizeof m_drawMode);
    return true;
}

// Positions are fractions of the page, mostly 30ths or 15ths of the width and 75ths of the height,
// mixed with fixed pixel offsets. On a page of 600 by 450 the left margin is 20 and the quality
// list starts at x = 190, y = 24.
void CIChanComCfgDlg::LayoutComCfgCtrls()
{
    const int W = width(), H = height(), L = W / 30;
    // Skips an id without a control. The hide, show and setVisible calls further down do not
    // check, so the ids they use must have been created in the constructor.
    auto at = [this](int id, int x, int y, int w, int h) {
        if (auto* c = RsFindCtrl<QWidget>(this, id))
            c->setGeometry(x, y, w, h);
    };
    at(1125, L, 0, 14 * W / 15, 20);
    at(IDC_UPLOAD, L, 4 * H / 75, W / 8, H / 30);
    at(1131, W / 3 - 70, 4 * H / 75 + 4, W / 15, H / 30);
    at(IDC_QUALITY, 13 * W / 30 - 70, 4 * H / 75, 2 * W / 15, 22);
    at(1133, 19 * W / 30 - 100, 4 * H / 75 + 4, W / 15 + W / 50 + 40, H / 30);
    at(IDC_RESOLUTION, 11 * W / 15 - 70, 4 * H / 75, 2 * W / 15, 22);
    at(IDC_LAST_ALARM, 11 * W / 15 + 45, 4 * H / 75, W - (11 * W / 15 + 45), 20);
    const bool store = IsSupportPicStore();
    // The picture store row takes 25 pixels, and the overlay rows below move down by as much.
    const int dy = store ? 25 : 0;
    if (store) {
        at(IDC_PIC_STORE, L, 4 * H / 75 + 25, W / 8, H / 30);
        at(IDC_FACE_SUB, W / 3 - 70, 4 * H / 75 + 25, W / 8, H / 30);
        m_pPicStore->setEnabled(g_dwDevType != 172);
        m_pFaceSub->setEnabled(QString::compare(g_strVcaVersion, QLatin1String("1.1.0")) > 0);
    }
    at(1135, L, 8 * H / 75 + dy, 14 * W / 15, 20);
    // Stream-source devices without picture storage keep just the two picture boxes, which move up
    // into the rows the stream boxes would take.
    const bool snapshotsOnly = !store && IsStreamSourceDevice(g_dwDevType);
    if (snapshotsOnly) {
        at(IDC_PIC_TARGET, L, 12 * H / 75, 6 * W / 15, H / 30);
        at(IDC_PIC_RULE, L, 15 * H / 75, 6 * W / 15, H / 30);
        for (int id : {IDC_STREAM_TARGET, IDC_STREAM_RULE, 1137})
            RsFindCtrl<QWidget>(this, id)->hide();
    } else {
        const int ids[4] = {IDC_STREAM_TARGET, IDC_STREAM_RULE, IDC_PIC_TARGET, IDC_PIC_RULE};
        for (int i = 0; i < 4; ++i) {
            at(ids[i], L, (12 + 3 * i) * H / 75 + dy, 6 * W / 15, H / 30);
            // Shown explicitly, because an earlier layout for another device may have hidden it.
            RsFindCtrl<QWidget>(this, ids[i])->show();
        }
        at(1137, 7 * W / 15, 13 * H / 75 + (store ? 27 : 2), 2 * W / 5, H / 30);
        RsFindCtrl<QWidget>(this, 1137)->show();
    }
    at(1483, L, 25 * H / 75, 14 * W / 15, 20);
    at(IDC_ATM_PANEL, L, 28 * H / 75 + 3, 3 * W / 15, H / 25);
    at(IDC_ATM_SURROUND, L + W / 3, 28 * H / 75 + 3, 3 * W / 15, H / 25);
    // Hidden by default; RefreshComCfgCtrls shows them for type 64 when byte 1 of the control
    // entry is 5.
    for (int id : {1483, IDC_ATM_PANEL, IDC_ATM_SURROUND})
        RsFindCtrl<QWidget>(this, id)->hide();
    const bool scene = SceneShown();
    // The scene block starts from a proportional base plus pixel offsets. With a height of 450 the
    // base is 126, so its caption lies at 156, or at 181 when the picture store row is present.
    const int base = 21 * H / 75;
    const int off[7] = {store ? 55 : 30, store ? 90 : 65, store ? 115 : 100, store ? 140 : 125, store ? 165 : 150,
                        store ? 190 : 175, store ? 215 : 200};
    at(1805, L, base + off[0], 14 * W / 15, 20);
    at(IDC_SCENE, L, base + off[1], 4 * W / 15, 20); // wide enough for its text
    at(1806, L, base + off[2], 2 * W / 15, 20);
    at(IDC_PLACE, L + 5 * W / 15, base + off[2], 2 * W / 15, 20);
    // Each row is label, yes, no: yes stands left of no although its control id is the higher one.
    const int rows[4][3] = {{1807, 1809, 1808}, {1810, 1812, 1811}, {1813, 1815, 1814}, {1816, 1818, 1817}};
    for (int r = 0; r < 4; ++r) {
        at(rows[r][0], L, base + off[3 + r], (r % 2 ? 5 : 4) * W / 15, 20);
        at(rows[r][1], L + 5 * W / 15, base + off[3 + r], W / 15, 20);
        at(rows[r][2], L + 6 * W / 15, base + off[3 + r], W / 15, 20);
    }
    for (int id : {1805, IDC_SCENE, 1806, IDC_PLACE, 1807, 1808, 1809, 1810, 1811, 1812, 1813, 1814, 1815, 1816, 1817, 1818})
        RsFindCtrl<QWidget>(this, id)->setVisible(scene);
}

// Sets contents, visibility and enabling from the draw mode, the model's blocks and the device
// type. The order of the steps matters: general rules come first, and later ones for single types
// or channels override them.
void CIChanComCfgDlg::RefreshComCfgCtrls()
{
    const std::uint32_t t = m_devInfo.byDVRType;
    const bool a13 = g_byVcaAbility[13] != 0;
    m_pLastAlarm->hide();
    const bool noResolution = (IsStreamSourceDevice(t) && t != 124) || t == 69;
    for (int id : {1133, IDC_RESOLUTION})
        RsFindCtrl<QWidget>(this, id)->setVisible(!noResolution);
    // This ability removes the overlay and resolution controls, except on types 177 and 36.
    if (a13 && t != 177 && t != 36)
        for (int id : {1135, IDC_STREAM_TARGET, 1137, IDC_STREAM_RULE, IDC_PIC_TARGET, IDC_PIC_RULE, 1133, IDC_RESOLUTION})
            RsFindCtrl<QWidget>(this, id)->hide();
    if (t == 177) {
        RsFindCtrl<QWidget>(this, 1135)->show();
        m_pOverlay[2]->show();
        m_pOverlay[3]->hide();
    }
    const std::uint8_t* head = NormalHead();
    CBaseChanIntelCfg* model = m_pRulePage ? m_pRulePage->GetChanIntelCfg() : nullptr;
    if (IsSupportPicStore() && head) {
        m_pPicStore->show();
        m_pFaceSub->setVisible(IsAtmFaceChannel());
        // Byte 7 of the ATM face rule holds the face sub-picture flag, while byte 6 of the rule
        // head holds the picture store flag.
        if (IsAtmFaceChannel() && model)
            m_pFaceSub->setChecked(reinterpret_cast<const std::uint8_t*>(&model->m_atmFaceRule)[7] != 0);
        m_pPicStore->setChecked(head[6] != 0);
    } else {
        m_pPicStore->hide();
        m_pFaceSub->hide();
    }
    auto setOverlay = [this] {
        for (int i = 0; i < 4; ++i)
            m_pOverlay[i]->setChecked(m_drawMode[4 + i] != 0);
    };
    // The analysers keep their upload settings in the head of their own rule block.
    const std::uint8_t* uploadHead = t == 64 ? DayHead() : t == 124 ? ServerHead() : head;
    // In the head, byte 4 is the upload flag, bytes 8 and 9 the resolution, and 10 and 11 the
    // quality. Without a head the zeros select the first item of each list.
    std::uint16_t quality = 0, resolution = 0;
    if (uploadHead) {
        std::memcpy(&resolution, uploadHead + 8, 2);
        std::memcpy(&quality, uploadHead + 10, 2);
    }
    // A stored value without a matching item clears the selection: resolution 2 on a device that
    // lists only CIF gives -1. UpdateComCfgFromCtrls then leaves the stored value alone.
    auto selectLists = [&] {
        m_pQuality->setCurrentIndex(quality < 3 ? quality : -1);
        m_pResolution->setCurrentIndex(resolution < m_pResolution->count() ? resolution : -1);
    };
    const bool upload = uploadHead && uploadHead[4];
    if (IsAnalyserServer(t)) {
        m_pUpload->setChecked(upload);
        m_pQuality->setEnabled(upload);
        selectLists();
        m_pUpload->setEnabled(true);
        m_pResolution->setEnabled(t == 124 && upload);
        // The stream boxes are cleared as well as disabled, so the next save collects 0 for bytes
        // 4 and 5 of the draw mode.
        for (int i = 0; i < 2; ++i) {
            m_pOverlay[i]->setEnabled(false);
            m_pOverlay[i]->setChecked(false);
        }
        m_pOverlay[2]->setEnabled(true);
        m_pOverlay[3]->setEnabled(true);
        m_pOverlay[2]->setChecked(m_drawMode[6] != 0);
        m_pOverlay[3]->setChecked(m_drawMode[7] != 0);
    } else if (t == 110) {
    } else if (IsKestrelSmartDvr(t)) {
        m_pUpload->setEnabled(true);
        m_pUpload->setChecked(upload);
        m_pQuality->setEnabled(upload);
        m_pResolution->setEnabled(upload);
        selectLists();
        // The stream boxes are locked here too, but setOverlay still shows their stored values, so
        // a save collects them unchanged.
        m_pOverlay[0]->setEnabled(false);
        m_pOverlay[1]->setEnabled(false);
        m_pOverlay[2]->setEnabled(true);
        m_pOverlay[3]->setEnabled(true);
        setOverlay();
    } else {
        m_pUpload->setEnabled(true);
        m_pUpload->setChecked(upload);
        m_pLastAlarm->setChecked(head && head[5]);
        selectLists();
        m_pResolution->setEnabled(upload);
        // Types 177 and 36 and devices with ability 13 can change the quality without upload;
        // UpdateComCfgFromCtrls makes the same exception when storing it.
        m_pQuality->setEnabled(upload || t == 177 || t == 36 || a13);
        if (t == 177 || a13) {
            m_pUpload->hide();
            const int W = width(), H = height(), L = W / 30;
            // With the upload box hidden, the quality label and list move left into its place: at
            // a width of 600 the label starts at 20 and the list at 80.
            RsFindCtrl<QWidget>(this, 1131)->setGeometry(L, 4 * H / 75, W / 10, H / 30);
            m_pQuality->setGeometry(L + W / 10, 4 * H / 75, 2 * W / 15, 22);
        }
        m_pOverlay[0]->setEnabled(t != 69);
        m_pOverlay[1]->setEnabled(t != 69);
        const std::uint8_t* entry = CtrlEntry(false);
        // A channel without a control entry counts as mode 0, which still allows the last-alarm
        // box below.
        const int mode = entry ? entry[3] : 0;
        const bool lastAlarm = (t == 67 || t == 171 || t == 172 || t == 178 || t == 93 || t == 94) &&
                               VersionAtLeast(g_strVcaVersion, "2.1.1") && mode == 0;
        m_pLastAlarm->setVisible(lastAlarm);
        if ((t == 67 || t == 171 || t == 178) && mode == 2) {
            m_pOverlay[2]->setEnabled(false);
            m_pOverlay[3]->setEnabled(false);
        } else {
            m_pOverlay[2]->setEnabled(true);
            m_pOverlay[3]->setEnabled(true);
            setOverlay();
        }
    }
    // This can only take away: on an ATM face channel both picture boxes end up disabled whatever
    // the branches above chose; elsewhere their state stands.
    m_pOverlay[2]->setEnabled(!IsAtmFaceChannel() && m_pOverlay[2]->isEnabled());
    m_pOverlay[3]->setEnabled(!IsAtmFaceChannel() && m_pOverlay[3]->isEnabled());
    if (t == 64) {
        const bool atm = m_pRulePage && m_pRulePage->GetChanIntelCfg() && CtrlEntry(false) && CtrlEntry(false)[1] == 5;
        for (int id : {1483, IDC_ATM_PANEL, IDC_ATM_SURROUND})
            RsFindCtrl<QWidget>(this, id)->setVisible(atm);
        const std::uint8_t* entry = CtrlEntry(false);
        // Must be set before the call below. OnAtmModeRadio restarts the rules when its mode
        // differs from m_nAtmMode, so with a stored mode of 0 or 1 a refresh leaves the rules
        // alone.
        m_nAtmMode = entry ? entry[3] : 0;
        OnAtmModeRadio(m_nAtmMode == 1 ? IDC_ATM_SURROUND : IDC_ATM_PANEL);
    }
    // These locks come last so that they win over the enabling done above.
    if (t == 177)
        for (QWidget* w : {static_cast<QWidget*>(m_pUpload), static_cast<QWidget*>(m_pOverlay[0]),
                           static_cast<QWidget*>(m_pOverlay[1]), RsFindCtrl<QWidget>(this, 1137)})
            w->setEnabled(false);
    if (t == 178)
        for (QWidget* w : {static_cast<QWidget*>(m_pOverlay[0]), static_cast<QWidget*>(m_pOverlay[1]),
                           RsFindCtrl<QWidget>(this, 1137)})
            w->setEnabled(false);
    if (t == 36)
        for (QWidget* w : {static_cast<QWidget*>(m_pUpload), static_cast<QWidget*>(m_pOverlay[0]),
                           static_cast<QWidget*>(m_pOverlay[1]), RsFindCtrl<QWidget>(this, 1137),
                           static_cast<QWidget*>(m_pOverlay[2]), static_cast<QWidget*>(m_pOverlay[3])})
            w->setEnabled(false);
    SceneToCtrls();
}

// Adjusts the dependent controls after a click; the model is not touched until a save collects the
// controls. The analysers return early: type 124 hides the stream boxes and lets the resolution
// follow the upload box, type 64 shows them disabled and keeps the resolution locked.
void CIChanComCfgDlg::OnBnClickedPicUpload()
{
    const std::uint32_t t = m_devInfo.byDVRType;
    const bool on = m_pUpload->isChecked();
    if (t == 64 || t == 124) {
        m_pOverlay[0]->setEnabled(false);
        m_pOverlay[1]->setEnabled(false);
        if (t == 124) {
            for (QWidget* w : {static_cast<QWidget*>(m_pOverlay[0]), static_cast<QWidget*>(m_pOverlay[1]),
                               RsFindCtrl<QWidget>(this, 1137)})
                w->hide();
            m_pQuality->setEnabled(on);
            m_pResolution->setEnabled(on);
        } else {
            for (QWidget* w : {static_cast<QWidget*>(m_pOverlay[0]), static_cast<QWidget*>(m_pOverlay[1]),
                               RsFindCtrl<QWidget>(this, 1137)})
                w->show();
            m_pQuality->setEnabled(on);
            m_pResolution->setEnabled(false);
        }
        return;
    }
    // On these types the stream boxes stay disabled even with upload on; types 65 and 68 join them
    // from version 2.7.0.
    const bool off = t == 69 || t == 178 || ((t == 65 || t == 68) && VersionAtLeast(g_strVcaVersion, "2.7.0"));
    m_pOverlay[0]->setEnabled(!off);
    m_pOverlay[1]->setEnabled(!off);
    m_pQuality->setEnabled(on);
    m_pResolution->setEnabled(on);
}

// Brings the neighbouring pages in line with the mode, 1 for the surround radio and 0 for any
// other id. It runs for user clicks and also from RefreshComCfgCtrls, so the windows it reaches
// through globals are checked for null.
void CIChanComCfgDlg::OnAtmModeRadio(int id)
{
    const int mode = id == IDC_ATM_SURROUND ? 1 : 0;
    if (g_pChanCfgDlg) {
        g_pChanCfgDlg->PageButton(8)->setEnabled(mode == 1);
        g_pChanCfgDlg->PageButton(5)->setEnabled(true);
        g_pChanCfgDlg->PageButton(9)->setEnabled(true);
    }
    if (g_pGlobalSizeFilter)
        g_pGlobalSizeFilter->SetSizeFilterModeList(mode == 1 ? 2 : 1, 0);
    if (g_pKeyParamCfgDlg) {
        // The mode is handed over before the reload, so that GetKeyParamCfg runs with the new one.
        g_pKeyParamCfgDlg->m_nVcaMode = mode;
        g_pKeyParamCfgDlg->GetKeyParamCfg();
    }
    if (mode != m_nAtmMode) {
        // The rules of one mode mean nothing in the other: the rule page starts them again and
        // puts the new mode into the channel's entry.
        if (m_pRulePage)
            m_pRulePage->ResetRulesForMode(std::uint8_t(mode));
        // Remembered so that another click on the same radio does not restart the rules again.
        m_nAtmMode = mode;
    }
    // Needed when a refresh made the call and no radio was clicked. setChecked emits no clicked
    // signal, so this does not call the handler again.
    if (QAbstractButton* b = m_pAtmGroup->button(mode))
        b->setChecked(true);
}

void CIChanComCfgDlg::ShowComCfgWnd(bool show)
{
    if (show) {
        // Takes the mode from the control entry again, since the model may have changed while the
        // page was hidden. Without an entry the last known mode stays.
        if (const std::uint8_t* entry = CtrlEntry(false))
            m_nAtmMode = entry[3];
        if (QAbstractButton* b = m_pAtmGroup->button(m_nAtmMode))
            b->setChecked(true);
        SceneToCtrls();
    }
    ShowPage(show);
}

// Collects the controls into the model and the draw mode and sends nothing; both saves call it
// first. The day-segment head receives the upload flag, quality and resolution, but neither the
// last-alarm nor the picture store flag.
void CIChanComCfgDlg::UpdateComCfgFromCtrls()
{
    // The same settings go into the heads of all three rule blocks; whichever the device type
    // saves carries them.
    std::uint8_t* head = NormalHead();
    std::uint8_t* dayHead = DayHead();
    std::uint8_t* srvHead = ServerHead();
    // The three heads belong to one model, so they are null together.
    if (head && dayHead && srvHead) {
        const std::uint8_t upload = m_pUpload->isChecked() ? 1 : 0;
        const std::uint8_t last = m_pLastAlarm->isChecked() ? 1 : 0;
        head[4] = upload;
        head[5] = last;
        dayHead[4] = upload;
        srvHead[4] = upload;
        srvHead[5] = last;
        if (IsSupportPicStore())
            head[6] = m_pPicStore->isChecked() ? 1 : 0;
        // With upload off, other devices keep their stored quality and resolution.
        if (m_pUpload->isChecked() || g_dwDevType == 177 || g_dwDevType == 36 || g_byVcaAbility[13]) {
            // A list without a selection keeps the stored value.
            if (m_pQuality->currentIndex() >= 0) {
                const std::uint16_t q = std::uint16_t(m_pQuality->currentIndex());
                for (std::uint8_t* h : {head, dayHead, srvHead})
                    std::memcpy(h + 10, &q, 2);
            }
            if (m_pResolution->currentIndex() >= 0) {
                const std::uint16_t r = std::uint16_t(m_pResolution->currentIndex());
                // The server head carries a resolution only on type 124: index 2 is stored there
                // as 2, but as 0 on other types, while the other two heads get 2 either way.
                const std::uint16_t srvR = g_dwDevType == 124 ? r : 0;
                std::memcpy(head + 8, &r, 2);
                std::memcpy(dayHead + 8, &r, 2);
                std::memcpy(srvHead + 8, &srvR, 2);
            }
        }
    }
    if (IsSupportPicStore() && IsAtmFaceChannel() && m_pRulePage && m_pRulePage->GetChanIntelCfg())
        reinterpret_cast<std::uint8_t*>(&m_pRulePage->GetChanIntelCfg()->m_atmFaceRule)[7] = m_pFaceSub->isChecked() ? 1 : 0;
    m_drawMode[5] = m_pOverlay[1]->isChecked() ? 1 : 0;
    m_drawMode[4] = m_pOverlay[0]->isChecked() ? 1 : 0;
    m_drawMode[7] = m_pOverlay[3]->isChecked() ? 1 : 0;
    m_drawMode[6] = m_pOverlay[2]->isChecked() ? 1 : 0;
}

// Saves the scene description first and then the draw mode. A refused scene value does not stop
// the draw mode from being sent, but the result is still FALSE.
BOOL CIChanComCfgDlg::SaveVcaDrawMode()
{
    UpdateComCfgFromCtrls();
    // A scene description the device refused makes the save fail, so no success text follows it.
    const bool sceneOk = SaveSceneDesc();
    // Only bytes 4 to 7 are compared because the page edits no others; the rest go back as they
    // were read.
    if (std::memcmp(m_drawMode + 4, m_drawModeBak + 4, 4) != 0) {
        ZOLT_VCA_DRAW_MODE mode{};
        // The raw array and the structure are copied whole in both directions, so their sizes must
        // stay equal.
        std::memcpy(&mode, m_drawMode, sizeof mode);
        if (!ZOLT_SetVCADrawMode(m_lLoginID, m_nChannel, &mode)) {
            AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
            return FALSE;
        }
        // Updated only after the device accepted the write, so a failed change still differs and
        // is sent again by the next save.
        std::memcpy(m_drawModeBak, m_drawMode, sizeof m_drawMode);
    }
    return sceneOk;
}

// Sends the control block when the channel's mode differs from the backup. Other device types, a
// channel without an entry and an unchanged mode count as success without a write.
BOOL CIChanComCfgDlg::SaveVcaMode()
{
    UpdateComCfgFromCtrls();
    if (!IsAtmDevice(m_devInfo.byDVRType))
        return TRUE;
    std::uint8_t* entry = CtrlEntry(false);
    const std::uint8_t* bak = CtrlEntry(true);
    if (!entry || !bak || entry[3] == bak[3])
        return TRUE;
    // No null check is needed: an entry was found, so the rule page and its model exist.
    CBaseChanIntelCfg* model = m_pRulePage->GetChanIntelCfg();
    if (!ZOLT_SetDVRConfig(m_lLoginID, ZOLT_SET_VCA_CTRLCFG, m_nChannel, &model->m_ctrlCfg, sizeof model->m_ctrlCfg)) {
        AfxMessageBox(CfgResultText(int(ZOLT_GetLastError())));
        return FALSE;
    }
    // The whole block was written, not just this channel's entry, so the whole backup follows.
    model->m_ctrlCfgBak = model->m_ctrlCfg;
    return TRUE;
}

// Restores the scene values and the draw mode from this page's backups. The upload settings are
// only shown again from the model, so its blocks must be restored before this call for the old
// values to appear.
BOOL CIChanComCfgDlg::ResumeVcaDrawMode()
{
    ResumeSceneDesc();
    std::memcpy(m_drawMode, m_drawModeBak, sizeof m_drawMode);
    RefreshComCfgCtrls();
    return TRUE;
}

void CIChanComCfgDlg::SceneToCtrls()
{
    m_pScene->setChecked(m_scene[0] != 0);
    m_pPlace->setCurrentIndex(m_scene[3] >= 0 && m_scene[3] < m_pPlace->count() ? m_scene[3] : -1);
    for (int i = 0; i < 4; ++i) {
        const int v = m_scene[kAnswers[i].index];
        QButtonGroup* g = m_pAnswers[i];
        // An exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted while the radios are set. Value 1 checks yes and 0 checks no; any other value
        // leaves both blank.
        g->setExclusive(false);
        for (QAbstractButton* b : g->buttons())
            b->setChecked(g->id(b) == v);
        g->setExclusive(true);
    }
}

// The counterpart of SceneToCtrls: a list or radio pair without a selection keeps the value
// already in m_scene, so a value the controls cannot show is not lost.
void CIChanComCfgDlg::CtrlsToScene()
{
    m_scene[0] = m_pScene->isChecked() ? 1 : 0;
    if (m_pPlace->currentIndex() >= 0)
        m_scene[3] = m_pPlace->currentIndex();
    for (int i = 0; i < 4; ++i)
        if (m_pAnswers[i]->checkedId() >= 0)
            m_scene[kAnswers[i].index] = m_pAnswers[i]->checkedId();
}

// Reads the six scene values one by one and stops at the first failure; the values read before it
// are already stored. A device without scene support, or with ability 13, is not asked and counts
// as success.
bool CIChanComCfgDlg::GetSceneDesc()
{
    if (!SceneShown() || g_byVcaAbility[13])
        return true;
    for (int i = 0; i < 6; ++i) {
        int value = 0;
        if (!ZOLT_GetBehaviorParamKey(m_lLoginID, m_nChannel, kSceneKeys[i], &value)) {
            AfxMessageBox(ReadFailText(i));
            return false;
        }
        m_scene[i] = m_sceneBak[i] = value;
    }
    SceneToCtrls();
    return true;
}

void CIChanComCfgDlg::RefreshSceneDesc()
{
    GetSceneDesc();
    m_pScene->setChecked(m_scene[0] != 0);
    OnBnClickedSceneDescEnable();
}

// Sends only changed values and updates each backup right after its write. If values 1 and 4
// changed and the device refuses 4, value 1 is already backed up and the next save sends 4 again.
bool CIChanComCfgDlg::SaveSceneDesc()
{
    if (!SceneShown())
        return true;
    CtrlsToScene();
    for (int i = 0; i < 6; ++i) {
        if (m_scene[i] == m_sceneBak[i])
            continue;
        if (!ZOLT_SetBehaviorParamKey(m_lLoginID, m_nChannel, kSceneKeys[i], m_scene[i])) {
            AfxMessageBox(WriteFailText(i));
            return false;
        }
        m_sceneBak[i] = m_scene[i];
    }
    return true;
}

void CIChanComCfgDlg::ResumeSceneDesc()
{
    if (!SceneShown())
        return;
    for (int i = 0; i < 6; ++i)
        m_scene[i] = m_sceneBak[i];
    // Must run before the handler below, which copies the controls back into m_scene and would
    // otherwise overwrite the restored values with the old selections.
    SceneToCtrls();
    OnBnClickedSceneDescEnable();
}

// Takes over the current controls, then lets the place list and the answers follow the description
// box. Switching it off disables them but keeps their selections, so switching it on again brings
// them back.
void CIChanComCfgDlg::OnBnClickedSceneDescEnable()
{
    CtrlsToScene();
    const bool on = m_pScene->isChecked();
    m_pPlace->setEnabled(on);
    for (QButtonGroup* g : m_pAnswers)
        for (QAbstractButton* b : g->buttons())
            b->setEnabled(on);
}
