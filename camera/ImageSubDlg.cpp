/*
 * Builds the image settings sub-pages and carries values between the shared camera record
 * g_struVideoParam and their controls. Create drives each page through a fixed sequence: the
 * controls are built, the capability flags read, lists and ranges filled from g_struAbilitySet,
 * and the record's values loaded last. Both globals must therefore be filled before Create is
 * called. Edits stay in the controls until StoreParam, or SaveParam on the exposure page, copies
 * them into the record; nothing here sends them to the camera.
 */
#include "ImageSubDlg.h"
#include "CamRes.h"
#include "CameraOper.h"
#include <algorithm>

namespace {

constexpr int kLabelX = 20, kCtrlX = 150, kCtrlW = 200, kRowH = 40, kTop = 20;

// Rows are 40 pixels apart, starting at 20: row 2 lies at y = 20 + 2 * 40 = 100, for a label and
// its control alike.
QRect LabelRect(int row) { return QRect(kLabelX, kTop + row * kRowH, 128, 24); }
QRect CtrlRect(int row) { return QRect(kCtrlX, kTop + row * kRowH, kCtrlW, 24); }

// In these lists the number is the value kept in the record byte and the text is what the box
// shows, so the numbers must not be renumbered to match positions.
const CItemList kWbModes = {{1, "自动白平衡1"}, {2, "自动白平衡2"}, {3, "自动控制"}};
const CItemList kIrisModes = {{0, "自动光圈"}, {1, "手动光圈"}};
const CItemList kWdrModes = {{0, "不启用"}, {1, "启用"}, {2, "自动"}};
const CItemList kDayNightModes = {{0, "白天"}, {1, "夜晚"}, {2, "自动"}};
const CItemList kDnrModes = {{0, "关闭"}, {1, "普通模式"}, {2, "专家模式"}};

// Exposure time items: list value -> text and microseconds.
struct ExposureItem {
    // UTF-8 text, converted with fromUtf8 when the item is added.
    const char* text;
    // Becomes the item's data and is compared with dwExposureTime on loading. It must stay unique
    // and non-zero, as 0 marks the custom entry.
    int us;
};
// The position in this table is the value the camera lists: a listed 4 means "40000 us".
// Reordering the entries would change what the camera's numbers mean.
const ExposureItem kExposureItems[15] = {
    {"40000*8 us", 320000}, {"40000*5 us", 200000}, {"40000*4 us", 160000}, {"40000*2 us", 80000},
    {"40000 us", 40000},    {"20000 us", 20000},    {"10000 us", 10000},    {"4000 us", 4000},
    {"2000 us", 2000},      {"1333 us", 1333},      {"1000 us", 1000},      {"500 us", 500},
    {"250 us", 250},        {"100 us", 100},        {"10 us", 10},
};

// The field's present value is handed over as the fallback, so a box without a selection leaves
// the record as it was.
void StoreCombo(const QComboBox* combo, std::uint8_t& field)
{
    field = std::uint8_t(SelectedData(combo, field));
}

// The cast to one byte loses nothing as long as the slider's range came from SetByteRange.
void StoreSlider(const QSlider* s, std::uint8_t& field)
{
    field = std::uint8_t(s->value());
}

// Smallest and largest entry of a list; false for an empty list.
bool ListBounds(const CAbilityList& list, int& lo, int& hi)
{
    // minmax_element returns the end iterator for an empty list, which must not be dereferenced.
    // lo and hi keep their old values in that case.
    if (list.empty())
        return false;
    const auto [mn, mx] = std::minmax_element(list.begin(), list.end());
    lo = *mn;
    hi = *mx;
    return true;
}

} // namespace

// No controls are made here: BuildControls and its companions are pure virtual and cannot reach
// the derived page from this constructor. Create calls them later.
CImageSubDlg::CImageSubDlg(UINT nIDTemplate)
    : QWidget(nullptr)
    , m_nIDTemplate(nIDTemplate)
{
    setProperty("templateId", nIDTemplate);
}

// Runs once per page: a second call, or one without a parent, returns FALSE and changes nothing.
BOOL CImageSubDlg::Create(QWidget* parent)
{
    if (m_bCreated || !parent)
        return FALSE;
    setParent(parent);
    m_bCreated = true;
    BuildControls();
    // Connected after BuildControls, since findChildren sees only sliders that already exist, and
    // before the ranges and values are set, so those changes reach the tool tips too.
    for (QSlider* s : findChildren<QSlider*>())
        connect(s, &QSlider::valueChanged, this, [s](int v) { s->setToolTip(QString::number(v)); });
    // InitControls decides from these flags what to fill and enable, so they must be read first.
    m_dwFlags = GroupFlags();
    InitControls();
    // Comes after InitControls because a QSlider clamps setValue to its current range, and a box
    // can only select an item that has been added.
    LoadParam();
    return TRUE;
}

// Gives an empty string when the page has no slider with this id.
QString CImageSubDlg::ToolTipText(int id) const
{
    const QSlider* s = FindCtrl<QSlider>(this, id);
    return s ? QString::number(s->value()) : QString();
}

// labelOut is for pages that hide the label together with its slider; the others leave it null.
QSlider* CImageSubDlg::AddSliderRow(int sliderId, int labelId, const char* label, int row, QLabel** labelOut)
{
    QLabel* l = MakeLabel(this, QString::fromUtf8(label), LabelRect(row), labelId);
    if (labelOut)
        *labelOut = l;
    return MakeSlider(this, sliderId, CtrlRect(row));
}

QComboBox* CImageSubDlg::AddComboRow(int id, const char* label, int row)
{
    MakeLabel(this, QString::fromUtf8(label), LabelRect(row));
    return MakeCombo(this, id, CtrlRect(row));
}

void CImageSubDlg::SetByteRange(QSlider* s, int lo, int hi)
{
    // The record holds each of these values in one byte: a range beyond it is cut to 0..255 so
    // that no position is truncated when saved.
    lo = std::clamp(lo, 0, 255);
    hi = std::clamp(hi, 0, 255);
    // A reversed range collapses to its lower end: 50 to 20 becomes 50 to 50, while -10 to 300
    // becomes 0 to 255.
    s->setRange(lo, std::max(lo, hi));
}

// ---- White balance ----

void CWhiteBalanceDlg::BuildControls()
{
    m_pCmbMode = AddComboRow(IDC_CMB_WB_MODE, "白平衡模式:", 0);
    m_pSldR = AddSliderRow(IDC_SLD_WB_RGAIN, IDC_LBL_WB_RGAIN, "白平衡R增益:", 1, &m_pLblR);
    m_pSldB = AddSliderRow(IDC_SLD_WB_BGAIN, IDC_LBL_WB_BGAIN, "白平衡B增益:", 2, &m_pLblB);
}

void CWhiteBalanceDlg::InitControls()
{
    const CWhiteBalanceAbility& a = g_struAbilitySet.whiteBalance;
    if (m_dwFlags & WB_MODE)
        AddListedItems(m_pCmbMode, a.mode, kWbModes);
    if (m_dwFlags & WB_RGAIN)
        SetByteRange(m_pSldR, a.rGain.nMin, a.rGain.nMax);
    if (m_dwFlags & WB_BGAIN)
        SetByteRange(m_pSldB, a.bGain.nMin, a.bGain.nMax);
    m_pCmbMode->setEnabled(m_dwFlags & WB_MODE);
    m_pSldR->setEnabled(m_dwFlags & WB_RGAIN);
    m_pSldB->setEnabled(m_dwFlags & WB_BGAIN);
    // The R row also shows, disabled, when only the B gain is supported, so no empty row is left
    // above B.
    const bool showR = m_dwFlags & (WB_RGAIN | WB_BGAIN), showB = m_dwFlags & WB_BGAIN;
    m_pSldR->setVisible(showR);
    m_pLblR->setVisible(showR);
    m_pSldB->setVisible(showB);
    m_pLblB->setVisible(showB);
}

void CWhiteBalanceDlg::LoadParam()
{
    SelectByData(m_pCmbMode, g_struVideoParam.byWhiteBalanceMode);
    m_pSldR->setValue(g_struVideoParam.byWhiteBalanceRGain);
    m_pSldB->setValue(g_struVideoParam.byWhiteBalanceBGain);
}

// Writes only the record in memory, and takes the sliders' positions whether or not they are
// enabled.
void CWhiteBalanceDlg::StoreParam()
{
    StoreCombo(m_pCmbMode, g_struVideoParam.byWhiteBalanceMode);
    StoreSlider(m_pSldR, g_struVideoParam.byWhiteBalanceRGain);
    StoreSlider(m_pSldB, g_struVideoParam.byWhiteBalanceBGain);
}

// ---- Exposure ----

void CExposureDlg::BuildControls()
{
    m_pCmbTime = AddComboRow(IDC_CMB_EXPOSURE_TIME, "曝光时间:", 0);
    m_pEdtUser = new CIntegerEdit(this);
    SetCtrlId(m_pEdtUser, IDC_EDT_EXPOSURE_USER);
    m_pEdtUser->setGeometry(kCtrlX, kTop + kRowH, 100, 24);
    m_pLblRange = MakeLabel(this, QString(), QRect(kCtrlX + 106, kTop + kRowH, 160, 24), IDC_LBL_EXPOSURE_RANGE);
    m_pCmbIris = AddComboRow(IDC_CMB_IRIS, "光圈类型:", 2);
    // Choosing the custom entry or leaving it shows or hides the edit field and its range label.
    connect(m_pCmbTime, &QComboBox::currentIndexChanged, this, [this] { ShowUserCtrls(); });
    connect(m_pEdtUser, &QLineEdit::textChanged, this, [this] { OnEnChangeUserTime(); });
}

void CExposureDlg::InitControls()
{
    // The iris has a capability group of its own, separate from the exposure flags in m_dwFlags,
    // so either box can be usable without the other.
    m_dwIrisFlags = g_struAbilitySet.iris.dwFlags;
    const CExposureAbility& a = g_struAbilitySet.exposure;
    m_nMin = a.userSet.nMin;
    m_nMax = a.userSet.nMax;
    if (m_dwFlags & EXP_SET) {
        // The check keeps a number outside the 15 table entries from indexing past the table; such
        // values are skipped.
        for (int v : a.set)
            if (v >= 0 && v < 15)
                m_pCmbTime->addItem(QString::fromUtf8(kExposureItems[v].text), kExposureItems[v].us);
        // The custom entry must stay last and carry data 0: LoadParam falls back to the last item,
        // and ShowUserCtrls and SaveParam recognise it by the 0.
        m_pCmbTime->addItem(QStringLiteral("自定义"), 0);
    }
    if (m_dwIrisFlags)
        AddListedItems(m_pCmbIris, g_struAbilitySet.iris.mode, kIrisModes);
    m_pCmbTime->setEnabled(m_dwFlags & EXP_SET);
    m_pCmbIris->setEnabled(m_dwIrisFlags != 0);
}

void CExposureDlg::LoadParam()
{
    // Keeps the selection from triggering ShowUserCtrls halfway through loading; it is called once
    // at the end instead.
    const QSignalBlocker block(m_pCmbTime);
    const int i = FindItemByData(m_pCmbTime, g_struVideoParam.dwExposureTime);
    // A time that matches no item selects the custom entry: 3000 is not in the table, so it
    // appears in the edit field. With an empty box the index is -1 and nothing is selected.
    m_pCmbTime->setCurrentIndex(i >= 0 ? i : m_pCmbTime->count() - 1);
    m_nUserTime = g_struVideoParam.dwExposureTime;
    // The flag makes OnEnChangeUserTime ignore this text, so the camera's value is shown as read
    // even if it lies outside the range.
    m_bClamping = true;
    m_pEdtUser->setText(QString::number(m_nUserTime));
    m_bClamping = false;
    SelectByData(m_pCmbIris, g_struVideoParam.byIrisMode);
    m_pLblRange->setText(QStringLiteral("(%1 - %2) us").arg(m_nMin).arg(m_nMax));
    ShowUserCtrls();
}

void CExposureDlg::ShowUserCtrls()
{
    // The index test keeps an empty box from counting as custom.
    const bool user = m_pCmbTime->currentIndex() >= 0 && SelectedData(m_pCmbTime, -1) == 0;
    m_pEdtUser->setVisible(user);
    m_pLblRange->setVisible(user);
}

// Corrects typed text as it changes, but leaves a positive number below the minimum alone, since
// it may be the start of a longer one. With a range of 100 to 40000, 50000 turns into 40000 at
// once, while 5 stays and is raised to 100 by SaveParam.
void CExposureDlg::OnEnChangeUserTime()
{
    if (m_bClamping)
        return;
    // Empty or unreadable text leaves m_nUserTime at the last number that could be read.
    bool ok = false;
    const int v = m_pEdtUser->text().toInt(&ok);
    if (!ok)
        return;
    m_nUserTime = v;
    // Above the largest value the text becomes the largest at once; the replacement is made once
    // and is itself within the range, so it never calls for another.
    int c = v;
    if (v > m_nMax)
        c = m_nMax;
    else if (v < 0)
        c = m_nMin;
    // Holds the result at 0 or above even when the camera's minimum is negative.
    c = std::max(c, 0);
    if (c != v) {
        // setText emits textChanged before it returns, so the flag has to be up around it to stop
        // this handler from entering itself.
        m_bClamping = true;
        m_pEdtUser->setText(QString::number(c));
        m_bClamping = false;
        m_nUserTime = c;
    }
}

// Without a selected time the record keeps its exposure time; the iris is stored either way.
// Should the minimum exceed the maximum, the maximum wins.
void CExposureDlg::SaveParam()
{
    if (m_pCmbTime->currentIndex() >= 0) {
        if (SelectedData(m_pCmbTime, -1) == 0) {
            bool ok = false;
            const int typed = m_pEdtUser->text().toInt(&ok);
            if (ok)
                m_nUserTime = typed;
            // Within the camera's range, and never a negative time.
            int v = std::min(std::max(m_nUserTime, m_nMin), m_nMax);
            v = std::max(v, 0);
            m_bClamping = true;
            // Shows the user the value actually stored when the typed one was outside the range.
            m_pEdtUser->setText(QString::number(v));
            m_bClamping = false;
            m_nUserTime = v;
            g_struVideoParam.dwExposureTime = v;
        } else {
            g_struVideoParam.dwExposureTime = SelectedData(m_pCmbTime, g_struVideoParam.dwExposureTime);
        }
    }
    StoreCombo(m_pCmbIris, g_struVideoParam.byIrisMode);
}

// ---- WDR ----

void CWDRDlg::BuildControls()
{
    m_pCmbMode = AddComboRow(IDC_CMB_WDR_MODE, "宽动态模式:", 0);
    m_pSld[0] = AddSliderRow(IDC_SLD_WDR_LEVEL1, IDC_LBL_WDR_LEVEL1, "宽动态等级1:", 1, &m_pLbl[0]);
    m_pSld[1] = AddSliderRow(IDC_SLD_WDR_LEVEL2, IDC_LBL_WDR_LEVEL2, "宽动态等级2:", 2, &m_pLbl[1]);
    m_pSld[2] = AddSliderRow(IDC_SLD_WDR_CONTRAST, IDC_LBL_WDR_CONTRAST, "宽动态对比度:", 3, &m_pLbl[2]);
    connect(m_pCmbMode, &QComboBox::currentIndexChanged, this, [this] { ApplyModeCondition(); });
}

void CWDRDlg::InitControls()
{
    const CWdrAbility& a = g_struAbilitySet.wdr;
    if (m_dwFlags & WDR_ENABLED)
        AddListedItems(m_pCmbMode, a.enabled, kWdrModes);
    m_pCmbMode->setEnabled(m_dwFlags & WDR_ENABLED);
    const DWORD bits[3] = {WDR_LEVEL1, WDR_LEVEL2, WDR_CONTRAST};
    const CAbilityRange* ranges[3] = {&a.level1, &a.level2, &a.contrast};
    // A row shows when its own capability or that of a row below it is present, which avoids gaps.
    // With contrast alone, all three rows show and the two level sliders are disabled.
    const DWORD showWhen[3] = {WDR_LEVEL1 | WDR_LEVEL2 | WDR_CONTRAST, WDR_LEVEL2 | WDR_CONTRAST, WDR_CONTRAST};
    for (int i = 0; i < 3; ++i) {
        if (m_dwFlags & bits[i])
            SetByteRange(m_pSld[i], ranges[i]->nMin, ranges[i]->nMax);
        m_pSld[i]->setEnabled(m_dwFlags & bits[i]);
        const bool show = m_dwFlags & showWhen[i];
        m_pSld[i]->setVisible(show);
        m_pLbl[i]->setVisible(show);
    }
}

void CWDRDlg::LoadParam()
{
    {
        // Limits the blocking to the selection. ApplyModeCondition then runs once below, also when
        // the selection did not change and no signal would have come.
        const QSignalBlocker block(m_pCmbMode);
        SelectByData(m_pCmbMode, g_struVideoParam.byWDRMode);
    }
    m_pSld[0]->setValue(g_struVideoParam.byWDRLevel1);
    m_pSld[1]->setValue(g_struVideoParam.byWDRLevel2);
    m_pSld[2]->setValue(g_struVideoParam.byWDRContrast);
    ApplyModeCondition();
}

void CWDRDlg::ApplyModeCondition()
{
    // Mode 0 switches the sliders off, 1 and 2 switch them on. A box without a selection counts as
    // on, so that a camera offering no mode still has usable sliders.
    const bool on = m_pCmbMode->currentIndex() < 0 || SelectedData(m_pCmbMode, 1) != 0;
    const DWORD bits[3] = {WDR_LEVEL1, WDR_LEVEL2, WDR_CONTRAST};
    for (int i = 0; i < 3; ++i)
        if (m_dwFlags & bits[i])
            m_pSld[i]->setEnabled(on);
}

void CWDRDlg::StoreParam()
{
    StoreCombo(m_pCmbMode, g_struVideoParam.byWDRMode);
    StoreSlider(m_pSld[0], g_struVideoParam.byWDRLevel1);
    StoreSlider(m_pSld[1], g_struVideoParam.byWDRLevel2);
    StoreSlider(m_pSld[2], g_struVideoParam.byWDRContrast);
}

// ---- Day/night ----

void CDayNightFilterDlg::BuildControls()
{
    m_pCmbMode = AddComboRow(IDC_CMB_DAYNIGHT_MODE, "日夜模式:", 0);
    m_pSld[0] = AddSliderRow(IDC_SLD_DAY_TO_NIGHT, -1, "白天->夜晚:", 1);
    m_pSld[1] = AddSliderRow(IDC_SLD_NIGHT_TO_DAY, -1, "夜晚->白天:", 2);
    m_pSld[2] = AddSliderRow(IDC_SLD_FILTER_TIME, -1, "过滤时间:", 3);
}

void CDayNightFilterDlg::InitControls()
{
    const CDayNightAbility& a = g_struAbilitySet.dayNight;
    if (m_dwFlags & DN_TYPE)
        AddListedItems(m_pCmbMode, a.type, kDayNightModes);
    m_pCmbMode->setEnabled(m_dwFlags & DN_TYPE);
    // The schedule flag gates all three sliders: without it they keep their range and are
    // disabled, whatever the other flags say.
    const bool schedule = m_dwFlags & DN_SCHEDULE;
    // The two levels come as lists of values, not as ranges, so the slider spans smallest to
    // largest: 3, 1, 7 gives 1 to 7, including positions the camera did not list.
    int lo = 0, hi = 0;
    // A level list that is present but empty leaves its slider at the default range.
    if (schedule && (m_dwFlags & DN_DAYTONIGHT) && ListBounds(a.dayToNight, lo, hi))
        SetByteRange(m_pSld[0], lo, hi);
    if (schedule && (m_dwFlags & DN_NIGHTTODAY) && ListBounds(a.nightToDay, lo, hi))
        SetByteRange(m_pSld[1], lo, hi);
    if (schedule && (m_dwFlags & DN_DNTIME))
        SetByteRange(m_pSld[2], a.dayNightTime.nMin, a.dayNightTime.nMax);
    m_pSld[0]->setEnabled(schedule && (m_dwFlags & DN_DAYTONIGHT));
    m_pSld[1]->setEnabled(schedule && (m_dwFlags & DN_NIGHTTODAY));
    m_pSld[2]->setEnabled(schedule && (m_dwFlags & DN_DNTIME));
}

// Needs no signal blocking, as no control on this page depends on the selected mode.
void CDayNightFilterDlg::LoadParam()
{
    SelectByData(m_pCmbMode, g_struVideoParam.byDayNightMode);
    m_pSld[0]->setValue(g_struVideoParam.byDayToNightLevel);
    m_pSld[1]->setValue(g_struVideoParam.byNightToDayLevel);
    m_pSld[2]->setValue(g_struVideoParam.byDayNightFilterTime);
}

void CDayNightFilterDlg::StoreParam()
{
    StoreCombo(m_pCmbMode, g_struVideoParam.byDayNightMode);
    StoreSlider(m_pSld[0], g_struVideoParam.byDayToNightLevel);
    StoreSlider(m_pSld[1], g_struVideoParam.byNightToDayLevel);
    StoreSlider(m_pSld[2], g_struVideoParam.byDayNightFilterTime);
}

// ---- Noise reduction ----

void CNoiseReductionDlg::BuildControls()
{
    m_pCmbMode = AddComboRow(IDC_CMB_DNR_MODE, "数字降噪模式:", 0);
    m_pSld[0] = AddSliderRow(IDC_SLD_DNR_LEVEL, -1, "数字降噪等级:", 1);
    m_pSld[1] = AddSliderRow(IDC_SLD_DNR_SPECTRAL, -1, "时域数字降噪级别:", 2);
    m_pSld[2] = AddSliderRow(IDC_SLD_DNR_TEMPORAL, -1, "空域数字降噪级别:", 3);
    connect(m_pCmbMode, &QComboBox::currentIndexChanged, this, [this] { ApplyModeCondition(); });
}

void CNoiseReductionDlg::InitControls()
{
    const CNoiseReductionAbility& a = g_struAbilitySet.noiseReduction;
    if (m_dwFlags & DNR_ENABLE)
        AddListedItems(m_pCmbMode, a.enable, kDnrModes);
    m_pCmbMode->setEnabled(m_dwFlags & DNR_ENABLE);
    // The slider labelled temporal takes the spectral range, the one labelled spatial the temporal.
    const DWORD bits[3] = {DNR_LEVEL, DNR_SPECTRAL, DNR_TEMPORAL};
    // bits, ranges and m_pSld share one order; changing one alone would give a slider another
    // capability's range.
    const CAbilityRange* ranges[3] = {&a.level, &a.spectral, &a.temporal};
    for (int i = 0; i < 3; ++i) {
        if (m_dwFlags & bits[i])
            SetByteRange(m_pSld[i], ranges[i]->nMin, ranges[i]->nMax);
        m_pSld[i]->setEnabled(m_dwFlags & bits[i]);
    }
}

void CNoiseReductionDlg::LoadParam()
{
    {
        const QSignalBlocker block(m_pCmbMode);
        SelectByData(m_pCmbMode, g_struVideoParam.byDnrMode);
    }
    m_pSld[0]->setValue(g_struVideoParam.byDnrLevel);
    m_pSld[1]->setValue(g_struVideoParam.byDnrSpectralLevel);
    m_pSld[2]->setValue(g_struVideoParam.byDnrTemporalLevel);
    ApplyModeCondition();
}

// Normal mode (1) enables the single level and expert mode (2) the other two sliders. Off, or no
// selection (-1), enables none.
void CNoiseReductionDlg::ApplyModeCondition()
{
    const int mode = SelectedData(m_pCmbMode, -1);
    if (m_dwFlags & DNR_LEVEL)
        m_pSld[0]->setEnabled(mode == 1);
    if (m_dwFlags & DNR_SPECTRAL)
        m_pSld[1]->setEnabled(mode == 2);
    if (m_dwFlags & DNR_TEMPORAL)
        m_pSld[2]->setEnabled(mode == 2);
}

// Positions are stored in any mode, so the expert levels are kept when the user switches to normal
// or off.
void CNoiseReductionDlg::StoreParam()
{
    StoreCombo(m_pCmbMode, g_struVideoParam.byDnrMode);
    StoreSlider(m_pSld[0], g_struVideoParam.byDnrLevel);
    StoreSlider(m_pSld[1], g_struVideoParam.byDnrSpectralLevel);
    StoreSlider(m_pSld[2], g_struVideoParam.byDnrTemporalLevel);
}
