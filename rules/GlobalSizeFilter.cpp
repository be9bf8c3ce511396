/*
 * Edits one channel's size filter: a largest and a smallest box, either drawn on the live picture
 * as fractions of it or typed as sizes up to 50. InitSizeFilterCfg binds the channel and reads the
 * record; m_filter is then the working copy and m_saved what the device is known to hold. Edits
 * change m_filter and the drawn boxes, SaveGlobalSizeFilterInfo writes them if they differ, and
 * ResumeGlobalSizeFilterInfo goes back to the saved state. Both modes share the same record fields
 * and edit boxes, so Mode decides how a number is read. The page must be created and bound before
 * it is shown.
 */
#include "GlobalSizeFilter.h"
#include "Buttons.h"
#include "CalibRecord.h"
#include "ErrorText.h"
#include "Predicates.h"
#include "RsSkin.h"

#include "telvane.h"

#include <vplat/msgbox.h>
#include <vplat/pixel.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <cmath>
#include <cstring>

CGlobalSizeFilter* g_pGlobalSizeFilter = nullptr;

namespace {

// Device types for which ModeIndexOfRecord puts the typed-size mode at list index 2 without
// looking at the version.
const std::uint32_t kFamilyA[] = {61, 67, 93, 94, 171, 172, 178};
// For these the index depends on the analytics version, except for type 115. The callers of Family
// pass the array lengths as plain numbers, so a new entry here needs the count there changed too.
const std::uint32_t kFamilyB[] = {63, 65, 68, 69, 111, 115, 124, 175};

// One offending character removed per call; -1 for a clean text, else where the text changed.
int FilterNumericText(QString& t)
{
    // An emptied field becomes "0", and the 1 returned puts the cursor behind it.
    if (t.isEmpty()) {
        t = QStringLiteral("0");
        return 1;
    }
    if (t[0] == QLatin1Char('.')) {
        t.remove(0, 1);
        return 0;
    }
    const int dot = t.indexOf(QLatin1Char('.'));
    const int second = dot >= 0 ? t.indexOf(QLatin1Char('.'), dot + 1) : -1;
    // In "1.2.3" the dot at index 3 goes, leaving "1.23".
    if (second >= 0) {
        t.remove(second, 1);
        return second;
    }
    // A minus sign is dropped here as well, so typed sizes cannot be negative.
    for (int i = 0; i < t.size(); ++i)
        if (!t[i].isDigit() && t[i] != QLatin1Char('.')) {
            t.remove(i, 1);
            return i;
        }
    return -1;
}

} // namespace

CGlobalSizeFilter::CGlobalSizeFilter()
    : CChanPage(1180, 0)
    , m_live(nullptr, [this](QPainter& p) { DrawOverlay(p); }, [this] { UpdateControlStates(); })
{
    g_pGlobalSizeFilter = this;
    auto* cap1 = new CGradualStatic(this);
    RsSetCtrlId(cap1, 1609);
    cap1->SetCaptionText(RsText(2131));
    auto* modeLabel = new QLabel(RsText(2131), this);
    RsSetCtrlId(modeLabel, 1599);
    m_pMode = new QComboBox(this);
    RsSetCtrlId(m_pMode, IDC_MODE);
    m_pMaxLabel = new QLabel(RsText(2186), this);
    RsSetCtrlId(m_pMaxLabel, 1601);
    m_pMinLabel = new QLabel(RsText(2187), this);
    RsSetCtrlId(m_pMinLabel, 1605);
    const int ids[4] = {IDC_MAX_W, IDC_MAX_H, IDC_MIN_W, IDC_MIN_H};
    for (int i = 0; i < 4; ++i) {
        m_pSize[i] = new QLineEdit(this);
        RsSetCtrlId(m_pSize[i], ids[i]);
        // Five characters can be typed; the pixel sizes shown may be longer.
        m_pSize[i]->setMaxLength(16);
        // The signal also fires for setText from code; m_bFilling tells OnSizeEdited to ignore the
        // page's own filling.
        QLineEdit* e = m_pSize[i];
        connect(e, &QLineEdit::textChanged, this, [this, e] { OnSizeEdited(e); });
    }
    for (int id : {1603, 1607}) {
        auto* star = new QLabel(QStringLiteral("*"), this);
        RsSetCtrlId(star, id);
    }
    auto* cap2 = new CGradualStatic(this);
    RsSetCtrlId(cap2, 1610);
    cap2->SetCaptionText(RsText(2188));
    m_pVideo = new CCalibVideo(this, [this](QEvent::Type t, QPoint pt) { OnVideoMouse(t, pt); });
    RsSetCtrlId(m_pVideo, IDC_VIDEO);
    // The view needs the video widget, so this has to follow its creation.
    m_live.SetView(m_pVideo);
    m_live.SetStreamDevFirst(true);
    m_live.SetNullMulticast(true);
    m_pDrawMax = new QPushButton(RsText(1519).mid(1, 2), this);
    RsSetCtrlId(m_pDrawMax, IDC_DRAW_MAX);
    m_pDrawMax->setToolTip(RsText(1519));
    m_pDrawMin = new QPushButton(RsText(1520).mid(1, 2), this);
    RsSetCtrlId(m_pDrawMin, IDC_DRAW_MIN);
    m_pDrawMin->setToolTip(RsText(1520));
    for (QPushButton* b : {m_pDrawMax, m_pDrawMin}) {
        b->setCheckable(true);
        QFont f = b->font();
        f.setPixelSize(10);
        b->setFont(f);
    }
    m_pPlay = new CXPButton(RsText(575), this);
    RsSetCtrlId(m_pPlay, IDC_PLAY);
    // Never shown: the select and delete buttons of the template.
    for (int id : {1417, 1538}) {
        auto* b = new QPushButton(this);
        RsSetCtrlId(b, id);
        b->hide();
    }
    // The activated signal comes from a choice by the user, not from setCurrentIndex, so
    // ValuesToControls can set the list without starting a mode change.
    connect(m_pMode, &QComboBox::activated, this, [this] { OnCbnSelchangeFilterMode(); });
    connect(m_pDrawMax, &QPushButton::clicked, this, [this] {
        // A checkable button toggles itself on a click; SetDrawTool checks it again, so clicking
        // the tool in use keeps it pressed and simply arms a new box.
        SetDrawTool(TOOL_MAX);
        m_bReady = true;
        m_bInProgress = false;
    });
    connect(m_pDrawMin, &QPushButton::clicked, this, [this] {
        SetDrawTool(TOOL_MIN);
        m_bReady = true;
        m_bInProgress = false;
    });
    connect(m_pPlay, &QPushButton::clicked, this, &CGlobalSizeFilter::OnBnClickedBtnPlay);
    // Starts with all three entries and the filter off, until a caller sets another level.
    SetSizeFilterModeList(2, 0);
}

CGlobalSizeFilter::~CGlobalSizeFilter()
{
    // Done while the child widgets still exist, since the view's callbacks draw on them and update
    // them.
    m_live.Stop();
    // A page created later may have taken over the pointer, which must then stay.
    if (g_pGlobalSizeFilter == this)
        g_pGlobalSizeFilter = nullptr;
}

BOOL CGlobalSizeFilter::CreateSizeFilterWnd(const CCreateWndInfo* info)
{
    if (!CreatePage(info))
        return FALSE;
    // The size is read only after CreatePage has succeeded; the whole layout is worked out from it
    // in whole pixels.
    const int W = width(), H = height(), x0 = W / 30, row = H * 4 / 75;
    RsFindCtrl<QWidget>(this, 1609)->setGeometry(x0, 0, W * 14 / 15, 20);
    int y = row;
    RsFindCtrl<QWidget>(this, 1599)->setGeometry(x0, y, W * 2 / 15, 21);
    m_pMode->setGeometry(x0 + W / 5, y, W / 5, 21);
    y += row;
    // Two edits and the star fill a fifth of the width: for W = 600 that is 48 + 24 + 48 = 120.
    const int ew = (W / 5) * 2 / 5, sw = W / 25;
    int x = x0;
    m_pMaxLabel->setGeometry(x, y, W / 5, 21);
    x += W / 5;
    m_pSize[0]->setGeometry(x, y, ew, 21);
    RsFindCtrl<QWidget>(this, 1603)->setGeometry(x + ew, y, sw, 21);
    m_pSize[1]->setGeometry(x + ew + sw, y, ew, 21);
    x += 2 * ew + sw + 10;
    m_pMinLabel->setGeometry(x, y, W / 5, 21);
    x += W / 5;
    m_pSize[2]->setGeometry(x, y, ew, 21);
    RsFindCtrl<QWidget>(this, 1607)->setGeometry(x + ew, y, sw, 21);
    m_pSize[3]->setGeometry(x + ew + sw, y, ew, 21);
    y += row;
    RsFindCtrl<QWidget>(this, 1610)->setGeometry(x0, y, W * 14 / 15, 20);
    y += row;
    // The 99 pixels to the left of the picture hold the two draw buttons and the play button.
    m_pVideo->setGeometry(x0 + 99, y, kVideoW, kVideoH);
    m_pDrawMax->setGeometry(x0 + 5, y + 45, 32, 32);
    m_pDrawMin->setGeometry(x0 + 47, y + 45, 32, 32);
    m_pPlay->setGeometry(x0 + 7, y + kVideoH - 27, 72, 27);
    UpdateControlStates();
    return TRUE;
}

void CGlobalSizeFilter::SetStreamSrcCfg(std::uint8_t* cfg)
{
    m_live.SetStreamSrcCfg(cfg);
}

int CGlobalSizeFilter::SetSizeFilterModeList(int level, int index)
{
    // Works on the registered page when there is one, which need not be the object it is called
    // on.
    CGlobalSizeFilter* page = g_pGlobalSizeFilter ? g_pGlobalSizeFilter : this;
    // Level 0 offers off and typed sizes, level 1 off and drawn boxes, level 2 all three. Index 1
    // thus means typed sizes at level 0 only, which OnCbnSelchangeFilterMode tells by this flag.
    page->m_bPixelOffered = level != 0;
    page->m_pMode->clear();
    page->m_pMode->addItem(RsText(2134));
    if (level == 0) {
        page->m_pMode->addItem(RsText(2135));
    } else if (level == 1) {
        page->m_pMode->addItem(RsText(2251));
    } else {
        page->m_pMode->addItem(RsText(2251));
        page->m_pMode->addItem(RsText(2135));
    }
    // The list has been rebuilt even when -1 is returned; level 1 with index 2 is such a case.
    if (index < 0 || index >= page->m_pMode->count())
        return -1;
    page->m_pMode->setCurrentIndex(index);
    return index;
}

bool CGlobalSizeFilter::Family(const std::uint32_t* types, int n) const
{
    for (int i = 0; i < n; ++i)
        if (types[i] == m_devInfo.byDVRType)
            return true;
    return false;
}

// Finds the list index for m_filter: 0 when off, 1 when on, and 2 for typed sizes on devices that
// list that mode third. A family B device needs version 2.7.0 for this, unless its type is 115.
int CGlobalSizeFilter::ModeIndexOfRecord() const
{
    int index = m_filter.Active ? 1 : 0;
    if (ActualOn()) {
        if (Family(kFamilyA, 7))
            index = 2;
        else if (Family(kFamilyB, 8))
            index = (VersionAtLeast(g_strVcaVersion, "2.7.0") || m_devInfo.byDVRType == 115) ? 2 : 1;
    }
    return index;
}

// Returns TRUE once the channel is bound, even if reading the record failed; m_bReadOk keeps that
// result for the save. A null device changes nothing.
BOOL CGlobalSizeFilter::InitSizeFilterCfg(std::int32_t login, int channel, const CDeviceInfo* dev)
{
    if (!dev)
        return FALSE;
    BindPage(login, channel, dev);
    m_live.Bind(login, channel, dev->byDVRType);
    m_bReady = false;
    m_bInProgress = false;
    // The read fills these only from an active record with Mode 0, so boxes drawn for the previous
    // channel would otherwise remain.
    m_drawMax = m_drawMin = m_drawMaxSaved = m_drawMinSaved = VcaRect{};
    // Another channel: nothing of the previous one may be taken for what this device holds.
    m_saved = VcaSizeFilter{};
    GetGlobalSizeFilterInfo();
    return TRUE;
}

bool CGlobalSizeFilter::GetGlobalSizeFilterInfo()
{
    m_filter = VcaSizeFilter{};
    std::uint32_t got = 0;
    m_bReadOk = ZOLT_GetDVRConfig(m_lLoginID, ZOLT_GET_VCA_SIZEFILTER, m_nChannel, &m_filter, sizeof m_filter, &got);
    if (!m_bReadOk) {
        // A failed call may have left part of a record behind, so the working copy is cleared
        // again.
        m_filter = VcaSizeFilter{};
        AfxMessageBox(RsText(2190));
    } else {
        // Copied before the rectangles of an inactive record are cleared below, so m_saved keeps
        // exactly what the device returned.
        m_saved = m_filter;
        m_nModeIndex = ModeIndexOfRecord();
        if (!m_filter.Active) {
            m_filter.MaxRect = m_filter.MinRect = VcaRect{};
        } else if (m_filter.Mode == 0) {
            m_drawMax = m_drawMaxSaved = m_filter.MaxRect;
            m_drawMin = m_drawMinSaved = m_filter.MinRect;
        }
    }
    UpdateControlStates();
    UpdateModeControls();
    ValuesToControls();
    // Has to come after ValuesToControls, which writes the raw fractions into the same four
    // fields.
    if (PixelOn())
        ShowPixelSizes();
    return m_bReadOk;
}

void CGlobalSizeFilter::ValuesToControls()
{
    m_bFilling = true;
    // An index beyond the offered list, such as 2 at level 1, leaves the selection as it is.
    if (m_nModeIndex < m_pMode->count())
        m_pMode->setCurrentIndex(m_nModeIndex);
    const float v[4] = {m_filter.MaxRect.fWidth, m_filter.MaxRect.fHeight, m_filter.MinRect.fWidth, m_filter.MinRect.fHeight};
    for (int i = 0; i < 4; ++i)
        m_pSize[i]->setText(QString::number(double(v[i]), 'g', 6));
    m_bFilling = false;
}

// Takes over the list index in every mode but the sizes only in Mode 1. With drawn boxes the
// fields show pixels, and reading them back would put pixel counts where fractions belong.
void CGlobalSizeFilter::ControlsToValues()
{
    m_nModeIndex = m_pMode->currentIndex();
    if (m_filter.Mode != 1)
        return;
    float* v[4] = {&m_filter.MaxRect.fWidth, &m_filter.MaxRect.fHeight, &m_filter.MinRect.fWidth, &m_filter.MinRect.fHeight};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const float f = m_pSize[i]->text().toFloat(&ok);
        // Text that is not a number keeps the previous value.
        if (ok)
            *v[i] = f;
    }
}

// Shows the fractions multiplied by the size of the video widget; m_filter itself stays in
// fractions.
void CGlobalSizeFilter::ShowPixelSizes()
{
    m_bFilling = true;
    m_pSize[0]->setText(QString::asprintf("%0.2f", std::fabs(m_filter.MaxRect.fWidth * kVideoW)));
    m_pSize[1]->setText(QString::asprintf("%0.2f", std::fabs(m_filter.MaxRect.fHeight * kVideoH)));
    m_pSize[2]->setText(QString::asprintf("%0.2f", std::fabs(m_filter.MinRect.fWidth * kVideoW)));
    m_pSize[3]->setText(QString::asprintf("%0.2f", std::fabs(m_filter.MinRect.fHeight * kVideoH)));
    m_bFilling = false;
}

// Sets the controls from the record and the state of the live view, and is also the view's own
// callback, so it can run whenever playback changes.
void CGlobalSizeFilter::UpdateControlStates()
{
    const bool actual = ActualOn();
    for (QLineEdit* e : m_pSize) {
        e->setEnabled(actual);
        e->setReadOnly(!actual);
    }
    const bool tools = PixelOn() && m_live.IsPlaying();
    m_pDrawMax->setEnabled(tools);
    m_pDrawMin->setEnabled(tools);
    m_pPlay->setEnabled(tools);
    // A paused view still counts as playing, so both tests are needed to pick the text: 578 while
    // it runs, 575 when paused or stopped.
    const bool showPause = m_live.IsPlaying() && !m_live.IsPaused();
    m_pPlay->setText(RsText(showPause ? 578 : 575));
    m_pPlay->setToolTip(m_pPlay->text());
}

void CGlobalSizeFilter::UpdateModeControls()
{
    const bool actual = m_filter.Mode == 1;
    m_pDrawMax->setEnabled(!actual);
    m_pDrawMin->setEnabled(!actual);
    m_pMaxLabel->setText(RsText(actual ? 2186 : 2378));
    m_pMinLabel->setText(RsText(actual ? 2187 : 2379));
    for (QLineEdit* e : m_pSize)
        e->setReadOnly(!actual);
}

void CGlobalSizeFilter::SetDrawTool(int tool)
{
    // The old button is released before the new one is pressed, so at most one of the two looks
    // active.
    if (m_nTool == TOOL_MAX)
        m_pDrawMax->setChecked(false);
    if (m_nTool == TOOL_MIN)
        m_pDrawMin->setChecked(false);
    m_nPrevTool = m_nTool;
    m_nTool = tool;
    if (tool == TOOL_MAX)
        m_pDrawMax->setChecked(true);
    if (tool == TOOL_MIN)
        m_pDrawMin->setChecked(true);
    // DrawOverlay colours the box of the current tool differently, so a tool change needs a
    // repaint.
    m_pVideo->update();
}

void CGlobalSizeFilter::OnCbnSelchangeFilterMode()
{
    // Runs while m_filter still has its old Mode, so typed sizes are read in the sense they were
    // entered in.
    ControlsToValues();
    const int i = m_nModeIndex;
    const bool off = i == 0, pixel = i == 1 && m_bPixelOffered, actual = !off && !pixel;
    // Recorded before the branches overwrite Active and Mode; they decide whether the old sizes
    // still apply.
    const bool wasOff = !m_filter.Active, wasPixel = PixelOn(), wasActual = ActualOn();
    if (off) {
        SetDrawTool(TOOL_NONE);
        m_bReady = false;
        m_pDrawMax->setEnabled(false);
        m_pDrawMin->setEnabled(false);
        if (wasOff)
            return;
        m_filter.MaxRect = m_filter.MinRect = VcaRect{};
        m_filter.Active = 0;
        m_filter.Mode = 1;
    } else if (pixel) {
        m_pDrawMax->setEnabled(true);
        m_pDrawMin->setEnabled(true);
        m_pMaxLabel->setText(RsText(2378));
        m_pMinLabel->setText(RsText(2379));
        for (QLineEdit* e : m_pSize)
            e->setReadOnly(true);
        if (wasPixel)
            return;
        // Typed sizes mean nothing as fractions: 2.5 would become two and a half picture widths.
        // They are dropped together with the drawn boxes.
        if (wasActual) {
            m_filter.MaxRect = m_filter.MinRect = VcaRect{};
            m_drawMax = m_drawMin = VcaRect{};
        }
        m_filter.Active = 1;
        m_filter.Mode = 0;
    } else {
        SetDrawTool(TOOL_NONE);
        m_bReady = false;
        m_pDrawMax->setEnabled(false);
        m_pDrawMin->setEnabled(false);
        m_pMaxLabel->setText(RsText(2186));
        m_pMinLabel->setText(RsText(2187));
        for (QLineEdit* e : m_pSize)
            e->setReadOnly(false);
        if (wasActual && m_bModeAccepted)
            return;
        // The reverse case: fractions of the picture must not stay behind as typed sizes.
        if (wasOff || wasPixel)
            m_filter.MaxRect = m_filter.MinRect = VcaRect{};
        m_filter.Active = 1;
        m_filter.Mode = 1;
    }
    // Shows the sizes cleared above before a message box or the live view can hold up the rest.
    ValuesToControls();
    if (off) {
        m_live.Stop();
    } else {
        // Typed sizes need calibration enabled on the device. Without it the operator is told and
        // both record and list fall back to off.
        if (actual && !IsCalibrationEnabled()) {
            AfxMessageBox(RsText(2380));
            m_filter.Active = 0;
            m_nModeIndex = 0;
            ValuesToControls();
            m_bModeAccepted = false;
            for (QLineEdit* e : m_pSize)
                e->setEnabled(false);
            return;
        }
        m_bModeAccepted = true;
        // The play handler toggles, so it is called only when the view is stopped or paused; a
        // running one would be paused.
        if (!m_live.IsPlaying() || m_live.IsPaused())
            OnBnClickedBtnPlay();
    }
    UpdateControlStates();
    UpdateModeControls();
    if (PixelOn())
        ShowPixelSizes();
    m_pSize[0]->setFocus();
    m_pSize[0]->selectAll();
}

bool CGlobalSizeFilter::IsCalibrationEnabled()
{
    VcaCalibration c{};
    std::uint32_t got = 0;
    // A failed read counts as not enabled, so typed sizes are refused then too.
    if (!ZOLT_GetDVRConfig(m_lLoginID, ZOLT_GET_VCA_CALIBRATION, m_nChannel, &c, sizeof c, &got))
        return false;
    return c.byEnable != 0;
}

// Cleans and stores a typed size. Each correction calls setText, which re-enters this handler
// before returning; the innermost call, with a clean text, stores the value. Typing "123456" is
// cut to "12345", which the nested call then limits to 50.
void CGlobalSizeFilter::OnSizeEdited(QLineEdit* edit)
{
    if (m_bFilling || m_filter.Mode != 1)
        return;
    QString t = edit->text();
    if (t.size() > 5) {
        edit->setText(t.left(5));
        return;
    }
    const int at = FilterNumericText(t);
    if (at >= 0) {
        edit->setText(t); // the next change comes at once until the text is clean
        edit->setCursorPosition(std::max(at, 1));
        return;
    }
    // Stores all four fields; the limit below then corrects just the edited one.
    ControlsToValues();
    if (t.toFloat() > 50.f) {
        float* v[4] = {&m_filter.MaxRect.fWidth, &m_filter.MaxRect.fHeight, &m_filter.MinRect.fWidth, &m_filter.MinRect.fHeight};
        for (int i = 0; i < 4; ++i)
            if (m_pSize[i] == edit)
                *v[i] = 50.f;
        // Filling sets m_bFilling, so writing back "50" does not re-enter the handler.
        ValuesToControls();
        edit->selectAll();
    }
}

// Refuses an active filter whose four sizes are all zero or whose smallest box exceeds the
// largest, and puts the cursor in the field to correct. An inactive filter passes whatever its
// sizes.
bool CGlobalSizeFilter::CheckSizeFilterValue()
{
    if (!m_filter.Active)
        return true;
    const VcaRect& mx = m_filter.MaxRect;
    const VcaRect& mn = m_filter.MinRect;
    auto refuse = [this](int edit, int text) {
        m_pSize[edit]->setFocus();
        m_pSize[edit]->selectAll();
        AfxMessageBox(RsText(std::uint32_t(text)));
        return false;
    };
    if (mx.fHeight == 0 && mx.fWidth == 0 && mn.fHeight == 0 && mn.fWidth == 0)
        return refuse(0, 2192);
    // A largest side of 0 sets no limit: height 0 with a smallest height of 2 passes, while 1.5
    // with 2 is refused at field 3.
    if (mx.fHeight != 0 && mx.fHeight < mn.fHeight)
        return refuse(3, 2197);
    if (mx.fWidth != 0 && mx.fWidth < mn.fWidth)
        return refuse(2, 2198);
    return true;
}

// Returns TRUE when the device already holds the record or has accepted it, FALSE when the values
// were refused, the write failed or the record had never been read.
BOOL CGlobalSizeFilter::SaveGlobalSizeFilterInfo()
{
    ControlsToValues();
    if (!m_bReadOk) {
        // What the device holds was never read: saving would write the cleared record over it.
        // Read again; the operator then edits what the device has.
        if (GetGlobalSizeFilterInfo())
            AfxMessageBox(RsText(182));
        return FALSE;
    }
    // With drawn boxes the rectangles on the picture are what counts, not the numbers in the
    // fields.
    if (PixelOn()) {
        m_filter.MaxRect = m_drawMax;
        m_filter.MinRect = m_drawMin;
    }
    // The whole record is compared byte by byte; an unchanged one is neither checked nor sent.
    if (std::memcmp(&m_filter, &m_saved, sizeof m_filter) != 0) {
        if (!CheckSizeFilterValue())
            return FALSE;
        if (!ZOLT_SetDVRConfig(m_lLoginID, ZOLT_SET_VCA_SIZEFILTER, m_nChannel, &m_filter, sizeof m_filter)) {
            std::int32_t code = -1;
            OutputDebugTrace(QStringLiteral("size filter not written: %1").arg(QString::fromLocal8Bit(ZOLT_GetErrorMsg(&code))));
            // If the code stays at -1, the cast makes it 4294967295, which GetSdkErrorText answers
            // with text 182.
            AfxMessageBox(SdkErrorText(std::uint32_t(code)));
            return FALSE;
        }
        // Updated only after a successful write, so a failed one still counts as a difference and
        // can be tried again.
        m_saved = m_filter;
    }
    // The boxes now match the device, so ResumeGlobalSizeFilterInfo goes back to these.
    if (PixelOn()) {
        m_drawMaxSaved = m_drawMax;
        m_drawMinSaved = m_drawMin;
        ShowPixelSizes();
    }
    return TRUE;
}

// Drops unsaved edits using the copies in memory; the configuration is not read from the device
// again.
BOOL CGlobalSizeFilter::ResumeGlobalSizeFilterInfo()
{
    m_drawMax = m_drawMaxSaved;
    m_drawMin = m_drawMinSaved;
    m_filter = m_saved;
    m_nModeIndex = ModeIndexOfRecord();
    if (!m_filter.Active)
        StopRealPlay();
    else
        m_live.Start(); // a running view keeps running
    ValuesToControls();
    if (PixelOn())
        ShowPixelSizes();
    UpdateControlStates();
    return TRUE;
}

void CGlobalSizeFilter::ShowSizeFilterWnd(bool show)
{
    setVisible(show);
    if (show) {
        if (m_filter.Active) {
            // Stopped first so that the toggling play handler starts the view instead of pausing
            // one that is running.
            m_live.Stop();
            OnBnClickedBtnPlay();
        }
    } else {
        // Hiding the page also drops the draw tool and ends the stream.
        SetDrawTool(TOOL_NONE);
        m_live.Stop();
    }
    UpdateControlStates();
    ValuesToControls();
    if (PixelOn())
        ShowPixelSizes();
}

void CGlobalSizeFilter::StopRealPlay()
{
    SetDrawTool(TOOL_NONE);
    m_live.Stop();
}

// Turns typed sizes off and saves that. Returns 2 when they were not in use, 1 when switched off,
// and 0 when the operator declined or the save failed.
int CGlobalSizeFilter::DisableActualSizeFilter(bool ask)
{
    // The saved record counts too: the operator may have left the mode on the page while the
    // device still has it.
    const bool actual = ActualOn() || (m_saved.Active && m_saved.Mode == 1);
    if (!actual)
        return 2;
    if (ask && AfxMessageBox(RsText(2189), RS_MB_SKINNED | MB_OKCANCEL) != 1)
        return 0;
    m_filter.Active = 0;
    // With Mode 0 the save does not read the size fields back into the record.
    m_filter.Mode = 0;
    m_nModeIndex = 0;
    // The list must show index 0 before saving, because the save takes m_nModeIndex from it again.
    ValuesToControls();
    return SaveGlobalSizeFilterInfo() ? 1 : 0;
}

void CGlobalSizeFilter::EnableSelectButtons(bool enable)
{
    for (int id : {1417, 1538})
        if (auto* b = RsFindCtrl<QPushButton>(this, id))
            b->setEnabled(enable);
}

void CGlobalSizeFilter::OnBnClickedBtnPlay()
{
    m_live.PlayOrPause();
    // Once the picture runs, the draw tool is replaced, so a box can be drawn only after choosing
    // a tool again.
    if (m_live.IsPlaying() && !m_live.IsPaused())
        SetDrawTool(TOOL_PLAYING);
    ValuesToControls();
    if (PixelOn())
        ShowPixelSizes();
    UpdateControlStates();
}

// Draws a box with two presses: the first sets the upper left corner, moves stretch the box, the
// second press fixes it. Releases are ignored, so no button has to be held. Without a draw tool
// the mouse does nothing.
void CGlobalSizeFilter::OnVideoMouse(QEvent::Type type, QPoint pt)
{
    if (type == QEvent::MouseButtonRelease)
        return;
    // Positions outside the picture are pulled to its edge, which keeps the fractions between 0
    // and 1.
    const int px = std::clamp(pt.x(), 0, kVideoW), py = std::clamp(pt.y(), 0, kVideoH);
    VcaRect* box = m_nTool == TOOL_MAX ? &m_drawMax : m_nTool == TOOL_MIN ? &m_drawMin : nullptr;
    if (!box)
        return;
    // Stretches the box to the pointer: from 0.25, 0.25 to 0.75, 0.5 gives 0.5 by 0.25. A pointer
    // not both right of and below the first corner is refused and the last good size stays.
    auto follow = [&]() {
        const float w = float(px) / kVideoW - box->fX, h = float(py) / kVideoH - box->fY;
        if (!(w > 0) || !(h > 0))
            return false;
        box->fWidth = w;
        box->fHeight = h;
        // The working record follows each step, since ShowPixelSizes reads its numbers from there.
        m_filter.MaxRect = m_drawMax;
        m_filter.MinRect = m_drawMin;
        return true;
    };
    if (type == QEvent::MouseMove) {
        if (m_bInProgress && follow() && PixelOn())
            ShowPixelSizes();
        m_pVideo->update();
        return;
    }
    if (m_bReady) {
        *box = VcaRect{float(px) / kVideoW, float(py) / kVideoH, 0, 0};
        m_bReady = false;
        // A refused second press leaves this set, so the box goes on following the pointer.
        m_bInProgress = true;
    } else if (m_bInProgress && follow()) {
        m_bInProgress = false;
        // The same tool is armed again; the next press replaces this box with a new one.
        m_bReady = true;
    }
    if (PixelOn())
        ShowPixelSizes();
    m_pVideo->update();
}

// A click beside the picture finishes a box being drawn at its last size, by sending a press at
// its own far corner, and then puts the tool away. The tool goes last because OnVideoMouse chooses
// the box by it.
void CGlobalSizeFilter::OnOutsideClick()
{
    if (m_bInProgress && (m_nTool == TOOL_MAX || m_nTool == TOOL_MIN)) {
        const VcaRect& b = m_nTool == TOOL_MAX ? m_drawMax : m_drawMin;
        OnVideoMouse(QEvent::MouseButtonPress, QPoint(vpic::PixelOf((b.fX + b.fWidth) * kVideoW), vpic::PixelOf((b.fY + b.fHeight) * kVideoH)));
    }
    SetDrawTool(TOOL_NONE);
}

void CGlobalSizeFilter::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnOutsideClick();
    CChanPage::mousePressEvent(e);
}

void CGlobalSizeFilter::keyPressEvent(QKeyEvent* e)
{
    // These keys stop here and do not reach the base class.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape)
        return;
    CChanPage::keyPressEvent(e);
}

// Paints both boxes over the live picture, converting fractions to pixels of the video widget.
// Nothing is drawn unless the drawn-box mode is on.
void CGlobalSizeFilter::DrawOverlay(QPainter& p)
{
    if (!PixelOn())
        return;
    p.save();
    auto draw = [&](const VcaRect& r, bool current) {
        // A box just begun has no size yet and appears with the first accepted move.
        if (r.fWidth == 0 || r.fHeight == 0)
            return;
        const int x = vpic::PixelOf(r.fX * kVideoW), y = vpic::PixelOf(r.fY * kVideoH);
        // Green marks the box of the current tool, yellow the other.
        p.setPen(QPen(current ? QColor(0, 0xBD, 0) : QColor(0xFF, 0xFF, 0), 1));
        p.drawRect(QRect(QPoint(x, y), QPoint(x + vpic::PixelOf(r.fWidth * kVideoW), y + vpic::PixelOf(r.fHeight * kVideoH))));
    };
    draw(m_drawMax, m_nTool == TOOL_MAX);
    draw(m_drawMin, m_nTool == TOOL_MIN);
    p.restore();
}
