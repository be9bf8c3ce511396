/*
 * Registers a new blacklist person on a device, or edits the one in m_Item when m_bEditMode is
 * set. A preset picture, a picked file or a captured frame goes through ResolveFaceImage, which
 * fills the candidate row; the user moves faces from there to the person row, and OnOK checks the
 * form and sends it with those pictures. The device and channel come from m_nUnitID, looked up
 * anew for each request. The mode, the item and a preset picture take effect in OnInitDialog, so
 * they must be set before it runs.
 */
#include "AddBlacklistDlg.h"
#include "BlacklistForm.h"
#include "BlacklistSheet.h"
#include "BtnST.h"
#include "Channel.h"
#include "Device.h"
#include "DeviceManager.h"
#include "FaceDetectUtil.h"
#include "ImageArea.h"
#include "RgnUnit.h"
#include "RgnUnitManager.h"
#include "SDKError.h"
#include "StreamCfgDlg.h"
#include "UIMessages.h"
#include "VideoPlayerDlg.h"
#include "UserManager.h"
#include "UtilFunction.h"
#include "VisagioApp.h"
#include "xLog.h"
#include "xStatic.h"
#include <vplat/filedialog.h>
#include <vplat/msgbox.h>
#include <vplat/picture.h>
#include <vplat/text.h>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <new>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using vblistform::Code;
using vblistform::SelectCode;

} // namespace

CAddBlacklistDlg::CAddBlacklistDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
    , CMsgReceiver(this)
{
    setWindowTitle(QStringLiteral("添加黑名单"));
    resize(760, 720);
    // OnLiveVideo opens the stream settings through this callable and goes on only when it returns
    // IDOK, so replacing it changes how the settings are obtained without touching that method.
    m_fnRunStreamCfg = [](CStreamCfgDlg& dlg) { return dlg.DoModal(); };
}

// The body runs before the members and base classes are destroyed, so the receiver is detached
// while the widgets that OnMessage uses still exist.
CAddBlacklistDlg::~CAddBlacklistDlg() { DetachMessages(); }

BOOL CAddBlacklistDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    // When the base class reports no client area yet, the layout uses the whole window below a
    // 30-pixel strip at the top.
    const QRect rc = GetClientRect().isEmpty() ? QRect(0, 30, width(), height() - 30) : GetClientRect();
    const int L = rc.left(), T = rc.top(), R = rc.right(), half = rc.width() / 2;

    // The controls are created with the dialog as parent, so Qt deletes them with it; the member
    // pointers do not own them.
    auto* videoBox = new QGroupBox(QStringLiteral("视频/图像"), this);
    videoBox->setGeometry(L + 2, T + 2, half - 2, 308);
    m_btnLive = new CButtonST(this);
    m_btnRecord = new CButtonST(this);
    m_btnAddPicture = new CButtonST(this);
    const std::pair<CButtonST*, const char*> srcButtons[] = {
        {m_btnLive, "实时视频"}, {m_btnRecord, "录像视频"}, {m_btnAddPicture, "添加图像"}};
    int x = L + 8;
    for (const auto& [b, text] : srcButtons) {
        b->setText(QString::fromUtf8(text));
        b->setGeometry(x, T + 286, 80, 20);
        x += 80;
    }
    m_btnLive->setProperty("ctrlId", int(IDC_LIVE_VIDEO));
    m_btnRecord->setProperty("ctrlId", int(IDC_RECORD_VIDEO));
    m_btnAddPicture->setProperty("ctrlId", int(IDC_ADD_PICTURE));
    m_pPlayer = new CVideoPlayerDlg(this);
    m_pPlayer->setGeometry(QRect(QPoint(L + 8, T + 18), QPoint(L + half - 8, T + 282)));
    connect(m_btnLive, &QAbstractButton::clicked, this, [this] { OnLiveVideo(); });
    connect(m_btnRecord, &QAbstractButton::clicked, this, [this] { OnRecordVideo(); });
    connect(m_btnAddPicture, &QAbstractButton::clicked, this, [this] { OnAddPicture(); });

    auto* picBox = new QGroupBox(QStringLiteral("抓拍图像"), this);
    picBox->setGeometry(L + half + 4, T + 2, R - L - half - 6, 308);
    m_pPicture = new CImageArea(this);
    m_pPicture->setProperty("ctrlId", int(IDC_PICTURE));
    m_pPicture->setGeometry(L + half + 12, T + 18, R - L - half - 20, 264);

    auto label = [this](const QString& text, int lx, int ly, int w, int h) {
        auto* l = new CxStatic(this);
        l->setText(text);
        l->setGeometry(lx, ly, w, h);
        return l;
    };
    label(QStringLiteral("待选择图像"), L, T + 314, rc.width(), 22);
    m_pCandidates = new CFacePicListDlg(this);
    m_pCandidates->SetFacePicCount(kCandidates);
    constexpr int kCell = 80; // a face cell is square
    // The row gets its full width here because a QScrollArea keeps its widget's own size by
    // default and scrolls when the row is wider than the view. The view is 18 pixels taller than a
    // cell, which leaves room for the scroll bar.
    m_pCandidates->resize(kCandidates * kCell, kCell);
    auto* candScroll = new QScrollArea(this);
    // setWidget makes the scroll area the parent of the row, which is from then on deleted with
    // it.
    candScroll->setWidget(m_pCandidates);
    const int h = kCell;
    candScroll->setGeometry(L + 10, T + 340, rc.width() - 20, h + 18);
    m_btnSelFace = new CButtonST(this);
    m_btnSelFace->setProperty("ctrlId", int(IDC_SEL_FACE));
    m_btnSelFace->setText(QStringLiteral("添加"));
    m_btnSelFace->setGeometry(L + rc.width() / 2 - 40, T + h + 362, 80, 20);
    connect(m_btnSelFace, &QAbstractButton::clicked, this, [this] { OnBnClickedBtnSelFacePic(); });
    label(QStringLiteral("人员图像"), L, T + h + 386, rc.width(), 22);
    m_pPersonPics = new CFacePicListDlg(this);
    m_pPersonPics->SetFacePicCount(kPersonPictures);
    m_pPersonPics->resize(kPersonPictures * kCell, kCell);
    auto* personScroll = new QScrollArea(this);
    personScroll->setWidget(m_pPersonPics);
    personScroll->setGeometry(L + 10, T + h + 412, rc.width() - 20, h + 18);
    label(QStringLiteral("人员信息"), L, T + 2 * h + 434, rc.width(), 22);

    // The form starts below both picture rows: with h = 80 this is T + 622. The rows of fields
    // follow in steps of 26 pixels.
    const int y0 = T + 2 * h + 462;
    const char* leftLabels[] = {"姓名:", "籍贯:", "证件类型:", "备注:"};
    for (int i = 0; i < 4; ++i)
        label(QString::fromUtf8(leftLabels[i]), L + 12, y0 + 26 * i, 60, 22);
    label(QStringLiteral("出生年月:"), L + 256, y0, 60, 22);
    label(QStringLiteral("城市:"), L + 256, y0 + 26, 60, 22);
    label(QStringLiteral("证件号:"), L + 256, y0 + 52, 60, 22);
    label(QStringLiteral("性别:"), L + 500, y0, 60, 22);
    label(QStringLiteral("优先级:"), L + 500, y0 + 26, 60, 22);
    auto edit = [this](int id, int ex, int ey, int w) {
        auto* e = new QLineEdit(this);
        e->setProperty("ctrlId", id);
        e->setMaxLength(kTextChars);
        e->setGeometry(ex, ey, w, 20);
        return e;
    };
    auto combo = [this](int id, int cx, int cy, int w) {
        auto* c = new QComboBox(this);
        c->setProperty("ctrlId", id);
        c->setGeometry(cx, cy, w, 20);
        return c;
    };
    m_editName = edit(IDC_NAME, L + 76, y0, 140);
    m_cbProvince = combo(IDC_PROVINCE, L + 76, y0 + 26, 140);
    m_cbCertType = combo(IDC_CERT_TYPE, L + 76, y0 + 52, 140);
    m_editRemark = edit(IDC_REMARK, L + 76, y0 + 78, 384);
    m_cbBirthYear = combo(IDC_BIRTH_YEAR, L + 320, y0, 84);
    m_cbBirthMonth = combo(IDC_BIRTH_MONTH, L + 404, y0, 56);
    m_cbCity = combo(IDC_CITY, L + 320, y0 + 26, 140);
    m_editCertNumber = edit(IDC_CERT_NUMBER, L + 320, y0 + 52, 140);
    m_cbSex = combo(IDC_SEX, L + 564, y0, 92);
    m_cbLevel = combo(IDC_LEVEL, L + 564, y0 + 26, 92);

    // The lists are filled before the signals below are connected, so filling them does not call
    // the handlers; ResetForm sets the dependent controls afterwards.
    vblistform::FillCodeLists(m_cbBirthYear, m_cbBirthMonth, m_cbSex, m_cbProvince, m_cbCertType, m_cbLevel);
    // "activated" fires only for a choice made by the user, so code that selects a province must
    // call FillCities itself. The certificate type uses currentIndexChanged, which also fires when
    // code changes the index.
    connect(m_cbProvince, qOverload<int>(&QComboBox::activated), this, [this](int) { FillCities(Code(m_cbProvince)); });
    connect(m_cbCertType, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) { UpdateCertEnable(); });

    m_btnOK = new QPushButton(QStringLiteral("注册"), this);
    m_btnCancel = new QPushButton(QStringLiteral("退出"), this);
    m_btnOK->setGeometry(R - 180, y0 + 110, 80, 24);
    m_btnCancel->setGeometry(R - 90, y0 + 110, 80, 24);
    connect(m_btnOK, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    // Grows the window to the end of the form and keeps what lies below the client area. With the
    // fallback rectangle, T is 30 and y0 is 652; rc.bottom() is one less than the height, so the
    // new height is 652 + 150 + 1 = 803.
    resize(width(), y0 + 150 + (height() - rc.bottom()));
    // Must come before the edit and preset branches: it empties the fields and both picture rows,
    // so it would wipe what they load.
    ResetForm();

    if (m_bEditMode) {
        setWindowTitle(QStringLiteral("修改黑名单"));
        m_btnOK->setText(QStringLiteral("更新"));
        m_editName->setText(vtext::FromGbkField(m_Item.Name, sizeof m_Item.Name));
        m_editCertNumber->setText(vtext::FromGbkField(m_Item.CertNumber, sizeof m_Item.CertNumber));
        m_editRemark->setText(vtext::FromGbkField(m_Item.Remark, sizeof m_Item.Remark));
        // BirthDate holds year * 100 + month: 198507 selects 1985 and 7.
        SelectCode(m_cbBirthYear, m_Item.BirthDate / 100);
        SelectCode(m_cbBirthMonth, m_Item.BirthDate % 100);
        // NativePlace holds the province in bits 16 to 23 and the city in bits 8 to 15: 0x0B0200
        // gives province 11 and city 2. The city list depends on the province, so it has to be
        // filled between the two selections.
        SelectCode(m_cbProvince, (m_Item.NativePlace >> 16) & 0xFF);
        FillCities(Code(m_cbProvince));
        SelectCode(m_cbCity, (m_Item.NativePlace >> 8) & 0xFF);
        SelectCode(m_cbCertType, m_Item.CertType);
        SelectCode(m_cbLevel, m_Item.Level);
        SelectCode(m_cbSex, m_Item.Sex);
        UpdateCertEnable();
        // The result is not used: on failure the user gets a message and the dialog stays open
        // with an empty person row.
        LoadBlackListPicture();
    }
    // A preset picture is treated like a captured frame: it is shown and its faces are offered as
    // candidates straight away. This works in both modes, after the edit fields are loaded.
    if (m_bPresetPic && !m_PresetPic.isEmpty()) {
        int w = 0, hgt = 0;
        const auto* bytes = reinterpret_cast<const BYTE*>(m_PresetPic.constData());
        CUtilFunction::GetPicSize(DWORD(m_PresetPic.size()), bytes, &w, &hgt);
        m_pPicture->SetImage(bytes, std::size_t(m_PresetPic.size()), 2);
        ResolveFaceImage(bytes, DWORD(m_PresetPic.size()), w, hgt);
    }
    return TRUE;
}

void CAddBlacklistDlg::FillCities(int nProvince) { vblistform::FillCities(m_cbCity, nProvince); }

// The first certificate type takes no number. The field is only disabled, so text already in it
// stays there.
void CAddBlacklistDlg::UpdateCertEnable() { m_editCertNumber->setEnabled(m_cbCertType->currentIndex() != 0); }

// Brings the form to its starting state, both on opening and after each successful registration.
// Certificate type, level and sex start at their second entry, the birth date and province at
// their first.
void CAddBlacklistDlg::ResetForm()
{
    m_pCandidates->RemoveAllFacePics();
    m_pPersonPics->RemoveAllFacePics();
    m_pPicture->ReleaseImage();
    m_cbBirthYear->setCurrentIndex(0);
    m_cbBirthMonth->setCurrentIndex(0);
    m_cbProvince->setCurrentIndex(0);
    m_cbCertType->setCurrentIndex(1);
    m_cbLevel->setCurrentIndex(1);
    m_cbSex->setCurrentIndex(1);
    m_editName->clear();
    m_editCertNumber->clear();
    m_editRemark->clear();
    // Selecting the province by code does not refresh the cities, so the list is reset here as
    // well.
    FillCities(0);
    UpdateCertEnable();
}

// Follows the path from unit to channel to device and returns -1 when a link is missing. A device
// that is not logged in is logged in here, so a call can contact the server even though the method
// is const; the id is read again afterwards, and -1 then means that the login failed.
LONG CAddBlacklistDlg::LoginID() const
{
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    CRgnUnitPtr unit = mgr ? mgr->GetRgnUnitByID(m_nUnitID) : CRgnUnitPtr();
    CChannelPtr chan = unit ? unit->GetChannel() : CChannelPtr();
    CDeviceManager* devs = CDeviceManager::GetInstance();
    CDevicePtr dev = chan && devs ? devs->GetDeviceByID(chan->GetDevID()) : CDevicePtr();
    if (!dev)
        return -1;
    if (dev->GetLoginID() == -1)
        dev->Login();
    return dev->GetLoginID();
}

// The channel's index on its device, from the same unit as LoginID; -1 when the unit is gone or is
// not a channel.
LONG CAddBlacklistDlg::ChannelNo() const
{
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    CRgnUnitPtr unit = mgr ? mgr->GetRgnUnitByID(m_nUnitID) : CRgnUnitPtr();
    CChannelPtr chan = unit ? unit->GetChannel() : CChannelPtr();
    return chan ? chan->GetChanIndex() : -1;
}

// Logs the text before showing it, so the entry exists while the message box is still open. The
// file and line logged are those of this method; "where" is what identifies the failing operation.
void CAddBlacklistDlg::Fail(const QString& text, const char* where)
{
    CxLog::GetInstance().Log(text, LOG_EXCEPTION, __FILE__, where, __LINE__);
    vmsgbox::Show(this, text);
}

// An empty path opens the file dialog; a given one is used directly.
void CAddBlacklistDlg::OnAddPicture(const QString& chosen)
{
    // One pick at a time: nothing of a picture still being decoded comes up while the file dialog
    // is open; a file chosen takes its place, a cancelled dialog leaves it to come.
    CImageArea::CHold hold(m_pPicture);
    QString path = chosen;
    if (path.isEmpty())
        path = vfiledlg::GetOpenFileName(this, QString(), QString(),
                                         QStringLiteral("jpg文件 (*.jpg);;bmp文件 (*.bmp);;All Files (*.*)"));
    if (path.isEmpty())
        return;
    // Read and decoded once, off the window's thread (a large picture takes seconds): the picture
    // area shows it, and its size goes with the bytes to the face detection, once it is decoded; a
    // file the server would not take, or a picture that is of no use, is refused here.
    vfacedetect::PickPictureFile(m_pPicture, path, this, "CAddBlacklistDlg::ResolveFaceImage", false,
                                 [this](const QByteArray& bytes, const QImage& img) {
                                     ResolveFaceImage(reinterpret_cast<const BYTE*>(bytes.constData()),
                                                      DWORD(bytes.size()), img.width(), img.height());
                                 });
}

// Only starts the playback. Faces are looked for later, when a captured picture arrives in
// OnMessage.
void CAddBlacklistDlg::OnRecordVideo(const QString& chosen)
{
    QString path = chosen;
    if (path.isEmpty())
        path = vfiledlg::GetOpenFileName(this, QString(), QString(), QStringLiteral("mp4文件 (*.mp4)"));
    if (path.isEmpty())
        return;
    m_pPlayer->SetPlayFile(path);
    m_pPlayer->StartPlay();
}

void CAddBlacklistDlg::OnLiveVideo()
{
    CStreamCfgDlg dlg(this);
    if (m_fnRunStreamCfg(dlg) != IDOK)
        return;
    // The dialog object is still alive after its modal run, so its settings can be read here.
    m_pPlayer->SetPlayStream(dlg.GetAddress(), dlg.m_nPort, dlg.m_nChannel, dlg.GetUserName(), dlg.GetPassword());
    m_pPlayer->StartPlay();
}

// Takes a captured picture as a pointer in wParam and its byte count in lParam; other messages go
// to the base class. An empty picture is dropped without a message and leaves the shown picture
// and the candidates alone.
LRESULT CAddBlacklistDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != WM_VIDEO_PIC_CAPTURED)
        return CMsgReceiver::OnMessage(msg, wParam, lParam);
    const auto* bytes = reinterpret_cast<const BYTE*>(wParam);
    const DWORD len = DWORD(lParam);
    if (!bytes || len == 0)
        return 0;
    int w = 0, h = 0;
    CUtilFunction::GetPicSize(len, bytes, &w, &h);
    m_pPicture->SetImage(bytes, len, 2);
    ResolveFaceImage(bytes, len, w, h);
    return 0;
}

// The common end of the three picture sources. Without a login or data it returns FALSE silently,
// while a failed detection is logged and shown. The faces found go into m_pCandidates, not into
// the person row: the user has to pick them.
BOOL CAddBlacklistDlg::ResolveFaceImage(const BYTE* data, DWORD len, int width, int height)
{
    const LONG login = LoginID();
    if (login < 0 || !data || len == 0)
        return FALSE;
    DWORD err = 0;
    switch (vfacedetect::DetectFaces(login, data, len, width, height, m_pCandidates, &err)) {
    case vfacedetect::DETECT_OK:
        return TRUE;
    case vfacedetect::DETECT_NO_BUFFER:
        Fail(QStringLiteral("解析人脸图片失败(失败原因:分配缓冲区错误)"), "CAddBlacklistDlg::ResolveFaceImage");
        return FALSE;
    default:
        Fail(QStringLiteral("解析人脸图片出错(失败原因:%1)").arg(GetSDKErrorText(int(err))),
             "CAddBlacklistDlg::ResolveFaceImage");
        return FALSE;
    }
}

void CAddBlacklistDlg::OnBnClickedBtnSelFacePic()
{
    // The row shows the face picture the server made of the candidate.
    vblistform::TakeCandidateFace(
        m_pCandidates, m_pPersonPics, kPersonPictures, true, [this] { return LoginID(); }, this,
        [this](const QString& text) { Fail(text, "CAddBlacklistDlg::OnBnClickedBtnSelFacePic"); });
}

// Reports one reason at a time: the person row is looked at only when name and certificate pass.
// An empty reason means that the form is valid.
BOOL CAddBlacklistDlg::ValidateParams()
{
    QString reason = vblistform::NameOrCertFault(m_editName->text(), Code(m_cbCertType), m_editCertNumber->text());
    if (reason.isEmpty()) {
        std::vector<int> used;
        m_pPersonPics->GetUsedIndexes(used);
        if (used.empty())
            reason = QStringLiteral("人员图像不能为空");
    }
    if (reason.isEmpty())
        return TRUE;
    Fail((m_bEditMode ? QStringLiteral("更新黑名单失败(失败原因:%1)") : QStringLiteral("注册黑名单失败(失败原因:%1)"))
             .arg(reason),
         "CAddBlacklistDlg::ValidateParams");
    return FALSE;
}

void CAddBlacklistDlg::FillRecord(ZOLT_BLIST_RECORD& r) const
{
    // Clearing comes first, so that fields not set below are sent as zero; dwSize has to be
    // written after it.
    std::memset(&r, 0, sizeof r);
    r.dwSize = sizeof r;
    vblistform::PutPersonFields(r, {m_cbLevel, m_cbSex, m_cbCertType, m_cbBirthYear, m_cbBirthMonth, m_editName,
                                    m_editCertNumber, m_editRemark, m_cbProvince, m_cbCity});
    // An update sends back the stored register id, group and list type, so the server's entry is
    // addressed and these values do not change. A new person gets the fixed values 1, 1 and 2.
    if (m_bEditMode) {
        r.dwRegisterID = DWORD(m_Item.RegisterID);
        r.dwGroupNo = DWORD(m_Item.GroupNo);
        r.byListType = m_Item.Type;
    } else {
        r.dwRegisterID = 1;
        r.dwGroupNo = 1;
        r.byListType = 2;
    }
}

// The one path for registering and updating; they differ in the SDK call, the texts and the
// refresh of m_Item. The form is not checked here, so OnOK calls ValidateParams first.
BOOL CAddBlacklistDlg::SendPerson(bool bUpdate)
{
    const LONG login = LoginID();
    const LONG channel = ChannelNo();
    auto param = std::make_unique<ZOLT_BLIST_ADD_PARAM>();
    std::memset(param.get(), 0, sizeof *param);
    param->dwSize = sizeof *param;
    FillRecord(param->struRecord);
    vblistform::PutPersonPictures(m_pPersonPics, *param);
    const BOOL ok = bUpdate ? ZOLT_UpdateBlackList(login, channel, param.get())
                            : ZOLT_AddBlackList(login, channel, param.get());
    if (!ok) {
        Fail((bUpdate ? QStringLiteral("更新黑名单失败(失败原因:%1)") : QStringLiteral("注册黑名单失败(失败原因:%1)"))
                 .arg(GetSDKErrorText(int(ZOLT_GetLastError()))),
             bUpdate ? "CAddBlacklistDlg::UpdateBlackList" : "CAddBlacklistDlg::RegisterBlackList");
        return FALSE;
    }
    // m_Item changes only after the server has accepted the update, so a failed one leaves the old
    // values for the caller. The packing reverses OnInitDialog: province 11 and city 2 give
    // 0x0B0200, year 1985 and month 7 give 198507.
    if (bUpdate) {
        const ZOLT_BLIST_RECORD& r = param->struRecord;
        m_Item.Sex = r.bySex;
        m_Item.CertType = r.byCertificateType;
        m_Item.Level = r.byLevel;
        m_Item.NativePlace = (Code(m_cbProvince) << 16) | (Code(m_cbCity) << 8);
        m_Item.BirthDate = Code(m_cbBirthYear) * 100 + Code(m_cbBirthMonth);
        vtext::CopyGbkField(m_Item.Name, sizeof m_Item.Name, r.sName);
        vtext::CopyGbkField(m_Item.CertNumber, sizeof m_Item.CertNumber, r.sCertificateNumber);
        vtext::CopyGbkField(m_Item.Remark, sizeof m_Item.Remark, r.sRemark);
    }
    return TRUE;
}

BOOL CAddBlacklistDlg::RegisterBlackList() { return SendPerson(false); }
BOOL CAddBlacklistDlg::UpdateBlackList() { return SendPerson(true); }

// The user's right is checked before the form, and the form before anything is sent. A successful
// update closes the dialog; a registration clears the form and stays open for the next person. The
// exit button then still ends with IDCANCEL, so m_bChanged, not the dialog result, tells whether
// the list changed.
void CAddBlacklistDlg::OnOK()
{
    if (!CUserManager::CheckCurUserRight(USER_RIGHT_UPDATE_BLIST))
        return;
    if (!ValidateParams())
        return;
    if (m_bEditMode) {
        if (UpdateBlackList()) {
            m_bChanged = TRUE;
            vmsgbox::Show(this, QStringLiteral("更新黑名单成功"));
            EndDialog(IDOK);
        }
        return;
    }
    if (RegisterBlackList()) {
        vmsgbox::Show(this, QStringLiteral("注册黑名单成功"));
        ResetForm();
        m_bChanged = TRUE;
    }
}

// Asks the server twice: the first call, with null buffers, gives the number of pictures and their
// lengths, the second fills buffers of those sizes. With no pictures it still returns TRUE, and
// ValidateParams then refuses the update until a face is added.
BOOL CAddBlacklistDlg::LoadBlackListPicture()
{
    const LONG login = LoginID();
    if (login < 0) {
        Fail(QStringLiteral("获取名单注册图像失败(失败原因:连接服务器失败)"), "CAddBlacklistDlg::LoadBlackListPicture");
        return FALSE;
    }
    auto block = std::make_unique<ZOLT_BLIST_PICTURE>();
    std::memset(block.get(), 0, sizeof *block);
    auto fail = [this] {
        Fail(QStringLiteral("获取名单注册图像失败(失败原因:%1)").arg(GetSDKErrorText(int(ZOLT_GetLastError()))),
             "CAddBlacklistDlg::LoadBlackListPicture");
        return FALSE;
    };
    if (!ZOLT_GetBlackListPicture(login, DWORD(m_Item.RegisterID), block.get()))
        return fail();
    // The count comes from the server, so it is limited to the size of the struPic array before it
    // is used as an index.
    const DWORD n = std::min<DWORD>(block->dwPicNum, ZOLT_MAX_BLIST_PICTURES);
    // Both vectors get their final size at once and outlive the second call. The block keeps raw
    // pointers into these arrays, so they must not be resized or reassigned in between.
    std::vector<QByteArray> pics(n), models(n);
    for (DWORD i = 0; i < n; ++i) {
        ZOLT_FACE_PIC_MODEL& s = block->struPic[i];
        pics[i] = QByteArray(int(s.dwPicLen), 0);
        models[i] = QByteArray(int(s.dwModelLen), 0);
        s.pPicBuffer = reinterpret_cast<BYTE*>(pics[i].data());
        s.pModelBuffer = reinterpret_cast<BYTE*>(models[i].data());
    }
    if (!ZOLT_GetBlackListPicture(login, DWORD(m_Item.RegisterID), block.get()))
        return fail();
    for (DWORD i = 0; i < n; ++i) {
        // The slot returned here leads to the cell that gets the model, which keeps picture and
        // model together. When there is no cell for the slot, the model is skipped.
        const int slot = m_pPersonPics->AddFacePic(pics[i].constData(), std::size_t(pics[i].size()), -1, -1, 0, CFaceRect{});
        CFaceModelData data;
        data.data1 = pics[i];
        data.data2 = models[i];
        if (CFacePicDlg* cell = m_pPersonPics->GetFacePic(slot))
            cell->SetFaceModel(&data);
    }
    return TRUE;
}
