/*
 * Registers the person on a captured picture with the monitoring points the user ticks. SetPicture
 * and SetPicSource supply the input before the dialog runs; OnInitDialog then builds the controls,
 * ticks the source channel and has the source device detect the faces, which fill the candidate
 * row. The user moves candidates into the person row and fills in the form. OnBnClickedOk checks
 * the user's right, the form and the ticked points, then sends one add request per channel,
 * logging devices on as needed.
 */
#include "RegPicBlacklistDlg.h"
#include "BlacklistForm.h"
#include "Channel.h"
#include "CtrlId.h"
#include "Device.h"
#include "DeviceManager.h"
#include "FaceDetectUtil.h"
#include "ImageArea.h"
#include "RgnUnit.h"
#include "RgnUnitManager.h"
#include "SDKError.h"
#include "UserManager.h"
#include "UtilFunction.h"
#include "VisagioApp.h"
#include "xLog.h"
#include "xStatic.h"
#include <vplat/msgbox.h>
#include <vplat/picture.h>
#include <vplat/text.h>
#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Side of a face cell in pixels; it sets both the cell size and the height of the two picture
// rows.
constexpr int kCell = 80;

using vblistform::Code;

} // namespace

// Sets only title and size. The controls are made in OnInitDialog, so methods that use them must
// not be called earlier.
CRegPicBlacklistDlg::CRegPicBlacklistDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("注册黑名单"));
    resize(1000, 690);
}

CRegPicBlacklistDlg::~CRegPicBlacklistDlg() = default;

// Keeps its own copy, so the caller's buffer need not outlive the call. Null data or zero length
// clears the picture, which ResolveFaceImage later reports as unreadable.
void CRegPicBlacklistDlg::SetPicture(const BYTE* pData, DWORD nLen)
{
    m_Picture = pData && nLen ? QByteArray(reinterpret_cast<const char*>(pData), qsizetype(nLen)) : QByteArray();
}

// The pair is used twice: CheckSourceChannel looks for the channel to tick in advance, and
// GetLoginID takes the device that detects the faces.
void CRegPicBlacklistDlg::SetPicSource(const QString& strDevID, int nChanIndex)
{
    m_strDevID = strDevID;
    m_nChanIndex = nChanIndex;
}

BOOL CRegPicBlacklistDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    // If the client area is still empty, the whole window below a 30-pixel title strip is used:
    // 1000 x 690 gives an area 660 high starting at y 30.
    const QRect rc = GetClientRect().isEmpty() ? QRect(0, 30, width(), height() - 30) : GetClientRect();
    const int L = rc.left() + 8, T = rc.top() + 8, R = rc.right() - 8;
    const int treeW = 230;
    const int x0 = L + treeW + 10;

    auto label = [this](const QString& text, int x, int y, int w, int h) {
        auto* l = new CxStatic(this);
        l->setText(text);
        l->setGeometry(x, y, w, h);
        return l;
    };

    // The monitoring points on the left.
    label(QStringLiteral("注册监控点选择"), L, T, treeW, 22);
    m_pTree = new QTreeWidget(this);
    SetCtrlId(m_pTree, IDC_TREE);
    m_pTree->setHeaderHidden(true);
    m_pTree->setRootIsDecorated(true);
    m_pTree->setGeometry(L, T + 24, treeW, rc.bottom() - 8 - (T + 24));
    // Mouse events of a tree arrive at its viewport, so a filter on the tree itself would not see
    // them.
    m_pTree->viewport()->installEventFilter(this);
    if (CRgnUnitManager* mgr = CRgnUnitManager::GetInstance())
        mgr->LoadRgnUnitTree(m_pTree);
    // Gives every item a box and takes away Qt's automatic parent state; clicks are handled
    // through eventFilter instead. It has to run before CheckSourceChannel, whose tick it would
    // clear.
    for (QTreeWidgetItemIterator it(m_pTree); *it; ++it) {
        (*it)->setFlags(((*it)->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
        (*it)->setCheckState(0, Qt::Unchecked);
    }
    m_pTree->expandAll();

    // The scene picture, the candidates and the person's pictures.
    m_pPicture = new CImageArea(this);
    SetCtrlId(m_pPicture, IDC_PICTURE);
    m_pPicture->setGeometry(x0, T, R - x0, 250);
    m_pPicture->setAutoFillBackground(true);
    QPalette pal = m_pPicture->palette();
    pal.setColor(QPalette::Window, QColor(200, 200, 200));
    m_pPicture->setPalette(pal);

    // Builds a row of face cells inside a scroll area that scrolls sideways. The row is created
    // without a parent because setWidget makes the scroll area its owner. The 18 pixels added to
    // the cell height leave room for the horizontal scroll bar, and the caller moves the area to
    // its final x.
    auto strip = [this](int pagerId, int cells, int y, int w) {
        auto* row = new CFacePicListDlg;
        row->SetFacePicCount(cells);
        row->m_nPicWidth = kCell;
        row->m_nPicHeight = kCell;
        row->resize(cells * kCell, kCell);
        auto* pager = new QScrollArea(this);
        SetCtrlId(pager, pagerId);
        pager->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        pager->setWidget(row);
        pager->setGeometry(0, y, w, kCell + 18);
        return std::make_pair(row, pager);
    };
    label(QStringLiteral("待选择图像"), x0, T + 256, 200, 20);
    auto [cand, candPager] = strip(IDC_CANDIDATE_PAGER, kCandidates, T + 278, R - x0);
    m_pCandidates = cand;
    candPager->move(x0, T + 278);
    m_btnSelFace = new QPushButton(QStringLiteral("添加"), this);
    SetCtrlId(m_btnSelFace, IDC_BTN_SEL_FACE);
    m_btnSelFace->setAutoDefault(false);
    m_btnSelFace->setGeometry(x0 + (R - x0) / 2 - 40, T + 380, 80, 24);
    connect(m_btnSelFace, &QPushButton::clicked, this, [this] { OnBnClickedBtnSelFacePic(); });
    label(QStringLiteral("人员图像"), x0, T + 406, 200, 20);
    auto [person, personPager] = strip(IDC_PERSON_PAGER, kPersonPictures, T + 428, R - x0);
    m_pPersonPics = person;
    personPager->move(x0, T + 428);

    // The person's data.
    const int y0 = T + 536;
    label(QStringLiteral("姓名:"), x0, y0, 60, 22);
    label(QStringLiteral("籍贯:"), x0, y0 + 28, 60, 22);
    label(QStringLiteral("证件类型:"), x0, y0 + 56, 60, 22);
    label(QStringLiteral("备注:"), x0, y0 + 84, 60, 22);
    label(QStringLiteral("出生年月:"), x0 + 250, y0, 60, 22);
    label(QStringLiteral("城市:"), x0 + 250, y0 + 28, 60, 22);
    label(QStringLiteral("证件号:"), x0 + 250, y0 + 56, 60, 22);
    label(QStringLiteral("性别:"), x0 + 500, y0, 50, 22);
    label(QStringLiteral("优先级:"), x0 + 500, y0 + 28, 50, 22);
    auto edit = [this](int id, int x, int y, int w) {
        auto* e = new QLineEdit(this);
        SetCtrlId(e, id);
        e->setMaxLength(kTextChars);
        e->setGeometry(x, y, w, 22);
        return e;
    };
    auto combo = [this](int id, int x, int y, int w) {
        auto* c = new QComboBox(this);
        SetCtrlId(c, id);
        c->setGeometry(x, y, w, 22);
        return c;
    };
    m_editName = edit(IDC_NAME, x0 + 64, y0, 160);
    m_cbProvince = combo(IDC_PROVINCE, x0 + 64, y0 + 28, 160);
    m_cbCertType = combo(IDC_CERT_TYPE, x0 + 64, y0 + 56, 160);
    m_editRemark = edit(IDC_REMARK, x0 + 64, y0 + 84, 410);
    m_cbBirthYear = combo(IDC_BIRTH_YEAR, x0 + 314, y0, 90);
    m_cbBirthMonth = combo(IDC_BIRTH_MONTH, x0 + 406, y0, 68);
    m_cbCity = combo(IDC_CITY, x0 + 314, y0 + 28, 160);
    m_editCertNumber = edit(IDC_CERT_NUMBER, x0 + 314, y0 + 56, 160);
    m_cbSex = combo(IDC_SEX, x0 + 554, y0, 90);
    m_cbLevel = combo(IDC_LEVEL, x0 + 554, y0 + 28, 90);
    m_cbListType = combo(IDC_LIST_TYPE, x0 + 554, y0 + 56, 90);
    m_cbListType->hide();

    // Needs all six combo boxes to exist, and has to come before the default indexes are set, as
    // an empty box has no entry 1.
    vblistform::FillCodeLists(m_cbBirthYear, m_cbBirthMonth, m_cbSex, m_cbProvince, m_cbCertType, m_cbLevel);
    m_cbSex->setCurrentIndex(1);
    m_cbLevel->setCurrentIndex(1);
    m_cbListType->addItem(QStringLiteral("黑名单"), 2);
    m_cbListType->addItem(QStringLiteral("白名单"), 1);
    // Filled by hand once the provinces are in. The signal is connected only afterwards, so
    // filling the province list does not start it.
    FillCityCombo();
    connect(m_cbProvince, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) { FillCityCombo(); });

    m_btnOK = new QPushButton(QStringLiteral("确定"), this);
    m_btnCancel = new QPushButton(QStringLiteral("取消"), this);
    SetCtrlId(m_btnOK, IDOK);
    SetCtrlId(m_btnCancel, IDCANCEL);
    m_btnOK->setAutoDefault(false);
    m_btnCancel->setAutoDefault(false);
    m_btnOK->setGeometry(R - 180, y0 + 84, 80, 24);
    m_btnCancel->setGeometry(R - 90, y0 + 84, 80, 24);
    connect(m_btnOK, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });

    // These steps rely on the finished controls: the first needs the loaded tree, the second the
    // candidate row. The result of the detection is not used here: after a failure the user has
    // seen the message and the dialog still opens with the picture.
    CheckSourceChannel();
    ResolveFaceImage(reinterpret_cast<const BYTE*>(m_Picture.constData()), DWORD(m_Picture.size()));
    m_pPicture->SetImage(m_Picture.constData(), std::size_t(m_Picture.size()), 2);
    return TRUE;
}

// Takes over left and right presses on the tree. Returning true keeps the event from the tree, so
// its own handling does not act on the same click; other buttons and other widgets go to the base
// class.
bool CRegPicBlacklistDlg::eventFilter(QObject* watched, QEvent* e)
{
    if (m_pTree && watched == m_pTree->viewport()) {
        if (e->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton || me->button() == Qt::RightButton) {
                CUtilFunction::OnTreeCheckClick(m_pTree, me->position().toPoint());
                return true;
            }
        } else if (e->type() == QEvent::MouseButtonDblClick) {
            // Swallowed, unless it hits an item's expand button.
            CUtilFunction::OnTreeDblClick(m_pTree, static_cast<QMouseEvent*>(e)->position().toPoint());
            return true;
        }
    }
    return CColorTitleDlg::eventFilter(watched, e);
}

// Called once on opening and after each change of province, so the city list belongs to the
// province shown.
void CRegPicBlacklistDlg::FillCityCombo() { vblistform::FillCities(m_cbCity, Code(m_cbProvince)); }

// Ticks the first channel that matches both index and device ID, since channel indexes can repeat
// from one device to the next. Without a match nothing is ticked and the choice is left to the
// user.
void CRegPicBlacklistDlg::CheckSourceChannel()
{
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    if (!mgr)
        return;
    for (QTreeWidgetItemIterator it(m_pTree); *it; ++it) {
        CRgnUnitPtr unit = mgr->GetRgnUnitByID((*it)->data(0, Qt::UserRole).toInt());
        CChannelPtr chan = unit && unit->IsChannel() ? unit->GetChannel() : CChannelPtr();
        if (chan && chan->GetChanIndex() == m_nChanIndex
            && chan->GetDevID().compare(m_strDevID, Qt::CaseInsensitive) == 0) {
            (*it)->setCheckState(0, Qt::Checked);
            return;
        }
    }
}

// Logs the device on if it has no login yet, so a call can reach the network even though the
// method is const. A negative result means that the device is unknown or the login failed.
LONG CRegPicBlacklistDlg::GetLoginID() const
{
    CDeviceManager* devs = CDeviceManager::GetInstance();
    CDevicePtr dev = devs ? devs->GetDeviceByID(m_strDevID) : CDevicePtr();
    if (!dev)
        return -1;
    if (dev->GetLoginID() < 0)
        dev->Login();
    return dev->GetLoginID();
}

// Logs and shows the text but changes no state; the caller decides whether to stop or go on.
void CRegPicBlacklistDlg::Fail(const QString& text)
{
    XLOG(LOG_EXCEPTION, text);
    vmsgbox::Show(this, text);
}

// Goes from the cheap check to the costly one: picture size, then login, then detection on the
// device, which fills m_pCandidates. Each failure has shown its own message by the time FALSE is
// returned.
BOOL CRegPicBlacklistDlg::ResolveFaceImage(const BYTE* pData, DWORD nLen)
{
    int w = 0, h = 0;
    // The order of the tests counts: the size is read only when there is data, and w and h are
    // judged only after GetPicSize has succeeded.
    if (!pData || nLen == 0 || !CUtilFunction::GetPicSize(nLen, pData, &w, &h) || w <= 0 || h <= 0) {
        Fail(QStringLiteral("解析人脸图片失败(失败原因:获取图像数据信息失败)"));
        return FALSE;
    }
    const LONG login = GetLoginID();
    if (login < 0) {
        Fail(QStringLiteral("解析人脸图片出错(失败原因:连接到图片解析设备失败)"));
        return FALSE;
    }
    DWORD err = 0;
    switch (vfacedetect::DetectFaces(login, pData, nLen, w, h, m_pCandidates, &err)) {
    case vfacedetect::DETECT_OK:
        return TRUE;
    case vfacedetect::DETECT_NO_BUFFER:
        Fail(QStringLiteral("解析人脸图片失败(失败原因:分配缓冲区错误)"));
        return FALSE;
    default:
        Fail(QStringLiteral("解析人脸图片出错(失败原因:%1)").arg(GetSDKErrorText(int(err))));
        return FALSE;
    }
}

void CRegPicBlacklistDlg::OnBnClickedBtnSelFacePic()
{
    // The row shows the candidate's own picture.
    vblistform::TakeCandidateFace(
        m_pCandidates, m_pPersonPics, kPersonPictures, false, [this] { return GetLoginID(); }, this,
        [this](const QString& text) { Fail(text); });
}

// Name and certificate are checked before the pictures, and an empty reason means no fault so far,
// so the user sees one message at a time, for the first fault found.
BOOL CRegPicBlacklistDlg::ValidateParams()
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
    Fail(QStringLiteral("注册黑名单失败(失败原因:%1)").arg(reason));
    return FALSE;
}

// Walks down through regions and collects ticked channels. A region's own box is not looked at:
// with channels 11 and 13 ticked and 12 not, the result is 11, 13 whether or not the region is
// ticked. An item without a known unit is dropped together with everything below it.
void CRegPicBlacklistDlg::CollectChecked(QTreeWidgetItem* pItem, std::vector<int>& ids) const
{
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    const int id = pItem->data(0, Qt::UserRole).toInt();
    CRgnUnitPtr unit = mgr ? mgr->GetRgnUnitByID(id) : CRgnUnitPtr();
    if (!unit)
        return;
    if (unit->IsRegion()) {
        for (int i = 0; i < pItem->childCount(); ++i)
            CollectChecked(pItem->child(i), ids);
    } else if (unit->IsChannel() && pItem->checkState(0) == Qt::Checked) {
        ids.push_back(id);
    }
}

void CRegPicBlacklistDlg::GetCheckedChanIDs(std::vector<int>& ids) const
{
    // CollectChecked only appends, so leftovers from an earlier call have to go first.
    ids.clear();
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i)
        CollectChecked(m_pTree->topLevelItem(i), ids);
}

// Zeroes the record before setting anything, so fields not filled below stay 0. The list type 2 is
// the value OnInitDialog gives the 黑名单 entry.
void CRegPicBlacklistDlg::FillRecord(ZOLT_BLIST_RECORD& r) const
{
    std::memset(&r, 0, sizeof r);
    r.dwSize = sizeof r;
    r.dwRegisterID = 1;
    r.dwGroupNo = 1;
    r.byListType = 2;
    vblistform::PutPersonFields(r, {m_cbLevel, m_cbSex, m_cbCertType, m_cbBirthYear, m_cbBirthMonth, m_editName,
                                    m_editCertNumber, m_editRemark, m_cbProvince, m_cbCity});
}

// Builds a fresh request for each channel and sends it. The unique_ptr frees it on both ways out;
// a refusal is reported with the name of the point and the SDK's error text.
BOOL CRegPicBlacklistDlg::RegisterToChannel(LONG lLoginID, int nChanIndex, const QString& strPoint)
{
    auto param = std::make_unique<ZOLT_BLIST_ADD_PARAM>();
    // Has to come before FillRecord and PutPersonPictures, whose data it would wipe out.
    std::memset(param.get(), 0, sizeof *param);
    param->dwSize = sizeof *param;
    FillRecord(param->struRecord);
    vblistform::PutPersonPictures(m_pPersonPics, *param);
    if (!ZOLT_AddBlackList(lLoginID, nChanIndex, param.get())) {
        Fail(QStringLiteral("注册黑名单到监控点 '%1' 失败(失败原因:%2)")
                 .arg(strPoint, GetSDKErrorText(int(ZOLT_GetLastError()))));
        return FALSE;
    }
    return TRUE;
}

// Right, form and selection are tested before anything is sent, and each of these tests leaves the
// dialog open when it fails. After that the points are handled one by one, and a failure at one
// does not keep the next from being tried.
void CRegPicBlacklistDlg::OnBnClickedOk()
{
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    CDeviceManager* devs = CDeviceManager::GetInstance();
    if (!mgr || !devs)
        return;
    if (!CUserManager::CheckCurUserRight(USER_RIGHT_UPDATE_BLIST))
        return;
    if (!ValidateParams())
        return;
    std::vector<int> ids;
    GetCheckedChanIDs(ids);
    if (ids.empty()) {
        vmsgbox::Show(this, QStringLiteral("请选择要注册黑名单的监控点"));
        return;
    }
    for (int id : ids) {
        CRgnUnitPtr unit = mgr->GetRgnUnitByID(id);
        // Stays null for a unit that has disappeared or is not a channel, and the loop then moves
        // on without a message.
        CChannelPtr chan = unit && unit->IsChannel() ? unit->GetChannel() : CChannelPtr();
        if (!chan)
            continue;
        CDevicePtr dev = devs->GetDeviceByID(chan->GetDevID());
        if (!dev)
            continue;
        // The login stays with the device: of two ticked channels on one device, the first logs it
        // on and the second finds a valid ID.
        if (dev->GetLoginID() < 0)
            dev->Login();
        if (dev->GetLoginID() < 0) {
            // The three texts fill %1 to %3 in one pass; the port comes after them because arg
            // then takes the lowest marker left, %4.
            Fail(QStringLiteral("注册黑名单到监控点 '%1' 失败(失败原因:设备%2(%3:%4)不在线)")
                     .arg(unit->GetName(), dev->GetDevName(), dev->GetDevIP())
                     .arg(dev->GetDevPort()));
            continue;
        }
        RegisterToChannel(dev->GetLoginID(), chan->GetChanIndex(), unit->GetName());
    }
    vmsgbox::Show(this, QStringLiteral("黑名单注册完成"));
    EndDialog(IDOK);
}
