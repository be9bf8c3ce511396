/*
 * Builds the channel window, gives its ten pages the login, channel and device, and passes the
 * button actions on to the page on show. CreateWnd has to run first, because it makes the buttons
 * and pages that SetChanCfg then fills. SetChanCfg reads the channel's analytics facts into shared
 * globals, initialises the pages that suit the device, lays out the page buttons and shows the
 * current page. A button click changes m_nCurPage and goes through ShowCurPage, which may refuse
 * the change or divert it to another page. Save and Resume act on m_nCurPage, so that number has
 * to match what is visible.
 */
#include "IChanCfgDlg.h"
#include "Buttons.h"
#include "ErrorText.h"
#include "Predicates.h"
#include "RsDevCalls.h"
#include "RsSkin.h"

#include <QPainter>
#include <cstring>

CPageButton::CPageButton(QWidget* parent)
    : QPushButton(parent)
{
    setFlat(true);
    // Clicking a page button leaves the keyboard focus where it was, for example in an edit field
    // of the page.
    setFocusPolicy(Qt::NoFocus);
}

void CPageButton::SetBitmap(int id)
{
    m_nBitmap = id;
    update();
}

void CPageButton::paintEvent(QPaintEvent*)
{
    // The base class paint is not called, so bitmap, caption and disabled look all come from here.
    // Bitmap 1008 gets dark bold text; with 1007 the text is white when enabled and grey when
    // disabled.
    QPainter p(this);
    p.drawPixmap(rect(), RsBitmap(m_nBitmap));
    p.setPen(m_nBitmap == 1008 ? QColor(30, 30, 30) : (isEnabled() ? QColor(255, 255, 255) : QColor(170, 170, 170)));
    QFont f = font();
    f.setPixelSize(12);
    f.setBold(m_nBitmap == 1008);
    p.setFont(f);
    p.drawText(rect(), Qt::AlignCenter, text());
}

// m_comPage keeps working with the rule page it is given here. The header declares m_rulePage
// before m_comPage, so it is already constructed at this point; swapping the declarations would
// pass on an object not yet built.
CIChanCfgDlg::CIChanCfgDlg()
    : m_comPage(&m_rulePage)
{
    // Both globals start at -1 until InitDlgAfterWndCreated fills them from the channel's control
    // block.
    g_nVcaType = -1;
    g_nVcaMode = -1;
    hide();
}

CIChanCfgDlg::~CIChanCfgDlg()
{
    // The pages are members: take them out of the child list before QWidget deletes children.
    for (CChanPage* p : {static_cast<CChanPage*>(&m_streamPage), static_cast<CChanPage*>(&m_rulePage),
                         static_cast<CChanPage*>(&m_comPage), static_cast<CChanPage*>(&m_keyPage),
                         static_cast<CChanPage*>(&m_trackoraPage), static_cast<CChanPage*>(&m_lfPage),
                         static_cast<CChanPage*>(&m_trackPage), static_cast<CChanPage*>(&m_calibPage),
                         static_cast<CChanPage*>(&m_sizeFilterPage), static_cast<CChanPage*>(&m_scenePage)})
        p->setParent(nullptr);
}

// Maps the 1-based page number used by m_nCurPage and kPageButtons to the member page. The numbers
// do not follow the declaration order: page 2 is m_comPage and page 3 is m_rulePage. Numbers
// outside 1 to 10 give null.
CChanPage* CIChanCfgDlg::Page(int page) const
{
    auto* self = const_cast<CIChanCfgDlg*>(this);
    switch (page) {
    case 1: return &self->m_streamPage;
    case 2: return &self->m_comPage;
    case 3: return &self->m_rulePage;
    case 4: return &self->m_lfPage;
    case 5: return &self->m_keyPage;
    case 6: return &self->m_trackoraPage;
    case 7: return &self->m_trackPage;
    case 8: return &self->m_calibPage;
    case 9: return &self->m_sizeFilterPage;
    case 10: return &self->m_scenePage;
    default: return nullptr;
    }
}

// Returns FALSE without building anything when the info or its parent is missing. The window stays
// hidden on success, so the caller has to show it.
BOOL CIChanCfgDlg::CreateWnd(const CCreateWndInfo* info)
{
    if (!info || !info->hParent)
        return FALSE;
    // Kept before OnInitDialog runs, because CreatePages copies it as the template for each page's
    // own creation info.
    m_wndInfo = *info;
    m_brBkgnd = RsColor(info->lbBrush[0].lbColor);
    const int w = info->rcArea.right - info->rcArea.left, h = info->rcArea.bottom - info->rcArea.top;
    m_nHeight = 690;
    // Centres a 728 x 690 block in the area. An area of 800 x 700 gives m_x0 = 36 and m_y0 = 5; a
    // smaller area gives negative offsets, so the block is cut on both sides. Every button and
    // page position is counted from this corner.
    m_x0 = (w - 728) / 2;
    m_y0 = (h - 690) / 2;
    setParent(info->hParent);
    RsSetCtrlId(this, IDD);
    setGeometry(info->rcArea.left, info->rcArea.top, w, h);
    OnInitDialog();
    hide();
    return TRUE;
}

void CIChanCfgDlg::OnInitDialog()
{
    for (int i = 0; i < 10; ++i) {
        auto* b = new CPageButton(this);
        RsSetCtrlId(b, kPageButtons[i]);
        m_pageButtons[i] = b;
        // The index is captured by value, so each button keeps its own page number: button 0 opens
        // page 1 and button 9 opens page 10.
        connect(b, &QPushButton::clicked, this, [this, i] { OnPageButton(i + 1); });
    }
    m_pSave = new CXPButton(this);
    RsSetCtrlId(m_pSave, IDC_SAVE);
    m_pResume = new CXPButton(this);
    RsSetCtrlId(m_pResume, IDC_RESUME);
    m_pRestart = new CXPButton(this);
    RsSetCtrlId(m_pRestart, IDC_RESTART);
    // The captions have to be set before PlaceButtons, which measures the restart button's text to
    // find its width.
    m_pSave->setText(RsText(173));
    m_pResume->setText(RsText(1065));
    m_pRestart->setText(RsText(1784));
    connect(m_pSave, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(m_pResume, &QPushButton::clicked, this, [this] { OnResume(); });
    connect(m_pRestart, &QPushButton::clicked, this, [this] { OnRestartLib(); });
    CreatePages();
    PlaceButtons();
}

// The pages share one rectangle, since ShowCurPage shows one at a time. It starts 35 pixels down,
// just under the 34-pixel page buttons, and ends at 655, where the bottom buttons begin. The
// coordinates are relative to this window because it becomes the parent.
void CIChanCfgDlg::CreatePages()
{
    CCreateWndInfo page = m_wndInfo;
    page.nReserved = 2;
    page.rcArea = RS_RECT{m_x0, m_y0 + 35, m_x0 + 720, m_y0 + 655};
    page.hParent = this;
    m_rulePage.CreateRuleWnd(&page);
    m_comPage.CreateComCfgWnd(&page);
    m_streamPage.CreateStreamWnd(&page);
    m_lfPage.CreateLFWnd(&page);
    m_keyPage.CreateKeyParamWnd(&page);
    m_trackoraPage.CreateTrackoraWnd(&page);
    m_trackPage.CreateTrackWnd(&page);
    m_calibPage.CreateCalibWnd(&page);
    m_sizeFilterPage.CreateSizeFilterWnd(&page);
    m_scenePage.CreateSceneWnd(&page);
}

// Finds a button by control id, relying on m_pageButtons having the same order as kPageButtons.
// Unknown ids give null, which the placing helpers check; callers that use the result directly
// must pass an id from that table.
QPushButton* CIChanCfgDlg::Btn(int id) const
{
    for (int i = 0; i < 10; ++i)
        if (kPageButtons[i] == id)
            return m_pageButtons[i];
    return nullptr;
}

// Slots are 90 pixels wide. With m_x0 = 36, slot 2 starts at x = 216, and the height is 690 / 20 =
// 34. Only the geometry changes here, not the visibility.
void CIChanCfgDlg::PutAtSlot(int id, int slot)
{
    if (QPushButton* b = Btn(id))
        b->setGeometry(m_x0 + 90 * slot, m_y0, 90, m_nHeight / 20);
}

// The slot is used up even if no button has this id, so the order of the PutNext calls alone
// decides the order on screen.
void CIChanCfgDlg::PutNext(int id, int& count)
{
    PutAtSlot(id, count);
    if (QPushButton* b = Btn(id)) {
        b->show();
        b->update();
    }
    ++count;
}

void CIChanCfgDlg::HideBtn(int id)
{
    if (QPushButton* b = Btn(id))
        b->hide();
}

// Gives the buttons starting positions and captions. Some share a slot, such as 1768, 1126 and
// 1461 in slot 0, because LayoutPageButtons later moves the ones the device offers and hides
// others.
void CIChanCfgDlg::PlaceButtons()
{
    for (int id : {1768, 1126, 1461})
        PutAtSlot(id, 0);
    PutAtSlot(1127, 1);
    PutAtSlot(1384, 2);
    PutAtSlot(1462, 2);
    PutAtSlot(1414, 3);
    PutAtSlot(1464, 4);
    PutAtSlot(1831, 5);
    PutAtSlot(1465, 6);
    // The restart button grows to the left where its caption needs more than 75 pixels.
    const int restartW = m_pRestart->WidthForText(75);
    // The right edge stays at m_x0 + 543, five pixels left of Save. A caption needing 100 pixels
    // therefore starts the button at m_x0 + 443.
    m_pRestart->setGeometry(m_x0 + 543 - restartW, m_y0 + 655, restartW, 20);
    m_pSave->setGeometry(m_x0 + 548, m_y0 + 655, 75, 20);
    m_pResume->setGeometry(m_x0 + 628, m_y0 + 655, 75, 20);
    // Captions are text ids in page order; 0 marks the last page, whose caption is a literal
    // instead of a text table entry.
    static const int captions[10] = {2515, 134, 139, 403, 1648, 1637, 1972, 2199, 2131, 0};
    for (int i = 0; i < 10; ++i) {
        m_pageButtons[i]->SetBitmap(1007);
        m_pageButtons[i]->setText(captions[i] ? RsText(captions[i]) : QStringLiteral("场景描述"));
    }
}

QList<int> CIChanCfgDlg::VisiblePageButtonIds() const
{
    QList<QPushButton*> shown;
    // isVisibleTo tests visibility relative to this window, so the result is right even while the
    // window itself is hidden.
    for (CPageButton* b : m_pageButtons)
        if (b->isVisibleTo(const_cast<CIChanCfgDlg*>(this)))
            shown.append(b);
    // The array is in page order, which may differ from the order on screen, so the buttons are
    // sorted by their x position.
    std::sort(shown.begin(), shown.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    QList<int> ids;
    for (QPushButton* b : shown)
        ids.append(RsGetCtrlId(b));
    return ids;
}

int CIChanCfgDlg::GetExpectVcaType()
{
    return ExpectVcaType();
}

std::size_t CIChanCfgDlg::charlen_s(const char* p, std::size_t len)
{
    // The leading :: selects the global function; without it the member would call itself.
    return ::charlen_s(p, len);
}

void CIChanCfgDlg::chartostr_s(QString& result, const char* p, std::size_t len)
{
    ::chartostr_s(result, p, len);
}

static void ReadVcaVersion(std::int32_t login, int channel)
{
    VcaVersion ver{};
    // Cleared before the call, so a failed read cannot leave another channel's version in the
    // global.
    g_strVcaVersion.clear();
    if (rsdev::GetVCAVersion(login, channel, &ver)) {
        g_strVcaVersion = QString::asprintf("%d.%d.%d", ver.wMajor, ver.wMinor, ver.wRevision);
        // The device may give the year in full or as two digits. With month 3 and day 5, both 2014
        // and 14 end up as build20140305.
        if (ver.wYear > 99)
            g_strVcaBuild = QString::asprintf("build%.4d%.2d%.2d", ver.wYear, ver.byMonth, ver.byDay);
        else
            g_strVcaBuild = QString::asprintf("build20%.2d%.2d%.2d", ver.wYear, ver.byMonth, ver.byDay);
    }
}

void RsReadVcaVersion(std::int32_t login, int channel)
{
    ReadVcaVersion(login, channel);
}

// Reads the device ability, then the control block, and switches analytics on for this channel if
// its entry is off or has another type than expected. The channel ability comes last, because the
// request carries the type and mode found in the entry.
void CIChanCfgDlg::InitDlgAfterWndCreated()
{
    // Cleared first, so flags from a previously selected device or channel do not survive a failed
    // read.
    std::memset(g_byChanVcaAbility, 0, sizeof g_byChanVcaAbility);
    std::memset(g_byVcaAbility, 0, sizeof g_byVcaAbility);
    rsdev::GetDeviceAbility(m_lLoginID, 256, nullptr, 0, g_byVcaAbility, sizeof g_byVcaAbility);

    std::uint8_t block[kVcaCtrlSize]{};
    std::uint32_t returned = 0;
    if (!ZOLT_GetDVRConfig(m_lLoginID, 165, m_nChannel, block, sizeof block, &returned)) {
        OutputDebugTrace(QStringLiteral("analytics control block of channel %1 not read (%2)")
                             .arg(m_nChannel)
                             .arg(ZOLT_GetLastError()));
        return;
    }
    std::uint8_t* e = VcaCtrlEntry(block, m_devInfo, m_nChannel);
    if (!e)
        return;
    const int t = GetExpectVcaType();
    // Byte 0 of an entry is the on switch, byte 1 the analytics type and byte 3 the mode. The
    // block is written back only when the switch or the type differs from what is expected.
    if (e[0] != 1 || e[1] != t) {
        // Entries that already have a type are moved to the expected one, while those with type 0
        // stay untouched. Entry k starts at 4 + 8 * k, so k = 2 is at byte 20. This runs before
        // the channel's own entry is set, so a 9 written there is not overwritten.
        for (int k = 0; k < kVcaCtrlEntries; ++k) {
            std::uint8_t* other = block + 4 + 8 * k;
            if (other[1] != 0)
                other[1] = std::uint8_t(t);
        }
        e[0] = 1;
        e[1] = std::uint8_t(g_byVcaAbility[13] ? 9 : t);
        e[2] = 1;
        // The whole block is sent, including the other channels' entries, which is why it must
        // have been read successfully first. The version is read again only after a successful
        // write.
        if (ZOLT_SetDVRConfig(m_lLoginID, 164, m_nChannel, block, sizeof block))
            ReadVcaVersion(m_lLoginID, m_nChannel);
    }
    g_nVcaMode = e[3];
    g_nVcaType = e[1];
    const std::uint8_t in[4] = {std::uint8_t(g_nVcaType), std::uint8_t(g_nVcaMode), 0, 0};
    if (!rsdev::GetDeviceAbility(m_lLoginID, 272, in, sizeof in, g_byChanVcaAbility, sizeof g_byChanVcaAbility))
        OutputDebugTrace(QStringLiteral("channel analytics ability not read (%1)").arg(rsdev::LastError()));
}

// Binds the window to a channel and returns FALSE at the first required step that fails. In that
// case the pages before it are already initialised, but the buttons have not been laid out for the
// new device.
BOOL CIChanCfgDlg::SetChanCfg(std::int32_t login, int channel, const CDeviceInfo* dev)
{
    m_lLoginID = login;
    m_nChannel = channel;
    if (!dev)
        return FALSE;
    m_devInfo = *dev;
    const std::uint32_t type = dev->byDVRType;
    // Only a channel of the device has an entry in the control block.
    if (VcaCtrlIndex(m_devInfo, channel) < 0)
        return FALSE;
    // Has to come before the page setup, because the checks below use the globals it fills, such
    // as g_nVcaMode and g_byVcaAbility.
    if (type != 36)
        InitDlgAfterWndCreated();
    EnableRuleBtn(TRUE);
    m_comPage.HideListEditors();
    // The rule page goes first because the stream, size filter and calibration pages are handed
    // stream source settings held by it. Type 110 has no rule page setup.
    if (type != 110 && !m_rulePage.InitRuleCfg(login, channel, &m_devInfo))
        return FALSE;
    // When only the rule tab is wanted, or for type 36, the other pages are left unbound, apart
    // from the scene page further down.
    if (!g_bShowRuleTab && type != 36) {
        if (IsStreamSourceDevice(type)) {
            m_streamPage.LayoutStreamCtrls();
            m_streamPage.InitStreamCfg(login, channel, &m_devInfo, m_rulePage.StreamSrcCfg());
        }
        if (!IsPeopleCountDevice(type) && !m_comPage.InitComCfg(login, channel, &m_devInfo))
            return FALSE;
        if (!m_keyPage.InitKeyParamCfg(login, channel, &m_devInfo))
            return FALSE;
        if (IsLFTrackDevice(type) && !m_lfPage.SetLFChanInfo(login, channel, &m_devInfo))
            return FALSE;
        if (IsPeopleCountDevice(type) && !m_trackoraPage.InitTrackoraCfg(login, channel, &m_devInfo))
            return FALSE;
        if (IsSupportCalibration()) {
            if (g_nVcaMode != 2 && !m_sizeFilterPage.InitSizeFilterCfg(login, channel, &m_devInfo))
                return FALSE;
            // Both pages play the stream source as it was last read or saved, not the stream page's
            // unsaved edits; the calibration page has it before it is bound.
            m_sizeFilterPage.SetStreamSrcCfg(m_rulePage.SavedStreamSrcCfg());
            m_calibPage.SetStreamSrcCfg(m_rulePage.SavedStreamSrcCfg());
            if (!m_calibPage.InitCalibCfg(login, channel, &m_devInfo))
                return FALSE;
            for (int id : {1464, 1414, 1465})
                Btn(id)->setEnabled(true);
        } else if (IsAtmDevice(type) && g_nVcaMode != 2) {
            // ATM devices without calibration support still get the size filter page, unless the
            // analytics mode is 2. LayoutPageButtons repeats this condition for button 1465.
            if (!m_sizeFilterPage.InitSizeFilterCfg(login, channel, &m_devInfo))
                return FALSE;
        }
        if (IsPtzDomeDevice(type)) {
            Btn(1127)->setText(RsText(1994));
            if (!m_trackPage.InitTrackCfg(login, channel, &m_devInfo))
                return FALSE;
        } else {
            // The window is reused for different devices, so the ordinary caption must be put back
            // after a dome has replaced it.
            Btn(1127)->setText(RsText(139));
        }
    }
    if (g_byVcaAbility[9] && IsAtmPanelChannel() && VersionAtLeast(g_strVcaVersion, "2.3.1")) {
        if (!m_scenePage.InitSceneCfg(login, channel, &m_devInfo))
            return FALSE;
    }
    // The layout may change m_nCurPage to a page this device offers, so it has to run before the
    // page is shown.
    LayoutPageButtons();
    ShowCurPage();
    const bool hideRestart = type == 177 || type == 110 || type == 36 || g_byVcaAbility[13];
    m_pRestart->setVisible(!hideRestart);
    return TRUE;
}

// Chooses the page buttons by device type and packs them from the left through one running count.
// For type 111 with calibration but no scene page, the order is 1768, 1126, 1127, 1464, 1465, 1414
// in slots 0 to 5. The branches also move m_nCurPage away from pages the device does not offer.
// The order of the type tests matters, as the first match wins.
void CIChanCfgDlg::LayoutPageButtons()
{
    const std::uint32_t type = m_devInfo.byDVRType;
    int count = 0;
    // Offers the scene page on the same three conditions under which SetChanCfg initialises it.
    // Otherwise a window left on page 10 falls back to page 2.
    auto sceneButton = [&] {
        if (g_byVcaAbility[9] && IsAtmPanelChannel() && VersionAtLeast(g_strVcaVersion, "2.3.1")) {
            PutNext(1831, count);
        } else {
            HideBtn(1831);
            if (m_nCurPage == 10)
                m_nCurPage = 2;
        }
    };
    // With calibration support both buttons 1464 and 1465 appear. With atmFallback set, an ATM
    // device lacking that support gets 1465 alone, unless the mode is 2.
    auto calibButtons = [&](bool atmFallback) {
        if (IsSupportCalibration()) {
            PutNext(1464, count);
            PutNext(1465, count);
        } else if (atmFallback && IsAtmDevice(type) && g_nVcaMode != 2) {
            HideBtn(1464);
            PutNext(1465, count);
        } else {
            HideBtn(1464);
            HideBtn(1465);
        }
    };
    if (g_bShowRuleTab) {
        m_nCurPage = 3;
        PutAtSlot(1126, 0);
        HideBtn(1768);
    }
    static const std::uint32_t kBehaviour[] = {30, 60, 61, 63, 64, 66, 67, 69, 93, 94, 111, 115, 124, 171, 172, 177, 178};
    const bool behaviour = std::find(std::begin(kBehaviour), std::end(kBehaviour), type) != std::end(kBehaviour);
    // A type 69 device with ability byte 13 set skips every branch of the chain and is handled by
    // the separate block after it.
    bool faceType69 = type == 69 && g_byVcaAbility[13];
    if (behaviour && !faceType69) {
        const bool streamButton = type == 111 || type == 115 || type == 177 || type == 178 || (type == 124 && !g_bStreamDevSet);
        if (streamButton) {
            PutNext(1768, count);
            PutNext(1126, count);
        } else {
            HideBtn(1768);
            PutNext(1126, count);
            if (m_nCurPage == 1)
                m_nCurPage = 2;
        }
        sceneButton();
        PutNext(1127, count);
        calibButtons(true);
        PutNext(1414, count);
        HideBtn(1384);
        HideBtn(1461);
        HideBtn(1462);
        if (m_nCurPage == 4 || m_nCurPage == 6 || m_nCurPage == 7 ||
            ((m_nCurPage == 8 || m_nCurPage == 9) && !IsSupportCalibration()))
            m_nCurPage = 2;
    } else if (!faceType69 && IsPtzDomeDevice(type)) {
        HideBtn(1768);
        PutNext(1126, count);
        PutNext(1462, count);
        sceneButton();
        PutNext(1127, count);
        calibButtons(false);
        PutNext(1414, count);
        HideBtn(1384);
        HideBtn(1461);
        // A dome keeps pages 2, 3, 5 and 7 from the previous channel; any other number opens page
        // 7.
        if (m_nCurPage != 7 && m_nCurPage != 5 && m_nCurPage != 2 && m_nCurPage != 3)
            m_nCurPage = 7;
    } else if (!faceType69 && (type == 62 || type == 65 || type == 68 || type == 175)) {
        HideBtn(1768);
        PutNext(1126, count);
        PutNext(1127, count);
        sceneButton();
        if (IsAtmPanelChannel()) {
            // sceneButton may already have placed this button. The test keeps it from taking a
            // second slot and leaving a gap.
            if (Btn(1831)->isHidden())
                PutNext(1831, count);
        } else {
            HideBtn(1831);
        }
        calibButtons(false);
        if (type == 62 || (g_dwVcaAbilityFlags & 0x200))
            PutNext(1384, count);
        else
            HideBtn(1384);
        PutNext(1414, count);
        HideBtn(1461);
        HideBtn(1462);
        if (m_nCurPage == 1 || m_nCurPage == 4 || m_nCurPage == 6 || m_nCurPage == 7 ||
            ((m_nCurPage == 8 || m_nCurPage == 9) && !IsSupportCalibration()))
            m_nCurPage = 2;
    } else if (!faceType69 && type == 110) {
        HideBtn(1768);
        PutNext(1461, count);
        PutNext(1414, count);
        for (int id : {1126, 1831, 1127, 1384, 1462, 1464, 1465})
            HideBtn(id);
        m_nCurPage = 6;
    } else if (!faceType69 && type == 36) {
        m_nCurPage = 3;
        HideBtn(1768);
        sceneButton();
        for (int id : {1414, 1126, 1464, 1465, 1461, 1384, 1462})
            HideBtn(id);
    } else if (!faceType69) {
        HideBtn(1768);
        PutNext(1126, count);
        sceneButton();
        PutNext(1127, count);
        calibButtons(false);
        PutNext(1414, count);
        HideBtn(1461);
        HideBtn(1384);
        HideBtn(1462);
        m_nCurPage = 2;
        if (g_bShowRuleTab) {
            m_nCurPage = 3;
            for (CPageButton* b : m_pageButtons)
                b->hide();
        }
        // Returns early because this branch has already dealt with g_bShowRuleTab itself.
        return;
    }
    if (faceType69) {
        m_nCurPage = 3;
        HideBtn(1768);
        PutNext(1127, count);
        for (int id : {1414, 1126, 1464, 1465, 1461, 1384, 1462})
            HideBtn(id);
    }
    if (g_bShowRuleTab)
        for (CPageButton* b : m_pageButtons)
            b->hide();
}

// Shows the page in m_nCurPage and hides the rest. The number may be corrected on the way, so
// callers should read it again afterwards.
void CIChanCfgDlg::ShowCurPage()
{
    const bool dome = IsPtzDomeDevice(m_devInfo.byDVRType);
    // Leaving the rule page of a dome first runs its position change handler. If that returns
    // false, the number goes back to 3 and nothing else is touched, so the rule page stays on
    // show.
    if (dome && m_nPrevPage == 3 && m_nCurPage != 3 && !m_rulePage.OnCbnSelchangePosition()) {
        m_nCurPage = 3;
        return;
    }
    m_streamPage.ShowPage(m_nCurPage == 1);
    m_calibPage.ShowCalibWnd(m_nCurPage == 8);
    m_comPage.ShowComCfgWnd(m_nCurPage == 2);
    if (m_nCurPage == 2)
        m_comPage.RefreshSceneDesc();
    if (dome && m_nCurPage == 3) {
        // A dome's rule page needs a filled position list and a saved track type; without either,
        // the track page opens instead. This is settled before the rule and track pages are shown
        // or hidden below, so they follow the corrected number.
        if (!m_rulePage.FillPositionCombo() || !m_trackPage.CheckTrackTypeSaved()) {
            m_nCurPage = 7;
        } else {
            m_rulePage.SetDomeMode(true);
            m_rulePage.GetVcaDrawModeCfg();
            m_rulePage.SetVcaDrawModeCfg();
            // The track page's live view is stopped before the rule page is shown.
            if (m_trackPage.IsRealPlaying())
                m_trackPage.StopRealPlay();
        }
    } else if (dome) {
        m_rulePage.SetDomeMode(false);
    }
    // Placed after the fallback above, so a diversion to page 7 starts the live view as well.
    if (m_nCurPage == 7 && !m_trackPage.IsRealPlaying())
        m_trackPage.StartRealPlay();
    if (m_nCurPage == 5) {
        m_keyPage.GetKeyParamCfg();
        m_keyPage.ShowCtrlsByVcaType();
    }
    m_rulePage.ShowRulePage(m_nCurPage == 3);
    m_lfPage.ShowPage(m_nCurPage == 4);
    m_keyPage.ShowPage(m_nCurPage == 5);
    m_trackoraPage.ShowPage(m_nCurPage == 6);
    m_trackPage.ShowPage(m_nCurPage == 7);
    m_sizeFilterPage.ShowSizeFilterWnd(m_nCurPage == 9);
    m_scenePage.ShowPage(m_nCurPage == 10);
    // Recorded only when the switch went through; the next call uses it to notice that the rule
    // page is being left.
    m_nPrevPage = m_nCurPage;
    for (int i = 0; i < 10; ++i)
        m_pageButtons[i]->SetBitmap(i + 1 == m_nCurPage ? 1008 : 1007);
}

void CIChanCfgDlg::OnPageButton(int page)
{
    // Done before the same-page test, so clicking the size filter button resets its select buttons
    // even while that page is open.
    if (page == 9)
        m_sizeFilterPage.EnableSelectButtons(false);
    if (page == m_nCurPage)
        return;
    m_nCurPage = page;
    ShowCurPage();
}

void CIChanCfgDlg::OnSave()
{
    const std::uint32_t type = m_devInfo.byDVRType;
    BOOL ok = FALSE;
    switch (m_nCurPage) {
    case 1:
        m_streamPage.SaveStreamCfg(m_lLoginID, m_nChannel, &m_rulePage);
        return;
    case 2:
        // The saves are chained with &&, so the first failure skips the later ones and no success
        // message appears. ATM devices have the analytics mode saved as an extra step, before the
        // rules.
        if (IsAtmDevice(type))
            ok = m_comPage.SaveVcaDrawMode() && m_comPage.SaveVcaMode() && m_rulePage.SaveRuleCfg();
        else
            ok = m_comPage.SaveVcaDrawMode() && m_rulePage.SaveRuleCfg();
        break;
    case 3: ok = m_rulePage.SaveRuleCfg(); break;
    case 4: ok = m_lfPage.SaveLFCfg(); break;
    case 5: ok = m_keyPage.SaveKeyParamCfg(); break;
    case 6: ok = m_trackoraPage.SaveCalibCfg(); break;
    case 7: ok = m_trackPage.SaveTrackCfg(); break;
    case 8:
        if (!IsSupportCalibration()) {
            AfxMessageBox(RsText(2200));
            return;
        }
        // The calibration page has two save routines; mode 2 uses the line one and every other
        // mode the indoor one.
        ok = m_calibPage.m_byCalibMode == 2 ? m_calibPage.SaveLineCalibCfg(0) : m_calibPage.SaveIndoorCalibCfg(0);
        break;
    case 9:
        // ATM devices are let through without calibration support, matching the fallback in
        // LayoutPageButtons.
        if (!IsSupportCalibration() && !IsAtmDevice(type)) {
            AfxMessageBox(RsText(2200));
            return;
        }
        ok = m_sizeFilterPage.SaveGlobalSizeFilterInfo();
        break;
    case 10: ok = m_scenePage.SaveSceneCfg(); break;
    default: break;
    }
    if (ok)
        AfxMessageBox(RsText(183));
}

void CIChanCfgDlg::OnResume()
{
    BOOL ok = TRUE;
    switch (m_nCurPage) {
    case 1: ok = m_streamPage.ResumeStreamCfg(m_lLoginID, m_nChannel, 0, &m_rulePage); break;
    // The rules are resumed first; if that fails, the draw mode is not resumed and no message is
    // shown.
    case 2: ok = m_rulePage.ResumeRuleCfg(1) && m_comPage.ResumeVcaDrawMode(); break;
    case 3: ok = m_rulePage.ResumeRuleCfg(1); break;
    case 4: ok = m_lfPage.ResumeLFCfg(); break;
    case 5: ok = m_keyPage.ResumeKeyParamCfg(); break;
    case 6: ok = m_trackoraPage.ResumeCalibCfg(); break;
    case 7: ok = m_trackPage.ResumeTrackCfg(1); break;
    case 8:
        if (IsSupportCalibration())
            m_calibPage.ResumeCalibCfg();
        break;
    case 9: m_sizeFilterPage.ResumeGlobalSizeFilterInfo(); break;
    case 10: m_scenePage.ResumeSceneCfg(); break;
    default: break;
    }
    if (ok)
        AfxMessageBox(RsText(2052));
}

void CIChanCfgDlg::OnRestartLib()
{
    if (rsdev::RestartLib(m_lLoginID, m_nChannel)) {
        AfxMessageBox(RsText(1783));
        return;
    }
    // Type 110 gets the "not supported" text for any failure, whatever the error code; other types
    // get it only for that code.
    if (rsdev::LastError() == ZOLT_ERR_NOSUPPORT || m_devInfo.byDVRType == 110)
        AfxMessageBox(RsText(1993));
    else
        AfxMessageBox(RsText(1782));
}

// Stops the pages that have a live view, whichever page is on show. The result is always TRUE.
BOOL CIChanCfgDlg::StopAllPreview()
{
    m_rulePage.StopRealPlay();
    m_rulePage.StopPreview();
    m_lfPage.StopLFRealPlay();
    m_trackPage.StopRealPlay();
    m_trackoraPage.StopRealPlay();
    m_calibPage.StopRealPlay();
    m_sizeFilterPage.StopRealPlay();
    return TRUE;
}

void CIChanCfgDlg::FlushPendingCfg()
{
    m_trackPage.SavePendingTrackCalib();
}

// Command 1486 shows the rule button and 1487 hides it; other commands leave it alone.
void CIChanCfgDlg::ShowRuleBtnByMode(int commandId)
{
    if (commandId == 1486)
        Btn(1127)->show();
    else if (commandId == 1487)
        Btn(1127)->hide();
}

void CIChanCfgDlg::EnableRuleBtn(BOOL enable)
{
    Btn(1127)->setEnabled(enable);
}

// Result 0 from the rule check ends here with FALSE. Otherwise the size filter is switched off,
// with a question to the user only when the result is 2. Its return values 1 (saved) and 2
// (nothing to do) both count as success, and 0 (cancelled or failed) as FALSE.
BOOL CIChanCfgDlg::ClearActualSizeFilter()
{
    const int r = m_rulePage.CheckActualSizeRules();
    if (r == 0)
        return FALSE;
    return m_sizeFilterPage.DisableActualSizeFilter(r == 2) != 0;
}

void CIChanCfgDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_brBkgnd);
}
