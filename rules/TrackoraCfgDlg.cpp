/*
 * Edits the people-counting setup of a channel: calibration boxes, a counting region and a
 * direction line. InitTrackoraCfg reads the device records into m_src, m_calib and m_region and
 * keeps a backup of each. The mouse tools change the working copies; SaveCalibCfg writes
 * calibration and region and moves their backups forward, while ResumeCalibCfg copies the backups
 * back. Region and direction are drawn over the live preview, boxes on a captured still, so
 * m_bCalibrating and m_bVerifying decide which tools work and what the picture paints. Tool
 * changes go through SetTool, which first discards a half-drawn shape.
 */
#include "TrackoraCfgDlg.h"
#include "Buttons.h"
#include "DrawFigure.h"
#include "ErrorText.h"
#include "IChanCfgDlg.h"
#include "Predicates.h"
#include "RsSkin.h"
#include "SetSrcChan.h"
#include "StreamCfgPage.h"

#include "telvane.h"

#include <vplat/paths.h>
#include <vplat/picture.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryFile>
#include <cstring>

using namespace streamsrc;

namespace {

// Byte offset of the first box in the calibration record; each box takes 16 bytes, so box 2 starts
// at 20 + 16 * 2 = 52.
constexpr int kRectAt = 20; // six boxes of the people-counting calibration
constexpr std::uint32_t kCountRegionGet = 185, kCountRegionSet = 184;

// A box counts as used from one percent of the picture in both directions. A zeroed slot, a
// negative size or a stray click therefore reads as free: 0.30 x 0.005 is unused.
bool RectUsed(const VcaRect& r)
{
    return r.fWidth >= 0.01f && r.fHeight >= 0.01f;
}

} // namespace

// ---- picture frame ----

CTrackoraView::CTrackoraView(CTrackoraCfgDlg* page)
    : CReelView(page)
    , m_pPage(page)
{
    // Shapes are drawn click by click, not by dragging, so the outline has to follow the pointer
    // with no button held.
    setMouseTracking(true);
}

void CTrackoraView::paintEvent(QPaintEvent* e)
{
    // In both still modes the preview has been stopped, so the page paints the captured scene and
    // its boxes instead.
    if (m_pPage->IsCalibrating() || m_pPage->IsVerifying()) {
        QPainter p(this);
        m_pPage->DrawStill(p);
        return;
    }
    CReelView::paintEvent(e);
}

void CTrackoraView::mousePressEvent(QMouseEvent* e)
{
    // The event stays accepted and does not travel on to the page, whose own mousePressEvent would
    // end the active tool.
    m_pPage->OnPictureMouse(QEvent::MouseButtonPress, e->button(), e->position().toPoint());
}

void CTrackoraView::mouseMoveEvent(QMouseEvent* e)
{
    m_pPage->OnPictureMouse(QEvent::MouseMove, Qt::NoButton, e->position().toPoint());
}

void CTrackoraView::mouseReleaseEvent(QMouseEvent* e)
{
    m_pPage->OnPictureMouse(QEvent::MouseButtonRelease, e->button(), e->position().toPoint());
}

// ---- page ----

CTrackoraCfgDlg::CTrackoraCfgDlg()
    : CChanPage(1092, 0)
{
    auto* cap1 = new CGradualStatic(this);
    RsSetCtrlId(cap1, 1463);
    cap1->SetCaptionText(RsText(1773));
    auto* g1 = new QGroupBox(this);
    RsSetCtrlId(g1, 1446);
    auto* l = new QLabel(RsText(1774), this);
    RsSetCtrlId(l, 1447);
    m_pSource = new QLineEdit(this);
    RsSetCtrlId(m_pSource, IDC_SOURCE);
    m_pSource->setReadOnly(true);
    auto* modify = new CXPButton(RsText(172), this);
    RsSetCtrlId(modify, IDC_MODIFY);
    auto* cap2 = new CGradualStatic(this);
    RsSetCtrlId(cap2, 1464);
    cap2->SetCaptionText(RsText(1776));
    auto* g2 = new QGroupBox(this);
    RsSetCtrlId(g2, 1448);
    const struct {
        int tool, id, text;
    } tools[] = {{TOOL_SELECT, IDC_SELECT, 769},          {TOOL_CALIB_RECT, IDC_CALIB_RECT, 1867},
                 {TOOL_REGION_RECT, IDC_REGION_RECT, 1868}, {TOOL_REGION_POLYGON, IDC_REGION_POLYGON, 1032},
                 {TOOL_DIRECTION, IDC_DIRECTION, 1869}};
    for (const auto& t : tools) {
        // A 32-pixel button has room for little text, so it shows the first two characters and the
        // tooltip carries the rest.
        auto* b = new QPushButton(RsText(std::uint32_t(t.text)).left(2), this);
        RsSetCtrlId(b, t.id);
        b->setToolTip(RsText(std::uint32_t(t.text)));
        b->setCheckable(true);
        m_pTools[t.tool] = b;
        const int tool = t.tool;
        // Clicking the active tool again turns it off. SetTool then sets the check marks itself;
        // setChecked does not emit clicked, so this does not call back into the handler.
        connect(b, &QPushButton::clicked, this, [this, tool] { SetTool(m_nTool == tool ? TOOL_NONE : tool); });
    }
    m_pDelete = new QPushButton(RsText(828).left(2), this);
    RsSetCtrlId(m_pDelete, IDC_DELETE);
    m_pDelete->setToolTip(RsText(828));
    auto* smaller = new QPushButton(this); // kept hidden
    RsSetCtrlId(smaller, 1451);
    smaller->hide();
    m_pPlay = new QPushButton(RsText(96), this);
    RsSetCtrlId(m_pPlay, IDC_PLAY);
    m_pPicture = new CTrackoraView(this);
    RsSetCtrlId(m_pPicture, IDC_PICTURE);
    m_pManual = new QCheckBox(RsText(1777), this);
    RsSetCtrlId(m_pManual, IDC_MANUAL);
    m_pCalibrate = new CXPButton(RsText(1803), this);
    RsSetCtrlId(m_pCalibrate, IDC_CALIBRATE);
    m_pVerify = new CXPButton(RsText(1778), this);
    RsSetCtrlId(m_pVerify, IDC_VERIFY);
    connect(modify, &QPushButton::clicked, this, &CTrackoraCfgDlg::OnBnClickedModifySource);
    connect(m_pDelete, &QPushButton::clicked, this, &CTrackoraCfgDlg::OnBnClickedDeleteRect);
    connect(m_pPlay, &QPushButton::clicked, this, &CTrackoraCfgDlg::OnBnClickedPlay);
    // Connected to clicked, not toggled: the setChecked calls in ShowTrackoraCfg and
    // ResumeCalibCfg must not run the handler.
    connect(m_pManual, &QCheckBox::clicked, this, &CTrackoraCfgDlg::OnBnClickedManualCalib);
    connect(m_pCalibrate, &QPushButton::clicked, this, &CTrackoraCfgDlg::OnBnClickedCalibrate);
    connect(m_pVerify, &QPushButton::clicked, this, &CTrackoraCfgDlg::OnBnClickedVerifyCalib);
}

CTrackoraCfgDlg::~CTrackoraCfgDlg()
{
    // Removes the draw callback, which holds a raw pointer to this page, and then ends the
    // preview.
    StopLive();
}

BOOL CTrackoraCfgDlg::CreateTrackoraWnd(const CCreateWndInfo* info)
{
    if (!CreatePage(info))
        return FALSE;
    // Positions are fractions of the page size, while the tool buttons and the picture keep a
    // fixed size. L is half the difference to a width of 728: a page 700 wide gives L = 14, and
    // the picture starts at x = 6 * 700 / 30 + 14 = 154.
    const int W = width(), H = height(), L = (728 - W) / 2, T = 0;
    auto at = [this](int id, int x, int y, int w, int h) {
        if (auto* c = RsFindCtrl<QWidget>(this, id))
            c->setGeometry(x, y, w, h);
    };
    at(1463, L, H / 30 + T, W * 19 / 20, 20);
    at(1446, L, 2 * H / 30 + T, W * 19 / 20, 3 * H / 30);
    at(1447, W / 20 + L, 3 * H / 30 + T + 3, 2 * W / 15, H / 25);
    at(IDC_SOURCE, W / 20 + L + 2 * W / 15, 3 * H / 30 + T, W * 5 / 15 + 50, H / 25);
    at(IDC_MODIFY, W / 20 + L + 8 * W / 15 + 50, 3 * H / 30 + T, W / 10, H / 25);
    at(1464, L, 9 * H / 30 + T, W * 19 / 20, 20);
    at(1448, L, 10 * H / 30 + T, W * 19 / 20, 13 * H / 20);
    at(IDC_SELECT, W / 20 + L, 12 * H / 30 + T, 32, 32);
    at(IDC_DELETE, 5 * W / 40 + L, 12 * H / 30 + T, 32, 32);
    at(IDC_CALIB_RECT, W / 20 + L, 15 * H / 30 + T, 32, 32);
    at(IDC_REGION_RECT, W / 20 + L, 18 * H / 30 + T, 32, 32);
    at(IDC_REGION_POLYGON, 5 * W / 40 + L, 18 * H / 30 + T, 32, 32);
    at(IDC_DIRECTION, W / 20 + L, 21 * H / 30 + T, 32, 32);
    at(IDC_PLAY, W / 20 + L, 24 * H / 30 + T, 48, 32);
    at(IDC_PICTURE, 6 * W / 30 + L, 12 * H / 30 + T, kPicW, kPicH);
    at(IDC_MANUAL, 6 * W / 30 + L, 27 * H / 30 + T, 5 * W / 30, H / 25);
    at(IDC_CALIBRATE, 11 * W / 30 + L, 27 * H / 30 + T, 4 * W / 30, H / 25);
    at(IDC_VERIFY, 16 * W / 30 + L, 27 * H / 30 + T, 4 * W / 30, H / 25);
    return TRUE;
}

VcaRect CTrackoraCfgDlg::CalibRect(int i) const
{
    VcaRect r;
    // Copied bytewise because the boxes are addressed by offset in the record. The caller keeps i
    // within 0..kMaxRects - 1; nothing is checked here.
    std::memcpy(&r, calib::Bytes(m_calib) + kRectAt + 16 * i, 16);
    return r;
}

void CTrackoraCfgDlg::SetCalibRect(int i, const VcaRect& r)
{
    std::memcpy(calib::Bytes(m_calib) + kRectAt + 16 * i, &r, 16);
}

int CTrackoraCfgDlg::UsedRects() const
{
    int n = 0;
    for (int i = 0; i < kMaxRects; ++i)
        n += RectUsed(CalibRect(i)) ? 1 : 0;
    return n;
}

BOOL CTrackoraCfgDlg::InitTrackoraCfg(std::int32_t login, int channel, const CDeviceInfo* dev)
{
    // The page is bound first because the reads below use the login, channel and device info it
    // stores.
    BindPage(login, channel, dev);
    if (!ReadTrackoraCfg()) {
        AfxMessageBox(RsText(1947));
        return FALSE;
    }
    ShowTrackoraCfg();
    return TRUE;
}

// Reads control block, stream source, calibration and region in that order and gives up at the
// first failure. Each backup is taken right after its own record has been read and adjusted.
bool CTrackoraCfgDlg::ReadTrackoraCfg()
{
    // Ending a tool can change m_calib or m_region, so it has to happen before both are read anew.
    SetTool(TOOL_NONE);
    // Only a channel of the device has an entry in the control block.
    const int entry = VcaCtrlIndex(m_devInfo, m_nChannel);
    if (entry < 0)
        return false;
    // A 4-byte head followed by 8-byte entries, with room for 18 of them (4 + 8 * 18 = 148).
    std::uint8_t ctrl[148]{};
    std::uint32_t got = 0;
    // The first byte of the channel's entry must be non-zero for the page to go on; entry 2 is
    // tested at byte 4 + 8 * 2 = 20.
    if (!ZOLT_GetDVRConfig(m_lLoginID, ZOLT_GET_VCA_CTRLCFG, m_nChannel, ctrl, sizeof ctrl, &got) ||
        ctrl[4 + 8 * entry] == 0)
        return false;
    std::memset(m_src, 0, sizeof m_src);
    if (!ZOLT_GetDVRConfig(m_lLoginID, ZOLT_GET_VCA_STREAMSRC, m_nChannel, m_src, sizeof m_src, &got))
        return false;
    // Zero channel and ports get defaults before the backup is taken, so ResumeCalibCfg does not
    // mistake the defaults for an edit and write the record back.
    if (m_src[kDevChan] == 0)
        m_src[kDevChan] = 1;
    if (Word(m_src, kDevPort) == 0)
        SetWord(m_src, kDevPort, 8000);
    if (Word(m_src, kServerPort) == 0)
        SetWord(m_src, kServerPort, 554);
    std::memcpy(m_srcBak, m_src, sizeof m_src);
    m_calib = VcaCalibration{};
    if (!ZOLT_GetDVRConfig(m_lLoginID, ZOLT_GET_VCA_CALIBRATION, m_nChannel, &m_calib, sizeof m_calib, &got))
        return false;
    // Set ahead of the backup for the same reason: a resume keeps the mode at 1.
    m_calib.byMode = 1;
    m_calibBak = m_calib;
    m_region = VcaCountRegion{};
    if (!ZOLT_GetDVRConfig(m_lLoginID, kCountRegionGet, m_nChannel, &m_region, sizeof m_region, &got))
        return false;
    m_regionBak = m_region;
    return true;
}

void CTrackoraCfgDlg::ShowSourceText()
{
    const QString text = RsText(m_src[kServerUse] == 1 ? 1801 : 1802);
    // The address goes in by position, replacing just the first placeholder, and the channel
    // number replaces the other one afterwards.
    m_pSource->setText(QString(text)
                           .replace(text.indexOf(QLatin1String("%s")), 2, Text(m_src, kDevIp, 16))
                           .replace(QLatin1String("%d"), QString::number(m_src[kDevChan])));
}

void CTrackoraCfgDlg::DisableAll()
{
    // The constructor fills m_pTools by tool number, so a slot without a button is passed over.
    for (QPushButton* b : m_pTools)
        if (b)
            b->setEnabled(false);
    m_pDelete->setEnabled(false);
    m_pCalibrate->setEnabled(false);
    m_pVerify->setEnabled(false);
    m_pManual->setEnabled(false);
    m_pCalibrate->setText(RsText(1803));
    m_pVerify->setText(RsText(1778));
}

// Button state for a running preview: region and direction can be drawn, while the box tools wait
// for a still. Calibrate and Verify also need the manual box to be ticked.
void CTrackoraCfgDlg::EnableForLive()
{
    for (int t : {TOOL_DIRECTION, TOOL_REGION_RECT, TOOL_REGION_POLYGON})
        m_pTools[t]->setEnabled(true);
    m_pManual->setEnabled(true);
    m_pTools[TOOL_SELECT]->setEnabled(false);
    m_pTools[TOOL_CALIB_RECT]->setEnabled(false);
    m_pDelete->setEnabled(false);
    m_pCalibrate->setEnabled(m_pManual->isChecked());
    m_pVerify->setEnabled(m_pManual->isChecked());
}

void CTrackoraCfgDlg::ShowTrackoraCfg()
{
    m_calibBak = m_calib;
    m_regionBak = m_region;
    // StartRealPlay returns at once while a preview runs, so the old one has to end first for the
    // channel now bound to be opened. If it cannot be stopped, the page keeps its present state.
    if (!StopLive())
        return;
    StartRealPlay();
    m_pCalibrate->setText(RsText(1803));
    m_pVerify->setText(RsText(1778));
    m_pManual->setChecked(m_calib.byEnable != 0);
    m_bCalibrating = m_bVerifying = false;
    if (IsPlaying())
        EnableForLive();
    else
        DisableAll();
    ShowSourceText();
    update();
}

namespace {

// Plain function for the SDK's draw callback; the user pointer carries the page back in.
void TrackoraDraw(std::int32_t, ZOLT_HDC dc, void* user)
{
    if (dc && user)
        static_cast<CTrackoraCfgDlg*>(user)->DrawLive(*dc);
}

} // namespace

bool CTrackoraCfgDlg::StartRealPlay()
{
    if (IsPlaying())
        return true;
    ZOLT_CLIENTINFO client{};
    client.lChannel = m_nChannel;
    client.hPlayWnd = m_pPicture->GetHwnd();
    client.sMultiCastIP = nullptr;
    m_lRealHandle = ZOLT_RealPlay_V30(m_lLoginID, &client, nullptr, nullptr, 1);
    if (m_lRealHandle < 0) {
        AfxMessageBox(RsText(5));
        return false;
    }
    // The callback is registered on the handle, so this can only follow a successful start.
    ZOLT_RigisterDrawFun(m_lRealHandle, &TrackoraDraw, this);
    m_pPlay->setText(RsText(1579));
    return true;
}

bool CTrackoraCfgDlg::StopLive()
{
    if (!IsPlaying())
        return true;
    // The callback goes first so that no frame is drawn through this page while the preview is
    // closing. If the stop fails, the handle is kept and IsPlaying still reports a preview.
    ZOLT_RigisterDrawFun(m_lRealHandle, nullptr, nullptr);
    if (!ZOLT_StopRealPlay(m_lRealHandle))
        return false;
    m_lRealHandle = -1;
    m_pPlay->setText(RsText(96));
    m_pPicture->update();
    return true;
}

void CTrackoraCfgDlg::StopRealPlay()
{
    StopLive();
}

bool CTrackoraCfgDlg::ApplyStreamSource()
{
    // On failure m_src stays different from m_srcBak; that difference is what makes ResumeCalibCfg
    // put the old source back and send it again.
    if (!ZOLT_SetDVRConfig(m_lLoginID, ZOLT_SET_VCA_STREAMSRC, m_nChannel, m_src, sizeof m_src)) {
        AfxMessageBox(RsText(1781));
        return false;
    }
    std::memcpy(m_srcBak, m_src, sizeof m_src);
    ShowSourceText();
    return true;
}

void CTrackoraCfgDlg::OnBnClickedModifySource()
{
    CSetSrcChan chooser(this);
    // The chooser works directly on m_src, so there is nothing to copy back after it closes.
    chooser.m_pStreamSrcCfg = m_src;
    chooser.m_crBk = RsColor(m_wndInfo.lbBrush[0].lbColor);
    chooser.m_crBk2 = RsColor(m_wndInfo.lbBrush[1].lbColor);
    // m_runChooser, when set, stands in for the modal loop and has to return 1 for OK in the same
    // way.
    const int r = m_runChooser ? m_runChooser(chooser) : chooser.DoModal();
    if (r == 1 && chooser.m_byChanged)
        ApplyStreamSource();
}

// Captures the current scene into m_still and ends the preview. It needs a running preview;
// callers enter a still mode only when it returns true.
bool CTrackoraCfgDlg::GrabCalibPicture()
{
    // The scene goes through a private file of its own, removed once it is loaded.
    QTemporaryFile file(QDir(vpaths::TempDir()).filePath(QStringLiteral("scene_XXXXXX.jpg")));
    if (vpaths::TempDir().isEmpty() || !file.open()) {
        AfxMessageBox(RsText(1804));
        return false;
    }
    // Opening the file created its unique name; it is closed again so that the SDK can write to
    // that path. The object deletes the file when the function returns.
    file.close();
    const QByteArray path = QFile::encodeName(file.fileName());
    if (!ZOLT_CapturePictureBlock(m_lRealHandle, path.constData(), 2000)) {
        AfxMessageBox(RsText(1804));
        return false;
    }
    // The capture reads from the live handle, so the preview may stop only now.
    StopLive();
    const QImage picture = vpic::DecodeFile(file.fileName());
    if (picture.isNull()) {
        AfxMessageBox(RsText(1805));
        return false;
    }
    // Stretched to the exact frame without keeping the aspect ratio, so a fraction of the picture
    // means the same spot on the still as on the preview.
    m_still = picture.scaled(kPicW, kPicH);
    m_pPicture->update();
    return true;
}

// Switches the buttons between box editing and live drawing; the two tool groups are never enabled
// together. The manual box is locked during editing, so calibration cannot be switched off
// halfway.
void CTrackoraCfgDlg::SetCalibState(bool on)
{
    m_pCalibrate->setText(RsText(on ? 1739 : 1803));
    for (QPushButton* b : {m_pTools[TOOL_CALIB_RECT], m_pTools[TOOL_SELECT], m_pDelete})
        b->setEnabled(on);
    for (int t : {TOOL_DIRECTION, TOOL_REGION_RECT, TOOL_REGION_POLYGON})
        m_pTools[t]->setEnabled(!on);
    m_pVerify->setEnabled(!on && m_pManual->isChecked());
    m_pManual->setEnabled(!on);
}

void CTrackoraCfgDlg::SetVerifyState(bool on)
{
    m_bVerifying = on;
    m_pVerify->setText(RsText(on ? 1806 : 1778));
}

// Works in two steps: first start or stop the preview, then settle the mode. The preview is
// stopped in both still modes, so a click there restarts it and leaves the mode. If the start
// fails, the function returns with the mode flags unchanged.
void CTrackoraCfgDlg::OnBnClickedPlay()
{
    if (!IsPlaying()) {
        if (!StartRealPlay()) {
            DisableAll();
            return;
        }
    } else if (!m_bCalibrating) {
        if (!StopLive())
            return;
    } else {
        GrabCalibPicture();
    }
    if (m_bCalibrating) {
        m_bCalibrating = false;
        SetCalibState(false);
        // This is the difference from ending with the Calibrate button, which keeps the edited
        // boxes in m_calib for a later save.
        m_calib = m_calibBak; // unsaved boxes are dropped
    } else if (m_bVerifying) {
        SetVerifyState(false);
    } else if (!IsPlaying()) {
        DisableAll();
    } else {
        EnableForLive();
    }
    m_pPicture->update();
}

// The first click freezes a scene and opens box editing, the second returns to the preview. Either
// way the flag changes only after the picture step has succeeded, so a failure leaves the present
// mode in place.
void CTrackoraCfgDlg::OnBnClickedCalibrate()
{
    SetTool(TOOL_NONE);
    if (!m_bCalibrating) {
        if (!GrabCalibPicture())
            return;
        m_bCalibrating = true;
        m_pPicture->update();
        SetCalibState(true);
        return;
    }
    if (!StartRealPlay())
        return;
    m_bCalibrating = false;
    m_pPicture->update();
    SetCalibState(false); // the boxes stay as edited
}

// Same two-step scheme as calibration, but the other buttons are locked because the mouse now
// serves for test points alone.
void CTrackoraCfgDlg::OnBnClickedVerifyCalib()
{
    if (!m_bVerifying) {
        if (!GrabCalibPicture())
            return;
        SetVerifyState(true);
        m_pCalibrate->setEnabled(false);
        for (QPushButton* b : m_pTools)
            if (b)
                b->setEnabled(false);
        m_pDelete->setEnabled(false);
        m_pManual->setEnabled(false);
    } else {
        if (!StartRealPlay())
            return;
        SetVerifyState(false);
        m_pCalibrate->setEnabled(true);
        for (int t : {TOOL_DIRECTION, TOOL_REGION_RECT, TOOL_REGION_POLYGON})
            m_pTools[t]->setEnabled(true);
        m_pManual->setEnabled(true);
    }
    m_pPicture->update();
}

void CTrackoraCfgDlg::OnBnClickedManualCalib()
{
    // Changes just the working copy; the device learns of it in SaveCalibCfg.
    m_calib.byEnable = m_pManual->isChecked() ? 1 : 0;
    m_pCalibrate->setEnabled(m_pManual->isChecked());
    m_pVerify->setEnabled(m_pManual->isChecked());
}

void CTrackoraCfgDlg::OnBnClickedDeleteRect()
{
    SetTool(TOOL_NONE);
    if (m_nSelected >= 0 && m_nSelected < kMaxRects) {
        // Later boxes move down one slot and the last is cleared, so no gap appears. With six
        // slots, deleting box 2 moves 3, 4 and 5 to 2, 3 and 4 and empties slot 5.
        for (int i = m_nSelected; i < kMaxRects - 1; ++i)
            SetCalibRect(i, CalibRect(i + 1));
        SetCalibRect(kMaxRects - 1, VcaRect{});
    }
    m_nSelected = -1;
    m_pPicture->update();
}

// Discards what the outgoing tool left unfinished. A finished shape stays, as m_bFirstClick is
// true again after its closing click and m_bPolygonClosed is set for a closed polygon.
void CTrackoraCfgDlg::EndActiveTool()
{
    switch (m_nTool) {
    case TOOL_CALIB_RECT:
        if (!m_bFirstClick && m_nCurRect >= 0 && !RectUsed(CalibRect(m_nCurRect)))
            SetCalibRect(m_nCurRect, VcaRect{});
        break;
    case TOOL_DIRECTION:
        // Start and end are equal, which DrawLive takes as no direction and does not draw.
        if (!m_bFirstClick)
            m_region.Direction = VcaLine{{1, 1}, {1, 1}};
        break;
    case TOOL_REGION_POLYGON:
        if (!m_bPolygonClosed)
            m_region.Region.PointNum = 0;
        break;
    default:
        break;
    }
}

void CTrackoraCfgDlg::SetTool(int tool)
{
    // Has to run before m_nTool and m_bFirstClick change, since it judges the outgoing tool by
    // both.
    EndActiveTool();
    for (int t = TOOL_CALIB_RECT; t <= TOOL_REGION_POLYGON; ++t)
        if (m_pTools[t])
            m_pTools[t]->setChecked(t == tool);
    m_nTool = tool;
    m_bFirstClick = true;
    if (tool == TOOL_CALIB_RECT) {
        // Takes the lowest free slot. When all are used, the tool is switched off again and the
        // operator is told the limit.
        m_nCurRect = -1;
        for (int i = 0; i < kMaxRects && m_nCurRect < 0; ++i)
            if (!RectUsed(CalibRect(i)))
                m_nCurRect = i;
        if (m_nCurRect < 0) {
            m_pTools[TOOL_CALIB_RECT]->setChecked(false);
            m_nTool = TOOL_NONE;
            AfxMessageBox(QString(RsText(1948)).replace(QLatin1String("%d"), QString::number(kMaxRects)));
        }
    } else if (tool == TOOL_REGION_RECT || tool == TOOL_REGION_POLYGON) {
        // Choosing a region tool drops the present region at once, before the first click.
        m_region.Region.PointNum = 0;
        m_bPolygonClosed = false;
    }
    m_pPicture->update();
}

// Handles every mouse event of the picture. The position is clamped to the frame and turned into
// fractions from 0 to 1, so a pointer beyond the right edge gives x = 1. Verification comes first
// and returns, so no drawing tool sees its clicks.
void CTrackoraCfgDlg::OnPictureMouse(QEvent::Type type, Qt::MouseButton button, QPoint pt)
{
    const int px = std::clamp(pt.x(), 0, kPicW), py = std::clamp(pt.y(), 0, kPicH);
    const VcaPoint v{float(px) / kPicW, float(py) / kPicH};
    m_mouse = QPoint(px, py);
    if (m_bVerifying) {
        if (type == QEvent::MouseButtonPress && button == Qt::LeftButton) {
            m_verifyPoint = v;
            m_bPressed = true;
        } else if (type == QEvent::MouseButtonRelease && m_bPressed) {
            // The device is asked on release, about the point where the button went down. The
            // reply goes into a local first, so a failed request keeps the box shown before.
            m_bPressed = false;
            VcaRect answer{};
            if (!ZOLT_VerifyCalibration(m_lLoginID, ZOLT_VERIFY_PERSON_BOX, m_nChannel, &m_verifyPoint,
                                        sizeof m_verifyPoint, &answer, sizeof answer))
                AfxMessageBox(RsText(1876));
            else
                m_verifyAnswer = answer;
            m_pPicture->update();
        }
        return;
    }
    const bool press = type == QEvent::MouseButtonPress && button == Qt::LeftButton;
    const bool move = type == QEvent::MouseMove;
    VcaPolygon& poly = m_region.Region;
    switch (m_nTool) {
    case TOOL_CALIB_RECT: {
        if (m_nCurRect < 0)
            return;
        VcaRect r = CalibRect(m_nCurRect);
        if (press && m_bFirstClick) {
            // The first click fixes the top-left corner with no size yet; later moves and the
            // second click set the size.
            r = VcaRect{v.fX, v.fY, 0, 0};
            m_bFirstClick = false;
        } else if ((press || move) && !m_bFirstClick) {
            const float w = v.fX - r.fX, h = v.fY - r.fY;
            // The box grows only to the right and down. From corner (0.2, 0.3) a pointer at (0.5,
            // 0.7) gives 0.3 x 0.4; at (0.1, 0.7) the width would be -0.1, so the last size stays
            // and a click does not finish the box.
            if (w > 0 && h > 0) {
                r.fWidth = w;
                r.fHeight = h;
                if (press)
                    m_bFirstClick = true; // the next click draws the same slot again
            }
        } else {
            return;
        }
        SetCalibRect(m_nCurRect, r);
        break;
    }
    case TOOL_SELECT:
        if (!press)
            return;
        m_nSelected = -1;
        // Where boxes overlap, the one with the lowest index is chosen. A click outside all of
        // them clears the selection.
        for (int i = 0; i < kMaxRects && m_nSelected < 0; ++i) {
            const VcaRect r = CalibRect(i);
            const float x0 = std::min(r.fX, r.fX + r.fWidth), x1 = std::max(r.fX, r.fX + r.fWidth);
            const float y0 = std::min(r.fY, r.fY + r.fHeight), y1 = std::max(r.fY, r.fY + r.fHeight);
            if (RectUsed(r) && v.fX >= x0 && v.fX <= x1 && v.fY >= y0 && v.fY <= y1)
                m_nSelected = i;
        }
        break;
    case TOOL_DIRECTION:
        if (press && m_bFirstClick) {
            // Both ends start on the same point, so no arrow appears until the pointer moves.
            m_region.Direction = VcaLine{v, v};
            m_bFirstClick = false;
        } else if ((press || move) && !m_bFirstClick) {
            m_region.Direction.End = v;
            if (press)
                m_bFirstClick = true;
        } else {
            return;
        }
        break;
    case TOOL_REGION_RECT:
        if (press && m_bFirstClick) {
            // All four corners start at the click, so the region is complete in form from the
            // beginning, if without area.
            poly.PointNum = 4;
            for (int i = 0; i < 4; ++i)
                poly.Points[i] = v;
            m_bFirstClick = false;
        } else if ((press || move) && !m_bFirstClick) {
            const VcaPoint a = poly.Points[0];
            // The corners run round the rectangle with the first click fixed as corner 0. From
            // (0.2, 0.2) to (0.6, 0.5) they are (0.2, 0.2), (0.2, 0.5), (0.6, 0.5) and (0.6, 0.2).
            poly.Points[1] = {a.fX, v.fY};
            poly.Points[2] = v;
            poly.Points[3] = {v.fX, a.fY};
            if (press)
                m_bFirstClick = true;
        } else {
            return;
        }
        break;
    case TOOL_REGION_POLYGON:
        if (m_bPolygonClosed)
            return;
        if (press && poly.PointNum < std::uint32_t(kMaxPolygonPoints)) {
            poly.Points[poly.PointNum++] = v;
            // A point that makes the open outline cross itself is dropped.
            if (poly.PointNum >= 4 && CDrawFigure::IsPolygonSelfCrossing(poly))
                --poly.PointNum;
        }
        // A right click closes the outline from three points on, and reaching the maximum closes
        // it without one. If the closing edge is not possible, the whole outline is dropped and
        // drawing starts over.
        if ((type == QEvent::MouseButtonPress && button == Qt::RightButton && poly.PointNum > 2) ||
            poly.PointNum == std::uint32_t(kMaxPolygonPoints)) {
            if (CDrawFigure::CheckPolygonClosable(poly)) {
                m_bPolygonClosed = true;
            } else {
                poly.PointNum = 0;
            }
        }
        break;
    default:
        return;
    }
    // Reached by events that may have changed the drawing, including plain moves, which keep the
    // open polygon's last edge on the pointer.
    m_pPicture->update();
}

void CTrackoraCfgDlg::mousePressEvent(QMouseEvent* e)
{
    // A click beside the picture ends the tool as its button would.
    if (e->button() == Qt::LeftButton && m_nTool != TOOL_NONE)
        SetTool(TOOL_NONE);
    CChanPage::mousePressEvent(e);
}

void CTrackoraCfgDlg::keyPressEvent(QKeyEvent* e)
{
    // Enter and Escape end here and reach neither the base class nor the parent.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape)
        return;
    CChanPage::keyPressEvent(e);
}

void CTrackoraCfgDlg::DrawLive(QPainter& p)
{
    // The painter belongs to the caller, so its pen and other state are put back at the end.
    p.save();
    const VcaLine& d = m_region.Direction;
    if (!(d.Start.fX == d.End.fX && d.Start.fY == d.End.fY)) {
        p.setPen(QPen(QColor(9, 247, 247), 2));
        CDrawFigure::DrawArrow(p, &d.Start, &d.End);
    }
    const VcaPolygon& poly = m_region.Region;
    p.setPen(QPen(QColor(255, 255, 0), 1));
    auto px = [](const VcaPoint& v) { return QPointF(v.fX * kPicW, v.fY * kPicH); };
    // PointNum can come straight from the device record, so it is capped at the size of the point
    // array.
    const int n = int(std::min<std::uint32_t>(poly.PointNum, kMaxPolygonPoints));
    // While the polygon is open, a line runs on to the pointer; otherwise a region is drawn from
    // three points up.
    if (m_nTool == TOOL_REGION_POLYGON && !m_bPolygonClosed && n > 0) {
        QPolygonF open;
        for (int i = 0; i < n; ++i)
            open << px(poly.Points[i]);
        open << QPointF(m_mouse);
        p.drawPolyline(open);
    } else if (n >= 3) {
        QPolygonF closed;
        for (int i = 0; i < n; ++i)
            closed << px(poly.Points[i]);
        p.drawPolygon(closed);
    }
    p.restore();
}

void CTrackoraCfgDlg::DrawStill(QPainter& p)
{
    if (!m_still.isNull())
        p.drawImage(QRect(0, 0, kPicW, kPicH), m_still);
    auto rect = [](const VcaRect& r) {
        return QRectF(r.fX * kPicW, r.fY * kPicH, r.fWidth * kPicW, r.fHeight * kPicH).normalized();
    };
    if (m_bCalibrating) {
        for (int i = 0; i < kMaxRects; ++i) {
            const VcaRect r = CalibRect(i);
            // The box being drawn is shown even while it is still too small to count as used.
            if (!RectUsed(r) && !(i == m_nCurRect && m_nTool == TOOL_CALIB_RECT))
                continue;
            p.setPen(QPen(i == m_nSelected ? QColor(255, 0, 0) : QColor(0, 255, 0), 1));
            p.drawRect(rect(r));
        }
    } else if (m_bVerifying) {
        p.setPen(QPen(QColor(255, 255, 0), 1));
        p.drawRect(rect(m_verifyAnswer));
    }
}

// Writes calibration, then region. Each backup moves forward right after its own write, so if the
// second write fails, the calibration remains saved and a resume restores the old region alone.
BOOL CTrackoraCfgDlg::SaveCalibCfg()
{
    if (m_bCalibrating) {
        AfxMessageBox(RsText(1877));
        return FALSE;
    }
    m_calib.byEnable = m_pManual->isChecked() ? 1 : 0;
    // Ends the tool before counting, so that a half-drawn box is cleared and not sent.
    SetTool(TOOL_NONE);
    // Byte 8 of the record carries the number of used boxes and is recomputed on each save.
    calib::Bytes(m_calib)[8] = std::uint8_t(UsedRects());
    // At least two boxes are demanded only with manual calibration on; with it off, the record is
    // saved with any number.
    if (m_calib.byEnable && UsedRects() < 2) {
        AfxMessageBox(RsText(1949));
        return FALSE;
    }
    if (!ZOLT_SetDVRConfig(m_lLoginID, ZOLT_SET_VCA_CALIBRATION, m_nChannel, &m_calib, sizeof m_calib)) {
        AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
        return FALSE;
    }
    m_calibBak = m_calib;
    m_region.byEnable = 1;
    if (!ZOLT_SetDVRConfig(m_lLoginID, kCountRegionSet, m_nChannel, &m_region, sizeof m_region)) {
        AfxMessageBox(SdkErrorText(ZOLT_GetLastError()));
        return FALSE;
    }
    m_regionBak = m_region;
    return TRUE;
}

BOOL CTrackoraCfgDlg::ResumeCalibCfg()
{
    m_calib = m_calibBak;
    m_region = m_regionBak;
    // m_src equals its backup after a successful write, so the device is written again only if a
    // change is pending or had failed.
    if (std::memcmp(m_src, m_srcBak, sizeof m_src) != 0) {
        std::memcpy(m_src, m_srcBak, sizeof m_src);
        ApplyStreamSource();
    }
    m_pManual->setChecked(m_calib.byEnable != 0);
    if (m_pManual->isChecked()) {
        // With manual calibration on, the buttons follow the mode: both off without a picture,
        // Calibrate alone while boxes are edited, Verify alone during verification, both on for a
        // plain preview.
        if (!m_bCalibrating && !m_bVerifying && !IsPlaying()) {
            m_pCalibrate->setEnabled(false);
            m_pVerify->setEnabled(false);
        } else if (m_bCalibrating) {
            m_pCalibrate->setEnabled(true);
            m_pVerify->setEnabled(false);
        } else {
            m_pCalibrate->setEnabled(!m_bVerifying);
            m_pVerify->setEnabled(true);
        }
    } else {
        if (m_bCalibrating || m_bVerifying) {
            // A still mode makes no sense with manual calibration off, so the Play handler is used
            // to return to the preview. It returns early if the preview cannot start, which is why
            // both flags are cleared here as well.
            OnBnClickedPlay();
            m_bCalibrating = false;
            SetVerifyState(false);
        }
        m_pCalibrate->setEnabled(false);
        m_pVerify->setEnabled(false);
    }
    SetTool(TOOL_NONE);
    m_pPicture->update();
    return TRUE;
}
