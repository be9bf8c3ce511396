/*
 * Edits the camera clock and three image settings through global records that SaveParam fills;
 * nothing is sent to the camera here. The ability set decides which combos get items, and the
 * camera family decides whether they are shown. InitControls fills the combos, LoadParam picks the
 * items for the record bytes, and SaveParam goes back from items to bytes. The three-entry tables
 * in these methods share the order anti-flicker, mirror, scene and must change together.
 */
#include "IPCOtherCfgDlg.h"
#include "AbilityXml.h"
#include "CamRes.h"
#include "CameraOper.h"
#include <QDateTime>

namespace {
const CItemList kAntiFlicker = {{0, "50HZ"}, {1, "60HZ"}};
const CItemList kMirror = {{0, "关闭"}, {1, "左右"}, {2, "上下"}, {3, "中心"}};
const CItemList kScene = {{0, "室外"}, {1, "室内"}};
} // namespace

CIPCOtherCfgDlg::CIPCOtherCfgDlg()
    : CChildTabDlg(IDD)
{
    // One reading of the clock gives both parts, so they cannot fall on two sides of midnight. The
    // milliseconds are dropped.
    const QDateTime now = QDateTime::currentDateTime();
    m_date = now.date();
    m_time = QTime(now.time().hour(), now.time().minute(), now.time().second());
}

CIPCOtherCfgDlg::~CIPCOtherCfgDlg() = default;

BOOL CIPCOtherCfgDlg::OnInitDialog()
{
    CChildTabDlg::OnInitDialog();
    // InitControls tests these flags, so they are taken first.
    m_dwImageModeFlags = g_struAbilitySet.imageMode.dwFlags;
    auto* grpTime = new QGroupBox(QStringLiteral("前端时间设置"), this);
    grpTime->setGeometry(DluX(10), DluY(7), DluX(301), DluY(52));
    m_pChkSetTime = new QCheckBox(QStringLiteral("设置前端时间"), this);
    SetCtrlId(m_pChkSetTime, IDC_CHK_SET_TIME);
    m_pChkSetTime->setGeometry(DluX(20), DluY(26), 120, 24);
    m_pDate = new QDateEdit(this);
    SetCtrlId(m_pDate, IDC_DATE_PICKER);
    m_pDate->setCalendarPopup(true);
    m_pDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_pDate->setGeometry(DluX(110), DluY(26), 120, 24);
    m_pTime = new QTimeEdit(this);
    SetCtrlId(m_pTime, IDC_TIME_PICKER);
    m_pTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_pTime->setGeometry(DluX(200), DluY(26), 100, 24);

    m_pGrpImage = new QGroupBox(this);
    SetCtrlId(m_pGrpImage, IDC_GRP_IMAGE);
    m_pGrpImage->setGeometry(DluX(10), DluY(63), DluX(301), DluY(74));
    const struct {
        const char* label;
        int lblId, cmbId;
    } rows[3] = {{"防闪烁:", IDC_LBL_ANTI_FLICKER, IDC_CMB_ANTI_FLICKER},
                 {"镜像:", IDC_LBL_MIRROR, IDC_CMB_MIRROR},
                 {"场景模式:", IDC_LBL_SCENE, IDC_CMB_SCENE}};
    for (int i = 0; i < 3; ++i) {
        const int y = DluY(72 + 20 * i);
        m_pLbl[i] = MakeLabel(this, QString::fromUtf8(rows[i].label), QRect(DluX(30), y, 90, 24), rows[i].lblId);
        m_pCmb[i] = MakeCombo(this, rows[i].cmbId, QRect(DluX(100), y, 140, 24));
    }
    InitControls();
    LoadParam();
    return TRUE;
}

void CIPCOtherCfgDlg::InitControls()
{
    // Set before LoadParam shows m_date; the edit then moves a date outside the range to its
    // nearest end, for example one in 2040 to 2037-12-31.
    m_pDate->setDateRange(QDate(2004, 1, 1), QDate(2037, 12, 31));
    const CImageModeAbility& a = g_struAbilitySet.imageMode;
    const struct {
        DWORD bit;
        const CAbilityList* list;
        CItemList texts;
    } boxes[3] = {{IMG_POWERLINE, &a.powerLine, kAntiFlicker}, {IMG_MIRROR, &a.mirror, kMirror}, {IMG_SCENE, &a.scene, kScene}};
    const bool family2 = g_nCameraFamily == CAMERA_FAMILY_520;
    for (int i = 0; i < 3; ++i) {
        // A setting whose bit is missing keeps an empty, disabled combo, which UpdateData shows
        // with index -1.
        if (m_dwImageModeFlags & boxes[i].bit)
            AddListedItems(m_pCmb[i], *boxes[i].list, boxes[i].texts);
        m_pCmb[i]->setVisible(family2);
        m_pLbl[i]->setVisible(family2);
        m_pCmb[i]->setEnabled((m_dwImageModeFlags & boxes[i].bit) != 0);
    }
    m_pGrpImage->setVisible(family2);
}

void CIPCOtherCfgDlg::LoadParam()
{
    const int bytes[3] = {g_struVideoParam.byPowerLineFrequency, g_struVideoParam.byMirror,
                          g_struVideoParam.bySceneMode};
    int* values[3] = {&m_nAntiFlicker, &m_nMirror, &m_nScene};
    // A byte that has no item in its combo selects index 0.
    for (int i = 0; i < 3; ++i)
        *values[i] = std::max(FindItemByData(m_pCmb[i], bytes[i]), 0);
    // Setting the clock starts switched off, so the user has to ask for it anew when the page is
    // made.
    m_nSetTime = 0;
    UpdateData(false);
}

void CIPCOtherCfgDlg::UpdateData(bool save)
{
    if (!m_pChkSetTime)
        return;
    int* values[3] = {&m_nAntiFlicker, &m_nMirror, &m_nScene};
    if (save) {
        m_nSetTime = m_pChkSetTime->isChecked() ? 1 : 0;
        m_date = m_pDate->date();
        m_time = m_pTime->time();
        for (int i = 0; i < 3; ++i)
            *values[i] = m_pCmb[i]->currentIndex();
        return;
    }
    m_pChkSetTime->setChecked(m_nSetTime != 0);
    m_pDate->setDate(m_date);
    m_pTime->setTime(m_time);
    for (int i = 0; i < 3; ++i)
        m_pCmb[i]->setCurrentIndex(m_pCmb[i]->count() > 0 ? *values[i] : -1);
}

void CIPCOtherCfgDlg::SaveParam()
{
    if (!m_pChkSetTime)
        return;
    UpdateData(true);
    // The time fields are filled whether or not the box is ticked; g_bSetCameraTime carries the
    // choice. An invalid date gives -1 in year, month and day, an invalid time -1 in its three
    // fields.
    g_bSetCameraTime = m_nSetTime;
    g_struCameraTime.dwYear = m_date.isValid() ? m_date.year() : -1;
    g_struCameraTime.dwMonth = m_date.isValid() ? m_date.month() : -1;
    g_struCameraTime.dwDay = m_date.isValid() ? m_date.day() : -1;
    g_struCameraTime.dwHour = m_time.isValid() ? m_time.hour() : -1;
    g_struCameraTime.dwMinute = m_time.isValid() ? m_time.minute() : -1;
    g_struCameraTime.dwSecond = m_time.isValid() ? m_time.second() : -1;
    std::uint8_t* bytes[3] = {&g_struVideoParam.byPowerLineFrequency, &g_struVideoParam.byMirror,
                              &g_struVideoParam.bySceneMode};
    // The present byte is handed along as the value for a combo without a selection, so that an
    // unsupported setting keeps it.
    for (int i = 0; i < 3; ++i)
        *bytes[i] = std::uint8_t(SelectedData(m_pCmb[i], *bytes[i]));
}
