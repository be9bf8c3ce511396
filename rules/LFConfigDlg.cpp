/*
 * Runs the page that calibrates a lead camera against a follow dome, with a live view of each.
 * InitLFCfg stops the old views, reads the calibration and track mode from the device, fills the
 * controls and starts both views. A click in the lead view leaves a pending place, and
 * OnBnClickedBtnSetPoint pairs it with the dome's current position. Edits stay in m_struLFCalib
 * and m_struTrackMode until a test or a save sends them. Drags in the follow view become zoom
 * commands, and the draw callbacks paint markers over both pictures.
 */
#include "LFConfigDlg.h"
#include "ErrorText.h"
#include "LFPopups.h"
#include "ListCtrls.h"
#include "Predicates.h"
#include "PtzSkin.h"
#include "RsSkin.h"

#include <vplat/paths.h>
#include <vplat/pixel.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <cstring>

namespace {

const char kTestRunningText[] = "正在测试标定结果，请先停止标定结果测试!";
const char kCountText[] = "标定不能小于4组或者大于6组！";

void LeadDrawCallBack(std::int32_t, ZOLT_HDC hdc, void* user)
{
    if (hdc && user)
        static_cast<CLFConfigDlg*>(user)->DrawLead(*hdc);
}

void FollowDrawCallBack(std::int32_t, ZOLT_HDC hdc, void* user)
{
    if (hdc && user)
        static_cast<CLFConfigDlg*>(user)->DrawFollow(*hdc);
}

QLabel* Static(QWidget* parent, int id, int text, const QRect& r)
{
    auto* l = new QLabel(RsText(std::uint32_t(text)), parent);
    RsSetCtrlId(l, id);
    l->setGeometry(r);
    l->setWordWrap(true);
    return l;
}

QGroupBox* Group(QWidget* parent, int id, int text, const QRect& r)
{
    auto* g = new QGroupBox(text ? RsText(std::uint32_t(text)) : QString(), parent);
    RsSetCtrlId(g, id);
    g->setGeometry(r);
    return g;
}

CXPButton* Button(QWidget* parent, int id, int text, const QRect& r)
{
    auto* b = new CXPButton(RsText(std::uint32_t(text)), parent);
    RsSetCtrlId(b, id);
    b->setGeometry(r);
    return b;
}

QString FileProblem(LFFileResult r)
{
    switch (r) {
    case LFFileResult::BadSize: return QStringLiteral("文件大小不是%1字节").arg(kLFCalibSize);
    case LFFileResult::BadMark: return QStringLiteral("文件格式标记不正确");
    case LFFileResult::BadCount: return QStringLiteral("标定点数大于%1").arg(kLFMaxPoints);
    case LFFileResult::BadFollowChan: return QStringLiteral("从摄像机通道超出0~16");
    default: return QString();
    }
}

} // namespace

CLFVideo::CLFVideo(CLFConfigDlg* page, bool lead, QWidget* parent)
    : CReelView(parent)
    , m_pPage(page)
    , m_bLead(lead)
{
    // Tracking delivers moves without a pressed button, and OnFollowMouse needs these to drop a
    // drag whose release was lost outside the view.
    setMouseTracking(!lead);
    if (!lead)
        setCursor(Qt::CrossCursor);
}

void CLFVideo::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    if (m_bLead)
        m_pPage->OnLeadClick(e->position().toPoint());
    else
        m_pPage->OnFollowMouse(QEvent::MouseButtonPress, e->buttons(), e->position().toPoint());
}

void CLFVideo::mouseMoveEvent(QMouseEvent* e)
{
    if (!m_bLead && rect().contains(e->position().toPoint()))
        m_pPage->OnFollowMouse(QEvent::MouseMove, e->buttons(), e->position().toPoint());
}

void CLFVideo::mouseReleaseEvent(QMouseEvent* e)
{
    // A release outside the view sends no zoom command; the next move without a button clears the
    // frame instead.
    if (!m_bLead && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        m_pPage->OnFollowMouse(QEvent::MouseButtonRelease, e->buttons(), e->position().toPoint());
}

CLFConfigDlg::CLFConfigDlg()
    : CChanPage(IDD, 0)
{
    OnInitDialog();
}

CLFConfigDlg::~CLFConfigDlg()
{
    // The draw callbacks carry a pointer to this page, so each is removed before its view stops
    // and before the object is gone.
    for (std::int32_t* h : {&m_lLeadHandle, &m_lFollowHandle})
        if (*h >= 0) {
            ZOLT_RigisterDrawFun(*h, nullptr, nullptr);
            ZOLT_StopRealPlay(*h);
            *h = -1;
        }
}

void CLFConfigDlg::OnInitDialog()
{
    Group(this, 1489, 1728, QRect(4, 0, 358, 124));
    Group(this, 1490, 1731, QRect(364, 0, 354, 124));
    Static(this, 1491, 1730, QRect(14, 22, 100, 22));
    m_pLeadEdit = new QLineEdit(this);
    RsSetCtrlId(m_pLeadEdit, IDC_LEAD_CHAN);
    m_pLeadEdit->setReadOnly(true);
    m_pLeadEdit->setGeometry(116, 22, 236, 22);
    Static(this, 1144, 1729, QRect(14, 52, 338, 64));
    Static(this, 1492, 1733, QRect(374, 22, 100, 22));
    m_pFollowEdit = new QLineEdit(this);
    RsSetCtrlId(m_pFollowEdit, IDC_FOLLOW_CHAN);
    m_pFollowEdit->setReadOnly(true);
    m_pFollowEdit->setGeometry(476, 22, 170, 22);
    Button(this, IDC_MODIFY, 172, QRect(652, 22, 58, 22));
    Static(this, 1145, 1732, QRect(374, 52, 336, 64));

    m_pLeadView = new CLFVideo(this, true, this);
    RsSetCtrlId(m_pLeadView, IDC_LEAD_VIEW);
    m_pLeadView->setGeometry(9, 130, kViewWidth, kViewHeight);
    m_pFollowView = new CLFVideo(this, false, this);
    RsSetCtrlId(m_pFollowView, IDC_FOLLOW_VIEW);
    m_pFollowView->setGeometry(366, 130, kViewWidth, kViewHeight);

    MakePtzButtons(this);
    const std::pair<int, QPoint> ptz[] = {{1401, {376, 441}}, {1400, {410, 423}}, {1403, {410, 457}},
                                          {1402, {444, 439}}, {1404, {488, 439}}, {1405, {522, 439}}};
    for (const auto& [id, at] : ptz)
        RsFindCtrl<QWidget>(this, id)->move(at);

    Group(this, 1495, 1734, QRect(4, 422, 358, 196));
    m_pList = new CMyList(this);
    RsSetCtrlId(m_pList, IDC_POINT_LIST);
    m_pList->setGeometry(10, 440, 346, 118);
    m_pList->setColumnCount(4);
    m_pList->setHeaderLabels({QString(), RsText(1689), RsText(1690), RsText(1691)});
    const int widths[4] = {0, 100, 100, 135};
    for (int c = 0; c < 4; ++c)
        m_pList->setColumnWidth(c, widths[c]);
    m_pList->setColumnHidden(0, true);
    m_pList->FixColumnWidth(true);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // All six rows exist from the start and stay; SetRow only changes their texts and relies on
    // the items being there.
    for (int r = 0; r < kLFMaxPoints; ++r) {
        auto* item = new QTreeWidgetItem(m_pList);
        for (int c = 1; c < 4; ++c)
            item->setTextAlignment(c, Qt::AlignCenter);
    }
    Button(this, IDC_SET_POINT, 1737, QRect(10, 564, 80, 22));
    Button(this, IDC_CLEAR_POINT, 1738, QRect(94, 564, 80, 22));
    Button(this, IDC_IMPORT, 1740, QRect(178, 564, 46, 22));
    Button(this, IDC_EXPORT, 877, QRect(228, 564, 46, 22));
    Static(this, 1494, 1736, QRect(280, 564, 78, 22));
    m_pTest = Button(this, IDC_TEST, 1631, QRect(10, 592, 150, 22));
    Static(this, 1493, 1735, QRect(166, 592, 190, 22));

    Group(this, 1497, 1744, QRect(364, 494, 354, 68));
    Button(this, IDC_HOME, 1742, QRect(376, 512, 96, 22));
    m_pTrack = new QCheckBox(RsText(1746), this);
    RsSetCtrlId(m_pTrack, IDC_TRACK);
    m_pTrack->setGeometry(484, 512, 160, 22);
    Static(this, 1146, 1743, QRect(376, 538, 336, 20));
    Group(this, 1794, 255, QRect(364, 564, 354, 54));
    Button(this, IDC_ADVANCED, 255, QRect(376, 586, 96, 22));

    auto on = [this](int id, void (CLFConfigDlg::*fn)()) {
        connect(RsFindCtrl<QPushButton>(this, id), &QPushButton::clicked, this, [this, fn] { (this->*fn)(); });
    };
    on(IDC_SET_POINT, &CLFConfigDlg::OnBnClickedBtnSetPoint);
    on(IDC_CLEAR_POINT, &CLFConfigDlg::OnBnClickedBtnClearPoint);
    on(IDC_IMPORT, &CLFConfigDlg::OnBnClickedBtnImport);
    on(IDC_EXPORT, &CLFConfigDlg::OnBnClickedBtnExport);
    on(IDC_TEST, &CLFConfigDlg::OnBnClickedBtnTestCalib);
    on(IDC_HOME, &CLFConfigDlg::OnBnClickedBtnHome);
    on(IDC_MODIFY, &CLFConfigDlg::OnBnClickedBtnModify);
    on(IDC_ADVANCED, &CLFConfigDlg::OnBnClickedBtnAdvanced);
    // Qt emits clicked for the user's action but not for setChecked, so the code can correct the
    // box without entering the handler again.
    connect(m_pTrack, &QCheckBox::clicked, this, [this] { OnBnClickedChkTrack(); });

    m_strLeadChan = RsText(1679);
    SetFollowText(0);
    EnableWorkCtrls(false);
}

BOOL CLFConfigDlg::CreateLFWnd(const CCreateWndInfo* info)
{
    return CreatePage(info);
}

BOOL CLFConfigDlg::SetLFChanInfo(std::int32_t login, int channel, const CDeviceInfo* dev)
{
    BindPage(login, channel, dev);
    // InitLFCfg builds the channel texts from this copy, and the file name uses its address and
    // port, so it is taken first. The result of InitLFCfg does not reach the caller.
    m_struLogin = g_struLoginInfo;
    InitLFCfg();
    return TRUE;
}

QString CLFConfigDlg::ErrorText() const
{
    return ErrorTextAt(ZOLT_GetLastError());
}

void CLFConfigDlg::SetFollowText(int channel)
{
    const QString address = QString::fromLatin1(m_struLogin.sIP, qsizetype(::charlen_s(m_struLogin.sIP, 16)));
    m_strFollowChan = RsTextS(1679, address).replace(QLatin1String("%d"), QString::number(channel));
    m_pFollowEdit->setText(m_strFollowChan);
}

void CLFConfigDlg::EnableWorkCtrls(bool enable)
{
    m_pList->setEnabled(enable);
    static const int kIds[] = {1400, 1401, 1402, 1403, 1404, 1405, IDC_HOME, IDC_SET_POINT, IDC_CLEAR_POINT, IDC_IMPORT,
                               IDC_EXPORT, IDC_TEST, IDC_TRACK, IDC_MODIFY};
    for (int id : kIds)
        if (auto* w = RsFindCtrl<QWidget>(this, id))
            w->setEnabled(enable);
}

BOOL CLFConfigDlg::GetLFCfg()
{
    // Both working and saved copies are cleared first, so a failed read leaves zeros and not the
    // settings of the channel shown before.
    std::memset(&m_struLFCalib, 0, sizeof m_struLFCalib);
    std::memset(&m_struLFCalibSaved, 0, sizeof m_struLFCalibSaved);
    std::memset(&m_struTrackMode, 0, sizeof m_struTrackMode);
    std::memset(&m_struTrackModeSaved, 0, sizeof m_struTrackModeSaved);
    std::uint32_t got = 0;
    if (!ZOLT_GetDVRConfig(m_lLoginID, ZOLT_GET_VCA_LF_CALIB, m_nChannel, &m_struLFCalib, kLFCalibSize, &got)) {
        AfxMessageBox(RsTextS(1651, ErrorText()));
        std::memset(&m_struLFCalib, 0, sizeof m_struLFCalib);
        return FALSE;
    }
    LFClearIfDisabled(m_struLFCalib);
    m_struLFCalibSaved = m_struLFCalib;
    if (!ZOLT_GetTrackMode(m_lLoginID, m_nChannel, &m_struTrackMode)) {
        AfxMessageBox(RsTextS(1652, ErrorText()));
        std::memset(&m_struTrackMode, 0, sizeof m_struTrackMode);
        return FALSE;
    }
    m_struTrackModeSaved = m_struTrackMode;
    return TRUE;
}

BOOL CLFConfigDlg::InitLFCfg()
{
    if (!StopLFRealPlay())
        return FALSE;
    m_lLeadHandle = -1;
    m_lFollowHandle = -1;
    m_pLeadView->update();
    m_pFollowView->update();
    m_bPendingPoint = 0;
    const BOOL ok = GetLFCfg();
    EnableWorkCtrls(ok);
    FillPointList();
    m_bTrackCheck = m_struTrackMode.byTrackMode == 1;
    m_pTrack->setChecked(m_bTrackCheck);
    // EnableWorkCtrls has just switched this button with the rest; here it is narrowed, as the
    // follow channel may not change while tracking is on.
    RsFindCtrl<QWidget>(this, IDC_MODIFY)->setEnabled(ok && !m_bTrackCheck);
    m_bTestRunning = 0;
    UpdateTestButton();
    // UpdateTestButton enables the box for any login, so this line must follow it to keep the box
    // off after a failed read.
    m_pTrack->setEnabled(ok);
    const QString address = QString::fromLatin1(m_struLogin.sIP, qsizetype(::charlen_s(m_struLogin.sIP, 16)));
    m_strLeadChan = RsTextS(1679, address).replace(QLatin1String("%d"), QString::number(m_nChannel));
    m_pLeadEdit->setText(m_strLeadChan);
    SetFollowText(m_struLFCalib.byFollowChan);
    // Only the reading of the settings decides the return value. A lead view that fails brings a
    // message, a follow view that fails is just traced.
    if (ok) {
        ZOLT_CLIENTINFO client{};
        client.lChannel = m_nChannel;
        client.hPlayWnd = m_pLeadView->GetHwnd();
        client.sMultiCastIP = "";
        m_lLeadHandle = ZOLT_RealPlay_V30(m_lLoginID, &client, nullptr, nullptr, 1);
        if (m_lLeadHandle < 0)
            AfxMessageBox(RsText(1709));
        else if (!ZOLT_RigisterDrawFun(m_lLeadHandle, LeadDrawCallBack, this))
            AfxMessageBox(RsText(1710));
        client.lChannel = m_struLFCalib.byFollowChan;
        client.hPlayWnd = m_pFollowView->GetHwnd();
        m_lFollowHandle = ZOLT_RealPlay_V30(m_lLoginID, &client, nullptr, nullptr, 1);
        if (m_lFollowHandle < 0)
            OutputDebugTrace(QStringLiteral("follow view of channel %1 not started (%2)")
                                 .arg(m_struLFCalib.byFollowChan)
                                 .arg(ZOLT_GetLastError()));
        else if (!ZOLT_RigisterDrawFun(m_lFollowHandle, FollowDrawCallBack, this))
            OutputDebugTrace(QStringLiteral("follow view overlay not registered"));
    }
    return ok;
}

void CLFConfigDlg::SetRow(int row, const QString& c1, const QString& c2, const QString& c3)
{
    if (row < 0 || row >= kLFMaxPoints)
        return;
    QTreeWidgetItem* item = m_pList->topLevelItem(row);
    item->setText(1, c1);
    item->setText(2, c2);
    item->setText(3, c3);
}

// Blanks all rows, then writes the used ones. With 4 points and a pending place LFUsedSlots gives
// 5: the first four rows show a dome position, while the fifth has i = 4, not below the count, so
// its last column stays empty.
void CLFConfigDlg::FillPointList()
{
    for (int r = 0; r < kLFMaxPoints; ++r)
        SetRow(r, QString(), QString(), QString());
    const int nSlots = LFUsedSlots(m_struLFCalib, m_bPendingPoint);
    for (int i = 0; i < nSlots; ++i) {
        const VcaLFPoint& pt = m_struLFCalib.Points[i];
        const bool paired = i < m_struLFCalib.byPointNum;
        SetRow(i, QString::number(i + 1), QString::asprintf("(%0.2f,%0.2f)", pt.fX, pt.fY),
               paired ? QString::asprintf("(%d,%d,%d)", pt.wPan, pt.wTilt, pt.wZoom) : QString());
    }
}

// The tracking box is locked during a test, because the test keeps the track mode at 0 and EndTest
// decides what it becomes afterwards.
void CLFConfigDlg::UpdateTestButton()
{
    m_pTest->setText(RsText(m_bTestRunning ? 1706 : 1631));
    m_pTrack->setEnabled(!m_bTestRunning && m_lLoginID >= 0);
}

// Turns the click into fractions of the view: x = 90 in a 360 pixel wide view gives 0.25. During a
// test the fractions go to the device at once in the track mode record; otherwise they become the
// pending place.
void CLFConfigDlg::OnLeadClick(QPoint pt)
{
    const double w = m_pLeadView->width(), h = m_pLeadView->height();
    if (w <= 0 || h <= 0 || !m_pLeadView->rect().contains(pt))
        return;
    const float x = float(pt.x() / w), y = float(pt.y() / h);
    if (m_bTestRunning) {
        m_struTrackMode.fX = x;
        m_struTrackMode.fY = y;
        if (!ZOLT_SetTrackMode(m_lLoginID, m_nChannel, &m_struTrackMode))
            AfxMessageBox(QStringLiteral("%1 %2").arg(RsText(1633), ErrorText()));
        return;
    }
    // With tracking on or six points set, a click changes nothing; this also keeps the slot index
    // at 5 or below.
    if (m_bTrackCheck || m_struLFCalib.byPointNum > kLFMaxPoints - 1)
        return;
    // The pending place sits in the slot just behind the counted points, so a second click before
    // the pairing overwrites the first.
    const int slot = m_struLFCalib.byPointNum;
    m_struLFCalib.Points[slot].fX = x;
    m_struLFCalib.Points[slot].fY = y;
    SetRow(slot, QString::number(slot + 1), QString::asprintf("(%0.2f,%0.2f)", x, y), QString());
    m_bPendingPoint = 1;
    m_pLeadView->update();
}

void CLFConfigDlg::OnBnClickedBtnSetPoint()
{
    if (m_bTestRunning) {
        AfxMessageBox(QString::fromUtf8(kTestRunningText));
        return;
    }
    const int count = m_struLFCalib.byPointNum;
    if (count >= kLFMaxPoints)
        return;
    if (!m_bPendingPoint) {
        AfxMessageBox(RsText(1695));
        return;
    }
    VcaLFPoint& pt = m_struLFCalib.Points[count];
    std::uint8_t pos[8]{};
    std::uint32_t got = 0;
    // The position is read into a buffer first, so a failed read leaves the slot and the pending
    // flag as they were and the button can be pressed again.
    if (!ZOLT_GetDVRConfig(m_lLoginID, ZOLT_GET_PTZPOS, m_struLFCalib.byFollowChan, pos, sizeof pos, &got)) {
        AfxMessageBox(RsTextS(1696, ErrorText()));
        return;
    }
    // The 8 bytes fill wAction, wPan, wTilt and wZoom, four neighbouring 16-bit fields of the
    // packed record.
    std::memcpy(&pt.wAction, pos, sizeof pos);
    SetRow(count, QString::number(count + 1), QString::asprintf("(%0.2f,%0.2f)", pt.fX, pt.fY),
           QString::asprintf("(%d,%d,%d)", pt.wPan, pt.wTilt, pt.wZoom));
    m_struLFCalib.byPointNum = std::uint8_t(count + 1);
    m_bPendingPoint = 0;
    m_pLeadView->update();
}

void CLFConfigDlg::OnBnClickedBtnClearPoint()
{
    if (m_bTestRunning) {
        AfxMessageBox(QString::fromUtf8(kTestRunningText));
        return;
    }
    QTreeWidgetItem* cur = m_pList->currentItem();
    if (!cur || !cur->isSelected())
        return;
    const int row = m_pList->indexOfTopLevelItem(cur);
    const int count = m_struLFCalib.byPointNum;
    // Only the last counted point can go, which keeps the points gapless. With none set, count - 1
    // is -1 and every row is refused.
    if (row != count - 1) {
        AfxMessageBox(RsText(1697));
    } else {
        std::memset(&m_struLFCalib.Points[row], 0, sizeof(VcaLFPoint));
        m_struLFCalib.byPointNum = std::uint8_t(row);
        // The pending place sat behind the removed point and moves down with the count. With 5
        // points, slot 4 is cleared, the count becomes 4, and the pending fractions move from slot
        // 5 to slot 4. The bound keeps row + 1 inside the block.
        if (m_bPendingPoint && row + 1 < kLFMaxPoints) {
            VcaLFPoint& from = m_struLFCalib.Points[row + 1];
            m_struLFCalib.Points[row].fX = from.fX;
            m_struLFCalib.Points[row].fY = from.fY;
            std::memset(&from, 0, sizeof from);
            SetRow(row, QString::number(row + 1),
                   QString::asprintf("(%0.2f,%0.2f)", m_struLFCalib.Points[row].fX, m_struLFCalib.Points[row].fY),
                   QString());
            SetRow(row + 1, QString(), QString(), QString());
        } else {
            SetRow(row, QString(), QString(), QString());
        }
    }
    if (m_struLFCalib.byPointNum == 0) {
        m_struLFCalib.byEnable = 0;
        m_bTrackCheck = 0;
        m_pTrack->setChecked(false);
    }
    m_pLeadView->update();
}

QString CLFConfigDlg::CalibFilePath() const
{
    // An empty name must not be joined, or the result would point at the folder itself; callers
    // treat an empty path as an unusable address.
    const QString name = LFCalibFileName(m_struLogin.sIP, m_struLogin.wPort, m_nChannel);
    return name.isEmpty() ? QString() : vpaths::Join(LFCalibFolder(), name);
}

void CLFConfigDlg::OnBnClickedBtnExport()
{
    if (!LFCreateFolderPath(LFCalibFolder())) {
        AfxMessageBox(RsText(1702));
        return;
    }
    const QString path = CalibFilePath();
    if (path.isEmpty()) {
        AfxMessageBox(QStringLiteral("设备地址不能用作标定配置文件名！"));
        return;
    }
    switch (LFWriteCalibFile(path, m_struLFCalib)) {
    case LFFileResult::Ok: AfxMessageBox(RsText(1703)); break;
    case LFFileResult::WriteFailed: AfxMessageBox(QStringLiteral("写入配置文件失败！")); break;
    default: AfxMessageBox(RsText(1701)); break;
    }
}

void CLFConfigDlg::OnBnClickedBtnImport()
{
    const QString path = CalibFilePath();
    if (path.isEmpty()) {
        AfxMessageBox(QStringLiteral("设备地址不能用作标定配置文件名！"));
        return;
    }
    // Reading into a local block leaves the page's calibration alone when the file is refused. An
    // accepted one changes only the page; the device gets it with the next test or save.
    VcaLFCalib block{};
    const LFFileResult r = LFReadCalibFile(path, block);
    if (r == LFFileResult::OpenFailed) {
        AfxMessageBox(RsText(1701));
        return;
    }
    if (r != LFFileResult::Ok) {
        AfxMessageBox(QStringLiteral("标定配置文件无效(%1)").arg(FileProblem(r)));
        return;
    }
    m_struLFCalib = block;
    m_bPendingPoint = 0; // the pending place was in a slot the file replaced
    FillPointList();
    m_pLeadView->update();
    AfxMessageBox(RsText(1700));
}

void CLFConfigDlg::OnBnClickedBtnHome()
{
    if (m_lFollowHandle < 0)
        return;
    if (m_struTrackMode.byTrackMode == 1) {
        AfxMessageBox(RsText(1704));
        return;
    }
    AfxMessageBox(RsText(ZOLT_PTZPreset(m_lFollowHandle, ZOLT_PTZ_SET_PRESET, 199) ? 1705 : 1634));
}

void CLFConfigDlg::OnBnClickedChkTrack()
{
    if (m_struLFCalib.byEnable == 0) {
        AfxMessageBox(RsText(1632));
        // The click has already toggled the box, so it is set back to the last accepted state.
        m_pTrack->setChecked(m_bTrackCheck);
        return;
    }
    m_bTrackCheck = m_pTrack->isChecked();
    // Only the page's record changes here; SaveLFCfg sends it to the device.
    m_struTrackMode.byTrackMode = m_bTrackCheck ? 1 : 0;
    RsFindCtrl<QWidget>(this, IDC_MODIFY)->setEnabled(!m_bTrackCheck);
}

// Sends the page's calibration to the device. Callers check the count with LFCountWritable first,
// since a refused count would leave the block unadjusted and still go out.
bool CLFConfigDlg::WriteCalib()
{
    const std::uint8_t enable = m_struLFCalib.byEnable;
    LFApplyConsistency(m_struLFCalib);
    // With a count of 0 the consistency step has just zeroed every slot, the pending place
    // included, so its flag and row go too.
    if (m_struLFCalib.byPointNum == 0 && m_bPendingPoint) {
        m_bPendingPoint = 0;
        FillPointList();
    }
    if (!ZOLT_SetDVRConfig(m_lLoginID, ZOLT_SET_VCA_LF_CALIB, m_nChannel, &m_struLFCalib, kLFCalibSize)) {
        // Puts back the flag that the consistency step may have changed, as the device did not
        // take it.
        m_struLFCalib.byEnable = enable;
        AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
        return false;
    }
    return true;
}

// Leaves test mode and settles the tracking box. The running flag drops first, so a second call
// returns at once. If the test had interrupted mode 1, that mode is sent to the device again; when
// this is refused, the page falls back to manual. The report flag silences only the message, not
// the result.
bool CLFConfigDlg::EndTest(bool report)
{
    if (!m_bTestRunning)
        return true;
    m_bTestRunning = 0;
    bool ok = true;
    if (m_byTestMode == 1) {
        m_struTrackMode.byTrackMode = 1;
        if (ZOLT_SetTrackMode(m_lLoginID, m_nChannel, &m_struTrackMode)) {
            m_bTrackCheck = 1;
        } else {
            ok = false;
            m_struTrackMode.byTrackMode = 0;
            m_bTrackCheck = 0;
            if (report)
                AfxMessageBox(RsText(1630));
        }
    } else {
        m_bTrackCheck = 0;
    }
    m_pTrack->setChecked(m_bTrackCheck);
    UpdateTestButton();
    return ok;
}

void CLFConfigDlg::OnBnClickedBtnTestCalib()
{
    if (!LFCountWritable(m_struLFCalib.byPointNum)) {
        AfxMessageBox(QString::fromUtf8(kCountText));
        return;
    }
    // The block is sent on both the starting and the ending press, so the test and what follows it
    // use the points on the page.
    if (!WriteCalib())
        return;
    if (m_bTestRunning) {
        EndTest(true);
        return;
    }
    if (m_struLFCalib.byEnable == 0) {
        AfxMessageBox(RsText(1632));
        return;
    }
    // The mode is kept for EndTest, since the test itself needs manual mode (0).
    m_byTestMode = m_struTrackMode.byTrackMode;
    if (m_byTestMode != 0) {
        m_struTrackMode.byTrackMode = 0;
        VcaTrackMode dome{};
        // The device's own mode is read first, and the write is skipped when it is already 0. A
        // failed read counts as not 0 and leads to the write.
        const bool read = ZOLT_GetTrackMode(m_lLoginID, m_nChannel, &dome);
        if ((!read || dome.byTrackMode != 0) && !ZOLT_SetTrackMode(m_lLoginID, m_nChannel, &m_struTrackMode)) {
            m_struTrackMode.byTrackMode = m_byTestMode;
            m_bTestRunning = 0;
            AfxMessageBox(RsText(1630));
            return;
        }
    }
    m_bTestRunning = 1;
    UpdateTestButton();
}

BOOL CLFConfigDlg::SaveLFCfg()
{
    if (!LFCountWritable(m_struLFCalib.byPointNum)) {
        AfxMessageBox(RsText(2567));
        return FALSE;
    }
    // The calibration goes first, and the track mode follows only when it is in force, that is
    // with 4 to 6 points.
    if (!WriteCalib())
        return FALSE;
    if (m_struLFCalib.byEnable == 1 && !ZOLT_SetTrackMode(m_lLoginID, m_nChannel, &m_struTrackMode)) {
        AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
        return FALSE;
    }
    // The saved copies change only after the writes have succeeded, so a failure leaves them as
    // they were.
    m_struLFCalibSaved = m_struLFCalib;
    m_struTrackModeSaved = m_struTrackMode;
    return TRUE;
}

BOOL CLFConfigDlg::ResumeLFCfg()
{
    m_struLFCalib = m_struLFCalibSaved;
    m_struTrackMode = m_struTrackModeSaved;
    return InitLFCfg();
}

// Stops both views and then ends a running test. When a view does not stop, the method leaves
// early, with that handle kept and the test still running.
BOOL CLFConfigDlg::StopLFRealPlay()
{
    if (m_lLeadHandle >= 0) {
        ZOLT_RigisterDrawFun(m_lLeadHandle, nullptr, nullptr);
        if (!ZOLT_StopRealPlay(m_lLeadHandle)) {
            AfxMessageBox(RsText(1580));
            return FALSE;
        }
        m_lLeadHandle = -1;
    }
    if (m_lFollowHandle >= 0) {
        ZOLT_RigisterDrawFun(m_lFollowHandle, nullptr, nullptr);
        if (!ZOLT_StopRealPlay(m_lFollowHandle)) {
            AfxMessageBox(RsText(1581));
            return FALSE;
        }
        m_lFollowHandle = -1;
    }
    EndTest(true);
    return TRUE;
}

void CLFConfigDlg::ShowPage(bool show)
{
    // The test ends before the page leaves the screen; a hide call for a page already hidden
    // changes no device state.
    if (!show && !isHidden())
        EndTest(true);
    CChanPage::ShowPage(show);
}

void CLFConfigDlg::PTZControlFollowCam(int command, int stop)
{
    ZOLT_PTZControl_Other(m_lLoginID, m_struLFCalib.byFollowChan, std::uint32_t(command), std::uint32_t(stop));
}

// Only an old view that cannot be stopped gives FALSE. A new view that fails to start brings a
// message but still returns TRUE, with a negative handle. The calibration's follow channel is not
// changed here.
BOOL CLFConfigDlg::RestartFollowView(int channel)
{
    if (m_lFollowHandle >= 0) {
        ZOLT_RigisterDrawFun(m_lFollowHandle, nullptr, nullptr);
        if (!ZOLT_StopRealPlay(m_lFollowHandle))
            return FALSE;
        m_lFollowHandle = -1;
        m_pFollowView->update();
    }
    ZOLT_CLIENTINFO client{};
    client.lChannel = channel;
    client.hPlayWnd = m_pFollowView->GetHwnd();
    client.sMultiCastIP = "";
    m_lFollowHandle = ZOLT_RealPlay_V30(m_lLoginID, &client, nullptr, nullptr, 1);
    if (m_lFollowHandle < 0)
        AfxMessageBox(RsText(1687));
    else if (!ZOLT_RigisterDrawFun(m_lFollowHandle, FollowDrawCallBack, this))
        AfxMessageBox(RsText(1688));
    return TRUE;
}

void CLFConfigDlg::OnBnClickedBtnModify()
{
    CChooseSlaveChan dlg(this, this);
    dlg.exec();
}

void CLFConfigDlg::OnBnClickedBtnAdvanced()
{
    CLFParamKeyDlg dlg(this, m_lLoginID, m_nChannel, this);
    dlg.exec();
}

QRect CLFConfigDlg::ZoomFrame(bool* dragging) const
{
    std::lock_guard<std::mutex> l(m_mtxZoom);
    if (dragging)
        *dragging = m_bDragStarted;
    return QRect(QPoint(m_nZoom[0], m_nZoom[1]), QPoint(m_nZoom[2], m_nZoom[3]));
}

// Collects a drag in m_nZoom as start x, start y, end x, end y, and sends it as a zoom command on
// release. The lock covers only the corners and the drag flag; it is not held during the SDK call
// or the repaint request, because ZoomFrame takes the same lock for the overlay.
void CLFConfigDlg::OnFollowMouse(QEvent::Type type, Qt::MouseButtons buttons, QPoint pt)
{
    const bool plays = m_lFollowHandle >= 0;
    if (type == QEvent::MouseButtonPress) {
        if (!plays)
            return;
        std::lock_guard<std::mutex> l(m_mtxZoom);
        m_nZoom[0] = m_nZoom[2] = pt.x();
        m_nZoom[1] = m_nZoom[3] = pt.y();
        m_bDragStarted = true;
    } else if (type == QEvent::MouseMove) {
        if (!plays)
            return;
        {
            std::lock_guard<std::mutex> l(m_mtxZoom);
            if (buttons & Qt::LeftButton) {
                // A held button without a started drag, for instance when the view began to play
                // after the press, starts the frame here.
                if (!m_bDragStarted) {
                    m_nZoom[0] = pt.x();
                    m_nZoom[1] = pt.y();
                    m_bDragStarted = true;
                }
                m_nZoom[2] = pt.x();
                m_nZoom[3] = pt.y();
            } else {
                // Without the left button no drag is going on, and one whose release was lost ends
                // here.
                std::memset(m_nZoom, 0, sizeof m_nZoom);
                m_bDragStarted = false;
            }
        }
        m_pFollowView->update();
    } else if (type == QEvent::MouseButtonRelease) {
        int z[4];
        bool send = false;
        {
            std::lock_guard<std::mutex> l(m_mtxZoom);
            if (plays && m_bDragStarted) {
                m_nZoom[2] = pt.x();
                m_nZoom[3] = pt.y();
                std::memcpy(z, m_nZoom, sizeof z);
                send = true;
            }
        }
        if (send) {
            const int w = qMax(1, m_pFollowView->width()), h = qMax(1, m_pFollowView->height());
            ZOLT_POINT_FRAME f{};
            // Pixels become units of 0 to 255 across the view: x = 102 in a 510 pixel wide view
            // gives 51. The corners keep the drag order, start first.
            f.xTop = z[0] * 255 / w;
            f.yTop = z[1] * 255 / h;
            f.xBottom = z[2] * 255 / w;
            f.yBottom = z[3] * 255 / h;
            // bCounter tells the drag's direction: 4 right and down, 2 right but not down, 3 down
            // but not right, 1 for the rest, which includes a click without movement. A drag from
            // (100,100) to (50,160) gives 3.
            if (z[0] < z[2] && z[1] < z[3])
                f.bCounter = 4;
            else if (z[0] < z[2])
                f.bCounter = 2;
            else if (z[1] < z[3])
                f.bCounter = 3;
            else
                f.bCounter = 1;
            ZOLT_PTZSelZoomIn(m_lFollowHandle, &f);
        }
        {
            std::lock_guard<std::mutex> l(m_mtxZoom);
            std::memset(m_nZoom, 0, sizeof m_nZoom);
            m_bDragStarted = false;
        }
        m_pFollowView->update();
    }
}

void CLFConfigDlg::DrawLead(QPainter& p)
{
    p.save();
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(QPen(Qt::red, 1));
    const int w = m_pLeadView->width(), h = m_pLeadView->height();
    // The pending place is marked as well, so the user sees a click before it is paired.
    const int nSlots = LFUsedSlots(m_struLFCalib, m_bPendingPoint);
    for (int i = 0; i < nSlots; ++i) {
        const int px = vpic::PixelOf(w * m_struLFCalib.Points[i].fX), py = vpic::PixelOf(h * m_struLFCalib.Points[i].fY);
        p.drawLine(px - 5, py, px + 6, py);
        p.drawLine(px, py - 5, px, py + 6);
        p.drawText(QRect(QPoint(px + 4, py + 5), QPoint(px + 24, py + 25)), Qt::AlignCenter,
                   QStringLiteral("P%1").arg(i + 1).left(2));
    }
    p.restore();
}

void CLFConfigDlg::DrawFollow(QPainter& p)
{
    p.save();
    // A drag to the left or upwards has its corners in reverse order; normalized sorts them, so
    // the edges below are the true top, left, bottom and right.
    const QRect r = ZoomFrame().normalized();
    if (!r.isEmpty()) {
        p.setPen(QColor(128, 128, 128));
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(Qt::white);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
    p.setPen(QPen(Qt::red, 1));
    const int w = m_pFollowView->width(), h = m_pFollowView->height();
    // The cross marks the middle of the dome's picture, the spot to bring onto the place clicked
    // in the lead view.
    p.drawLine(w / 2 - 8, h / 2, w / 2 + 9, h / 2);
    p.drawLine(w / 2, h / 2 - 8, w / 2, h / 2 + 9);
    p.restore();
}
