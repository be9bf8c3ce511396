/*
 * The constructor builds the controls from two tables, and ShowAlarmInfo fills them from
 * m_pAlarmInfo, which must be set before the dialog opens. Stepping keeps that pointer:
 * ShowAdjacent sends it to the owner window, and an answer of 1 means the object now holds the
 * neighbouring alarm and is shown again. ShowBigImage fetches the scene picture from the device on
 * request, logging in first if needed. Failures of either action end in a message box and leave
 * the dialog open.
 */
#include "SnapMatchDetailDlg.h"
#include "AlarmInfo.h"
#include "AlarmListDlg.h"
#include "CtrlId.h"
#include "Device.h"
#include "DeviceManager.h"
#include "ImageArea.h"
#include "FaceHitCmd.h"
#include "RgnUnitManager.h"
#include "SDKError.h"
#include "UIMessages.h"
#include "UtilFunction.h"
#include "xLog.h"
#include "xStatic.h"
#include <telvane.h>
#include <vplat/msgbox.h>
#include <vplat/msgwindow.h>
#include <vplat/text.h>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <cstring>
#include <memory>

namespace {

constexpr DWORD kScenePicBufSize = 2073620;

// The fixed-size fields may be full and then carry no terminating zero, so the search for the end
// stops at n.
QString GbkField(const char* p, std::size_t n)
{
    return vtext::FromGbk(QByteArray(p, qsizetype(strnlen(p, n))));
}

// The whole text has to be a number: "1985" gives 1985, while "19-5" or an empty text gives 0.
int LeadingNumber(const QString& s)
{
    bool ok = false;
    const int n = s.toInt(&ok);
    return ok ? n : 0;
}

} // namespace

CSnapMatchDetailDlg::CSnapMatchDetailDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("报警详情"));
    // Positions count from below the title bar, so a different caption height moves everything
    // together.
    const int cap = GetCaptionHeight();
    resize(640, cap + 420);
    m_pSnapCaption = new CxStatic(this);
    SetCtrlId(m_pSnapCaption, IDC_SNAP_CAPTION);
    m_pSnapCaption->setGeometry(16, cap + 10, 140, 20);
    m_pBlistCaption = new CxStatic(this);
    SetCtrlId(m_pBlistCaption, IDC_BLIST_CAPTION);
    m_pBlistCaption->setGeometry(170, cap + 10, 140, 20);
    m_pSnapPic = new CImageArea(this);
    SetCtrlId(m_pSnapPic, IDC_SNAP_PIC);
    m_pSnapPic->setGeometry(16, cap + 34, 140, 170);
    m_pSnapPic->installEventFilter(this);
    m_pBlistPic = new CImageArea(this);
    SetCtrlId(m_pBlistPic, IDC_BLIST_PIC);
    m_pBlistPic->setGeometry(170, cap + 34, 140, 170);

    // In a row, x and w cover label and edit together and y counts from below the caption. The
    // name row (30, 200) puts its label at 28 and its edit at 100 with a width of 130. The city
    // row is the exception: x and w are those of the edit, 500 and 110, with a 12 wide dash at
    // 486.
    const struct {
        int id;
        const char* label;
        int x, y, w;
    } fields[] = {
        {IDC_ALARM_NO, "报警编号:", 330, 14, 280},
        {IDC_ALARM_TIME, "报警时间:", 330, 44, 280},
        {IDC_ALARM_PLACE, "报警地点:", 330, 74, 280},
        {IDC_ALARM_CHANNEL, "报警通道:", 330, 104, 280},
        {IDC_SIMILARITY, "相似度:", 330, 134, 280},
        {IDC_NAME, "姓名:", 30, 244, 200},
        {IDC_SEX, "性别:", 330, 244, 100},
        {IDC_BIRTH, "出生年月:", 30, 274, 200},
        {IDC_PROVINCE, "籍贯:", 330, 274, 110},
        {IDC_CITY, "-", 500, 274, 110},
        {IDC_CERT_TYPE, "证件类型:", 30, 304, 200},
        {IDC_CERT_NUMBER, "证件号:", 330, 304, 280},
    };
    auto* group = new QGroupBox(QStringLiteral("人员信息"), this);
    group->setGeometry(10, cap + 216, 620, 130);
    // The fields are children of the dialog, not of the group box, so the box must lie beneath
    // them or it would cover them.
    group->lower();
    for (const auto& f : fields) {
        const bool dash = f.id == IDC_CITY;
        auto* label = new QLabel(QString::fromUtf8(f.label), this);
        label->setGeometry(dash ? f.x - 14 : f.x - 2, cap + f.y, dash ? 12 : 70, 22);
        auto* edit = new QLineEdit(this);
        SetCtrlId(edit, f.id);
        edit->setReadOnly(true);
        edit->setGeometry(dash ? f.x : f.x + 70, cap + f.y, dash ? f.w : f.w - 70, 22);
    }
    // The buttons are 112 wide and start 124 apart, which leaves gaps of 12; the last ends at 624,
    // 16 short of the right edge like the first on the left.
    const struct {
        int id;
        const char* text;
        int x;
    } buttons[] = {
        {IDC_BTN_BIG_IMAGE, "查看抓拍原图", 16},
        {IDC_BTN_PLAYBACK, "查看录像", 140},
        {IDC_BTN_PREV, "上一条", 264},
        {IDC_BTN_NEXT, "下一条", 388},
        {IDCANCEL, "退出", 512},
    };
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.text), this);
        SetCtrlId(button, b.id);
        button->setGeometry(b.x, cap + 370, 112, 30);
        switch (b.id) {
        case IDC_BTN_BIG_IMAGE: connect(button, &QPushButton::clicked, this, &CSnapMatchDetailDlg::ShowBigImage); break;
        case IDC_BTN_PREV: connect(button, &QPushButton::clicked, this, [this] { ShowAdjacent(0); }); break;
        case IDC_BTN_NEXT: connect(button, &QPushButton::clicked, this, [this] { ShowAdjacent(2); }); break;
        case IDCANCEL: connect(button, &QPushButton::clicked, this, &QDialog::reject); break;
        case IDC_BTN_PLAYBACK:
            // The alarm is read at the click, so playback follows the record on display after
            // stepping.
            connect(button, &QPushButton::clicked, this, [this] {
                if (m_pAlarmInfo)
                    vfacehit::PlayRecord(this, m_pAlarmInfo->m_strDevID, m_pAlarmInfo->m_nChannel,
                                         m_pAlarmInfo->m_dtAlarmTime);
            });
            break;
        default: break;
        }
    }
}

CSnapMatchDetailDlg::~CSnapMatchDetailDlg() = default;

// An id passed here needs a row in the constructor's field table, because callers use the result
// without testing it.
QLineEdit* CSnapMatchDetailDlg::Field(int id) const
{
    return FindCtrl<QLineEdit>(this, id);
}

BOOL CSnapMatchDetailDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    m_pSnapCaption->setText(QStringLiteral("抓拍图像"));
    m_pBlistCaption->setText(QStringLiteral("黑名单图像"));
    // A COLORREF holds red in its low byte, so 0xAB690D means red 0x0D, green 0x69 and blue 0xAB.
    const QColor caption(0x0D, 0x69, 0xAB);   // 0xAB690D
    m_pSnapCaption->SetTextColor(caption);
    m_pBlistCaption->SetTextColor(caption);
    if (!m_pAlarmInfo) {
        // Queued, so the dialog ends from the event loop after its initialisation is through, not
        // in the middle of it.
        QMetaObject::invokeMethod(this, [this] { EndDialog(IDCANCEL); }, Qt::QueuedConnection);
        return TRUE;
    }
    ShowAlarmInfo();
    return TRUE;
}

bool CSnapMatchDetailDlg::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_pSnapPic && e->type() == QEvent::MouseButtonDblClick) {
        ShowBigImage();
        return true;
    }
    return CColorTitleDlg::eventFilter(watched, e);
}

// Runs at opening and after each successful step. Place and channel start empty and are written
// even if the lookup fails, so no text of the previous alarm remains.
void CSnapMatchDetailDlg::ShowAlarmInfo()
{
    const CSnapMatchAlarmInfo* a = m_pAlarmInfo;
    if (!a)
        return;
    QString place, channel;
    CDevicePtr pDevice = CDeviceManager::GetInstance() ? CDeviceManager::GetInstance()->GetDeviceByID(a->m_strDevID)
                                                       : CDevicePtr();
    CRgnUnitManager* pMgr = CRgnUnitManager::GetInstance();
    if (pDevice && pMgr) {
        // The device translates its channel index to a unit id; that unit gives the channel name,
        // and its parent region gives the place.
        CRgnUnitPtr unit = pMgr->GetRgnUnitByID(pDevice->GetChanIDByIndex(a->m_strDevID, a->m_nChannel));
        if (unit && unit->IsChannel()) {
            channel = unit->GetName();
            CRgnUnitPtr parent = pMgr->GetRgnUnitByID(unit->GetParentRgnID());
            if (parent && parent->IsRegion())
                place = parent->GetName();
        }
    }
    Field(IDC_ALARM_NO)->setText(a->m_strDisplayText);
    // The time is a day count from 1899-12-30 with the time of day as the fraction: 45000.5 is
    // 2023-03-15 12:00:00. A day has 86400000 ms; the added 0.5 rounds to the nearest one, since
    // plain truncation could show a time one second early.
    const QDateTime when = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(a->m_dtAlarmTime * 86400000.0 + 0.5));
    Field(IDC_ALARM_TIME)->setText(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    Field(IDC_ALARM_PLACE)->setText(place);
    Field(IDC_ALARM_CHANNEL)->setText(channel);
    Field(IDC_SIMILARITY)->setText(QString::asprintf("%.3f", double(a->m_fSimilarity)));
    m_pBlistPic->SetImage(a->m_pBlacklistPicBuff, a->m_nBlacklistPicLen, 2);
    m_pSnapPic->SetImage(a->m_pSnapFacePicBuff, a->m_nSnapPicLen, 2);

    const ZOLT_PERSON_INFO& p = a->m_PersonInfo;
    Field(IDC_NAME)->setText(GbkField(p.sName, sizeof p.sName));
    Field(IDC_SEX)->setText(CUtilFunction::GetSexText(p.bySex));
    Field(IDC_CERT_NUMBER)->setText(GbkField(p.sCertificateNumber, sizeof p.sCertificateNumber));
    // Year from the first four characters, month from the last two: "1985-07" and "198507" both
    // give 1985 * 100 + 7 = 198507. A part that is not a number counts as 0.
    const QString birth = GbkField(p.sBirthDate, sizeof p.sBirthDate);
    const int year = LeadingNumber(birth.left(4));
    const int month = LeadingNumber(birth.right(2));
    Field(IDC_BIRTH)->setText(CUtilFunction::GetBirthDateText(year * 100 + month));
    // Province in bits 16 to 23, city in bits 8 to 15, low byte zero: 0x21 and 0x01 give 0x210100.
    // Both name lookups take this combined code.
    const int native = (int(p.byProvince) << 16) | (int(p.byCity) << 8);
    Field(IDC_PROVINCE)->setText(CUtilFunction::GetProvinceName(native));
    Field(IDC_CITY)->setText(CUtilFunction::GetCityName(native));
    Field(IDC_CERT_TYPE)->setText(CUtilFunction::GetCertTypeText(p.byCertificateType));
}

// Each failure sets a reason and drops to the shared log line and message box at the end; success
// returns before them.
void CSnapMatchDetailDlg::ShowBigImage()
{
    if (!m_pAlarmInfo)
        return;
    QString reason;
    CDevicePtr pDevice = CDeviceManager::GetInstance()
                             ? CDeviceManager::GetInstance()->GetDeviceByID(m_pAlarmInfo->m_strDevID)
                             : CDevicePtr();
    if (!pDevice) {
        reason = QStringLiteral("查看原始图片失败(失败原因:读取设备信息失败)");
    } else {
        // Only -1 triggers a login attempt. The id is then read again, and a negative value at
        // that point is reported as offline; 0 is a valid login.
        if (pDevice->GetLoginID() == -1)
            pDevice->Login();
        if (pDevice->GetLoginID() < 0) {
            reason = QStringLiteral("查看原始图片失败(失败原因:设备 '%1(%2:%3)' 不在线)")
                         .arg(pDevice->GetDevName(), pDevice->GetDevIP())
                         .arg(pDevice->GetDevPort());
        } else {
            // About 2 MB, hence on the heap. The nothrow form turns a failed allocation into null,
            // which gets its own message instead of an exception.
            std::unique_ptr<BYTE[]> buf(new (std::nothrow) BYTE[kScenePicBufSize]);
            uint32_t len = 0;
            if (!buf) {
                reason = QStringLiteral("查看原始图片失败(失败原因:分配图片缓冲区失败(%1 Byte))").arg(kScenePicBufSize);
            } else if (!ZOLT_FindBackgroundPic(pDevice->GetLoginID(), m_pAlarmInfo->m_dwSnapFacePicID, buf.get(),
                                               kScenePicBufSize, &len)) {
                // Checked even though the call succeeded: len bytes are read from the buffer next,
                // so a larger value would run past its end. An empty picture shares this message.
                reason = QStringLiteral("查看原始图片失败(失败原因:%1)").arg(GetSDKErrorText(int(ZOLT_GetLastError())));
            } else if (len == 0 || len > kScenePicBufSize) {
                reason = QStringLiteral("查看原始图片失败(失败原因:%1)").arg(QStringLiteral("图片长度超出缓冲区"));
            } else {
                // Reports itself when no viewer takes it.
                CUtilFunction::ShowPictureData(DWORD(len), buf.get(),
                                               QStringLiteral("%1.jpg").arg(m_pAlarmInfo->m_dwSnapFacePicID), this);
                return;
            }
        }
    }
    XLOG(LOG_EXCEPTION, reason);
    vmsgbox::Show(this, reason);
}

void CSnapMatchDetailDlg::ShowAdjacent(int nWhich)
{
    // An explicit owner wins; otherwise the parent serves if it is a message receiver. With
    // neither, or without an alarm, the result is 0 and the general read error is shown.
    HWND owner = m_hOwner;
    if (!owner) {
        if (auto* r = dynamic_cast<CMsgReceiver*>(parentWidget()))
            owner = r->GetSafeHwnd();
    }
    // SendMessage returns after the owner has handled the request, so the alarm can be shown right
    // away. With an answer other than 1 the fields stay as they are.
    const LRESULT r =
        owner && m_pAlarmInfo ? SendMessage(owner, WM_GET_ADJACENT_ALARM, WPARAM(nWhich), LPARAM(m_pAlarmInfo)) : 0;
    if (r == 1) {
        ShowAlarmInfo();
        return;
    }
    const QString reason = r == ADJACENT_ALARM_WAITING ? CAlarmListDlg::WaitingReason() : QStringLiteral("数据读取出错");
    vmsgbox::Show(this, nWhich == 0 ? QStringLiteral("查看上一条报警记录失败(失败原因:%1)").arg(reason)
                                    : QStringLiteral("查看下一条报警记录失败(失败原因:%1)").arg(reason));
}
