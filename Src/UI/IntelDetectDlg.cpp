/*
 * Searches a face server for captures that resemble a chosen face. The face comes from a picture
 * file, a video frame or an earlier hit, and the channel from the tree. OnBnClickedBtnCompare
 * builds and checks m_Cond, and UpdateQueryResult copies it to m_RunCond for the worker, which
 * runs DoProcessFDRequest behind a progress box. The worker leaves the widgets alone: it queues
 * its hits to the UI thread and shares m_bCancel, m_nFoundCount and the locked state text.
 * m_hDoneEvent tells that it has ended, and then the list is sorted and counted.
 */
#include "IntelDetectDlg.h"
#include "BtnST.h"
#include "CapVideoPicDlg.h"
#include "Channel.h"
#include "CtrlId.h"
#include "Device.h"
#include "DeviceManager.h"
#include "FaceDetectUtil.h"
#include "FaceHitCmd.h"
#include "ImageArea.h"
#include "ImageViewerDlg.h"
#include "PlaceText.h"
#include "RgnUnit.h"
#include "RgnUnitManager.h"
#include "SDKError.h"
#include "SearchProcThread.h"
#include "SkinRes.h"
#include "SxGroupBox.h"
#include "UIMessages.h"
#include "UserManager.h"
#include "UtilFunction.h"
#include "xLog.h"
#include "xStatic.h"
#include "ThumbIcon.h"
#include <vplat/filedialog.h>
#include <vplat/msgbox.h>
#include <vplat/picture.h>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Devices of another type are skipped by the search. ImageViewerDlg.cpp compares with the same
// number to choose where a picture comes from, so the two constants must agree.
constexpr int kFaceServerType = 177;
constexpr int kCellSize = 80;
const QColor kPageBack(230, 230, 230);

double OleOf(const QDateTime& t)
{
    return CUtilFunction::DateTimeToOle(t);
}

// Builds the caption of a row: date and time padded with zeros, then the similarity as a plain
// number. A similarity of 87 ends the text with " - 87".
QString HitText(const CFaceSearchItem& it)
{
    const QDateTime t = CUtilFunction::OleToDateTime(it.dtCapTime);
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d - %d", t.date().year(), t.date().month(), t.date().day(),
                             t.time().hour(), t.time().minute(), t.time().second(), int(it.dwSimilarity));
}

// A row of the result list keeps its hit and its thumbnail; both go with the row.
class CSearchRow : public QListWidgetItem {
public:
    CSearchRow(const CFaceSearchItem& item, const QImage& thumb)
        : QListWidgetItem(HitText(item))
        , hit(item)
        , image(thumb)
    {
    }
    // The list's sort: by similarity (higher similarity is "greater").
    bool operator<(const QListWidgetItem& other) const override
    {
        // The cast needs every item of the list to be a CSearchRow. AddSearchResult keeps to this,
        // and a plain QListWidgetItem in the list would break the sort.
        return hit.dwSimilarity < static_cast<const CSearchRow&>(other).hit.dwSimilarity;
    }
    CFaceSearchItem hit;
    QImage image;
};

// Gives null for a row outside the list, including the -1 that FirstSelectedRow returns when
// nothing is selected.
CSearchRow* RowOf(QListWidget* list, int n)
{
    return n >= 0 && n < list->count() ? static_cast<CSearchRow*>(list->item(n)) : nullptr;
}

} // namespace

CIntelDetectDlg::CIntelDetectDlg()
    : CChildPageDlg(IDD)
{
}

CIntelDetectDlg::~CIntelDetectDlg()
{
    // A worker the progress box stopped waiting for still reads this page: it is told to stop and
    // ends on its own.
    m_bCancel = 1;
    // This waits without a limit, so the event must be set on every way a search can end: each
    // exit of DoProcessFDRequest and a thread that failed to start.
    m_hDoneEvent.Wait(INFINITE);
}

BOOL CIntelDetectDlg::Create(QWidget* pParent)
{
    if (!CChildPageDlg::Create(pParent))
        return FALSE;
    SetKeyFilter(TRUE);
    // The controls come first, because the tree is loaded into one of them and the layout places
    // them all.
    InitCtrls();
    LoadTree();
    AdjustLayout();
    return TRUE;
}

void CIntelDetectDlg::InitCtrls()
{
    setAutoFillBackground(true);
    QPalette bg = palette();
    bg.setColor(QPalette::Window, kPageBack);
    setPalette(bg);

    // An id of 0 leaves the label without a control id.
    auto label = [this](int id, const QString& text) {
        auto* l = new CxStatic(this);
        if (id)
            SetCtrlId(l, id);
        l->setText(text);
        return l;
    };
    m_pTreeTitle = label(IDC_TREE_TITLE, QStringLiteral("监控点选择"));
    m_pListTitle = label(IDC_LIST_TITLE, QStringLiteral("比对结果"));
    for (CxStatic* l : {m_pTreeTitle, m_pListTitle}) {
        l->SetBkBitmap(234);
        l->SetTextColor(QColor(255, 255, 255));
    }
    m_pGrpPicture = new CSxGroupBox(QStringLiteral("解析图片"), this);
    SetCtrlId(m_pGrpPicture, IDC_GROUP_PICTURE);
    m_pGrpFaces = new CSxGroupBox(QString(), this);
    SetCtrlId(m_pGrpFaces, IDC_GROUP_FACES);
    m_pGrpCond = new CSxGroupBox(QString(), this);
    SetCtrlId(m_pGrpCond, IDC_GROUP_COND);

    m_pTree = new QTreeWidget(this);
    SetCtrlId(m_pTree, IDC_TREE);
    m_pTree->setHeaderHidden(true);
    m_pTree->setRootIsDecorated(true);
    // Mouse events of an item view arrive at its viewport, so the filter is installed there and
    // not on the tree.
    m_pTree->viewport()->installEventFilter(this);
    QPalette tp = m_pTree->palette();
    tp.setColor(QPalette::Base, kPageBack);
    m_pTree->setPalette(tp);
    connect(m_pTree, &QTreeWidget::currentItemChanged, this, [this] { OnTreeSelChanged(); });

    m_pSrcPicture = new CImageArea(this);
    SetCtrlId(m_pSrcPicture, IDC_SRC_PICTURE);
    m_pSrcPicture->SetImageRes(vskin::IDB_NO_PICTURE);
    m_pDstPicture = new CImageArea(this);
    SetCtrlId(m_pDstPicture, IDC_DST_PICTURE);
    m_pDstPicture->SetImageRes(vskin::IDB_FACE_RED);

    // The face strip scrolls sideways inside its pager.
    m_pPager = new QScrollArea(this);
    SetCtrlId(m_pPager, IDC_PAGER);
    m_pPager->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_pPager->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pPager->setFrameShape(QFrame::Box);
    m_pFaceStrip = new CFacePicListDlg;
    m_pFaceStrip->SetFacePicCount(kFaceCells);
    m_pFaceStrip->m_nPicWidth = kCellSize;
    m_pFaceStrip->m_nPicHeight = kCellSize;
    // All cells lie side by side in one row, which is normally wider than the pager, so the strip
    // scrolls sideways.
    m_pFaceStrip->resize(kFaceCells * kCellSize, kCellSize);
    m_pFaceStrip->SetNotify(this);
    // The strip was created without a parent. From here on the scroll area owns it and deletes it.
    m_pPager->setWidget(m_pFaceStrip);
    QPalette sp = m_pPager->palette();
    sp.setColor(QPalette::Window, kPageBack);
    m_pPager->setPalette(sp);

    m_pPicBar = new QWidget(this);
    m_pPicBar->setAutoFillBackground(true);
    QPalette pb = m_pPicBar->palette();
    pb.setColor(QPalette::Window, QColor(0xBE, 0xBE, 0xBE));
    m_pPicBar->setPalette(pb);

    m_pBtnSelImage = new QToolButton(this);
    SetCtrlId(m_pBtnSelImage, IDC_BTN_SEL_IMAGE);
    m_pBtnSelImage->setText(QStringLiteral("选择图像"));
    // The button has two parts: a click on its face opens the file dialog, and the arrow opens the
    // menu with the two video sources.
    m_pBtnSelImage->setPopupMode(QToolButton::MenuButtonPopup);
    m_pSelImageMenu = new QMenu(QStringLiteral("选择图像"), this);
    QAction* fromRecord = m_pSelImageMenu->addAction(QStringLiteral("从录像视频中提取"));
    fromRecord->setData(int(ID_CAPTURE_RECORD));
    QAction* fromLive = m_pSelImageMenu->addAction(QStringLiteral("从实时视频中提取"));
    fromLive->setData(int(ID_CAPTURE_LIVE));
    connect(fromRecord, &QAction::triggered, this, [this] { CapturePicFromVideo(0); });
    connect(fromLive, &QAction::triggered, this, [this] { CapturePicFromVideo(1); });
    m_pBtnSelImage->setMenu(m_pSelImageMenu);
    connect(m_pBtnSelImage, &QToolButton::clicked, this, [this] { OnBnClickedBtnSelImage(); });

    m_pBtnClear = new CButtonST(this);
    SetCtrlId(m_pBtnClear, IDC_BTN_CLEAR);
    m_pBtnClear->setText(QStringLiteral("清空"));
    connect(m_pBtnClear, &QPushButton::clicked, this, &CIntelDetectDlg::OnBnClickedBtnClear);

    m_pSimilarityLabel = label(IDC_SIMILARITY_LABEL, QStringLiteral("相似度： >="));
    m_pSimilarity = new QLineEdit(QStringLiteral("70"), this);
    SetCtrlId(m_pSimilarity, IDC_SIMILARITY);
    m_pSimilarity->setMaxLength(3);
    // The validator admits up to three digits, also none at all and values up to 999. The range of
    // 1 to 100 is checked in CheckQueryCond.
    m_pSimilarity->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this));
    m_pPercent = label(IDC_PERCENT, QStringLiteral("%"));

    m_pLimitCheck = new QCheckBox(QStringLiteral("启用条目限制:"), this);
    SetCtrlId(m_pLimitCheck, IDC_LIMIT_CHECK);
    m_pLimitCheck->setChecked(true);
    m_pLimit = new QSpinBox(this);
    SetCtrlId(m_pLimit, IDC_LIMIT_SPIN);
    m_pLimit->setRange(0, 9999);   // at most 4 digits; a typed value is kept within 1..2000
    m_pLimit->setValue(m_nLimit);
    connect(m_pLimitCheck, &QCheckBox::toggled, this, [this](bool on) {
        // The same flag is read again from the check box in BuildQueryCond, so a search uses what
        // the page shows.
        m_pLimit->setEnabled(on);
        m_bLimit = on ? TRUE : FALSE;
    });
    connect(m_pLimit, &QSpinBox::valueChanged, this, [this](int v) {
        // A value outside the range is corrected at once. setValue() enters this handler a second
        // time with the clamped number, which then equals itself, so the recursion ends there.
        const int clamped = std::clamp(v, 1, kMaxLimit);
        if (clamped != v)
            m_pLimit->setValue(clamped);
        m_nLimit = clamped;
    });

    m_pStartLabel = label(0, QStringLiteral("开始时间："));
    m_pEndLabel = label(0, QStringLiteral("结束时间："));
    // The default period is the whole current day, from 00:00:00 to 23:59:59, taken when the page
    // is created.
    const QDate today = QDate::currentDate();
    m_pStart = new QDateTimeEdit(QDateTime(today, QTime(0, 0, 0)), this);
    m_pEnd = new QDateTimeEdit(QDateTime(today, QTime(23, 59, 59)), this);
    for (QDateTimeEdit* e : {m_pStart, m_pEnd}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd   HH:mm:ss"));
        e->setCalendarPopup(true);
    }
    SetCtrlId(m_pStart, IDC_START_TIME);
    SetCtrlId(m_pEnd, IDC_END_TIME);

    m_pBtnCompare = new CButtonST(this);
    SetCtrlId(m_pBtnCompare, IDC_BTN_COMPARE);
    m_pBtnCompare->SetBitmaps(301, 0xFF00FF, 300, 0xFF00FF);
    m_pBtnCompare->SetCaption(QStringLiteral("比对"), TRUE, TRUE, 110, 110, 0, 0, 0, 0);
    connect(m_pBtnCompare, &QPushButton::clicked, this, &CIntelDetectDlg::OnBnClickedBtnCompare);

    // Hits: 100 x 100 thumbnails in cells of 125 x 140, captioned with time and similarity on two
    // lines.
    m_pList = new QListWidget(this);
    SetCtrlId(m_pList, IDC_LIST);
    m_pList->setViewMode(QListView::IconMode);
    m_pList->setIconSize(QSize(kThumbSize, kThumbSize));
    m_pList->setWordWrap(true);
    m_pList->setGridSize(QSize(125, 140));
    m_pList->setResizeMode(QListView::Adjust);
    m_pList->setMovement(QListView::Static);
    m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    m_pList->viewport()->installEventFilter(this);
    QPalette lp = m_pList->palette();
    lp.setColor(QPalette::Base, QColor(243, 245, 246));
    m_pList->setPalette(lp);
    // A double click begins with a single click, so opening a hit in the viewer also makes it the
    // face to search for.
    connect(m_pList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { OnResultClicked(m_pList->row(item)); });
    connect(m_pList, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { ShowPicByFaceIndex(m_pList->row(item)); });
    connect(m_pList, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QListWidgetItem* item = m_pList->itemAt(pos);
        // A right click on empty space passes -1 as the row. PrepareMenu may then still return the
        // menu, with its actions set for no row.
        if (QMenu* menu = PrepareMenu(item ? m_pList->row(item) : -1))
            menu->popup(m_pList->viewport()->mapToGlobal(pos));
    });
    m_pRecordCount = label(IDC_RECORD_COUNT, QStringLiteral("共0条记录"));
    // The helper takes the count label, so it has to be created after it.
    m_pEndWait = new CWorkerEndWait(this, m_hDoneEvent, m_pRecordCount);
    m_pRecordCount->SetBkBitmap(241);
}

void CIntelDetectDlg::LoadTree()
{
    if (CRgnUnitManager* pMgr = CRgnUnitManager::GetInstance())
        pMgr->LoadRgnUnitTree(m_pTree);
    m_pTree->expandAll();
}

void CIntelDetectDlg::AdjustLayout()
{
    // A layout call before InitCtrls finds no controls and does nothing.
    if (!m_pTree)
        return;
    const QRect rc = rect();
    // R and B lie one past the last pixel, because QRect::right() and bottom() are the last ones
    // inside. Widths below are then plain differences.
    const int L = rc.left(), T = rc.top(), R = rc.right() + 1, B = rc.bottom() + 1;
    m_pTreeTitle->setGeometry(L, T, 250, 29);
    // In a very low window the difference is negative, and a height of 0 is used instead.
    m_pTree->setGeometry(L, T + 29, 250, std::max(0, B - (T + 29)));

    m_pGrpPicture->setGeometry(L + 254, T, 262, 232);
    m_pSrcPicture->setGeometry(L + 258, T + 16, 250, 184);
    m_pPicBar->setGeometry(L + 258, T + 200, 250, 29);
    m_pBtnSelImage->setGeometry(L + 328, T + 206, 90, 20);
    m_pBtnClear->setGeometry(L + 418, T + 206, 90, 20);
    m_pDstPicture->setGeometry(L + 524, T + 12, 100, 100);

    // The strip reaches to 16 before the right edge but stays at least one cell wide. With L = 0
    // and R = 700 the edge would be 684, so 632 + 80 = 712 is taken and the strip runs past the
    // window.
    const int stripRight = std::max(L + 632 + kCellSize, R - 16);
    m_pGrpFaces->setGeometry(L + 628, T, stripRight - (L + 628) + 8, 122);
    m_pPager->setGeometry(L + 632, T + 20, stripRight - (L + 632), kCellSize + 18);

    // The conditions in two rows under the strip; a window too narrow for them gets three.
    m_pGrpCond->setGeometry(L + 520, T + 120, stripRight - (L + 520) + 8, 112);
    const int x = L + 532;
    // One row with both times and the button needs 530 + 150 = 680 from x. With L = 0, x is 532,
    // so stripRight must reach 1212 and the page must be 1228 wide.
    const bool wide = stripRight - x >= 530 + 150;
    // In the narrow layout the second row moves up by 10, from 176 to 166, to make room for the
    // end time in a third row at 198.
    const int y1 = T + 136, y2 = wide ? T + 176 : T + 166, y3 = T + 198;
    m_pSimilarityLabel->setGeometry(x, y1, 78, 22);
    m_pSimilarity->setGeometry(x + 80, y1, 40, 22);
    m_pPercent->setGeometry(x + 122, y1, 16, 22);
    m_pLimitCheck->setGeometry(x + 150, y1, 110, 22);
    m_pLimit->setGeometry(x + 262, y1, 70, 22);
    m_pStartLabel->setGeometry(x, y2, 70, 22);
    m_pStart->setGeometry(x + 72, y2, 180, 22);
    m_pEndLabel->setGeometry(wide ? x + 262 : x, wide ? y2 : y3, 70, 22);
    m_pEnd->setGeometry(wide ? x + 334 : x + 72, wide ? y2 : y3, 180, 22);
    if (wide)
        m_pBtnCompare->setGeometry(std::max(x + 530, stripRight - 150), y2 - 4, 142, 30);
    else
        m_pBtnCompare->setGeometry(x + 270, y2 + 10, 142, 30);

    m_pListTitle->setGeometry(L + 254, T + 233, std::max(0, R - 4 - (L + 254)), 29);
    // The lowest 27 pixels are left free for the record count.
    m_pList->setGeometry(L + 254, T + 262, std::max(0, R - 4 - (L + 254)), std::max(0, B - 27 - (T + 262)));
    m_pRecordCount->setGeometry(L + 258, B - 27, 87, 27);
}

void CIntelDetectDlg::OnShowWindow(BOOL bShow)
{
    if (bShow)
        AdjustLayout();
}

// Watches two viewports. Mouse presses on the tree are used and passed on, so the tree still
// selects the item, while tool tips of the result list are handled here completely.
bool CIntelDetectDlg::eventFilter(QObject* watched, QEvent* e)
{
    if (m_pTree && watched == m_pTree->viewport()) {
        if (e->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton || me->button() == Qt::RightButton)
                CUtilFunction::OnTreeCheckClick(m_pTree, me->position().toPoint());
        }
    }
    if (m_pList && watched == m_pList->viewport() && e->type() == QEvent::ToolTip) {
        vfacehit::ShowItemTip(m_pList, e, [this](int row) { return ItemTipText(row); });
        // The event ends here, otherwise the list would go on to handle the tool tip itself.
        return true;
    }
    return CChildPageDlg::eventFilter(watched, e);
}

LRESULT CIntelDetectDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_RES_CHANGED:
        LoadTree();
        return 0;
    case WM_GET_ADJACENT_PIC:
        // The pointer belongs to the sender, which waits in SendMessage, so it may be used during
        // this call but must not be kept.
        return OnGetAdjacentPic(int(wParam), reinterpret_cast<CViewerPicInfo*>(lParam));
    default:
        return CChildPageDlg::OnMessage(msg, wParam, lParam);
    }
}

// ---- choosing the face ------------------------------------------------------------------------

int CIntelDetectDlg::SelectedChanUnit() const
{
    QTreeWidgetItem* item = m_pTree->currentItem();
    // Qt can keep an item as the current one although it is no longer selected. Both are asked
    // for, so a deselected point is not searched.
    if (!item || !item->isSelected())
        return -1;
    const int id = item->data(0, Qt::UserRole).toInt();
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    CRgnUnitPtr unit = mgr ? mgr->GetRgnUnitByID(id) : CRgnUnitPtr();
    // Nodes that are not channels give -1 just as an empty selection does, so callers need to test
    // for a negative id and nothing else.
    return unit && unit->IsChannel() && unit->GetChannel() ? id : -1;
}

void CIntelDetectDlg::OnTreeSelChanged()
{
    QTreeWidgetItem* item = m_pTree->currentItem();
    const int id = item ? item->data(0, Qt::UserRole).toInt() : -1;
    // Compared by unit id, so a change of the current item within the same unit keeps the picture.
    // Another unit may belong to another device, and the faces found for the old one are dropped.
    if (id != m_nTreeUnit) {
        m_nTreeUnit = id;
        OnBnClickedBtnClear();
    }
}

// Goes from the chosen unit to its channel and on to the device, and gives -1 when a link is
// missing. An offline device gets one login attempt, which can take time, and the id read
// afterwards is still negative if it failed.
LONG CIntelDetectDlg::GetChanLoginID()
{
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    CRgnUnitPtr unit = mgr ? mgr->GetRgnUnitByID(SelectedChanUnit()) : CRgnUnitPtr();
    CChannelPtr chan = unit ? unit->GetChannel() : CChannelPtr();
    CDeviceManager* devs = CDeviceManager::GetInstance();
    CDevicePtr dev = chan && devs ? devs->GetDeviceByID(chan->GetDevID()) : CDevicePtr();
    if (!dev)
        return -1;
    if (dev->GetLoginID() < 0)
        dev->Login();
    return dev->GetLoginID();
}

void CIntelDetectDlg::OnBnClickedBtnSelImage(const QString& chosen)
{
    // One pick at a time: nothing of a picture still being decoded comes up while the file dialog
    // (or a message) is open; a file chosen takes its place, a cancelled dialog leaves it to come.
    CImageArea::CHold hold(m_pSrcPicture);
    if (SelectedChanUnit() < 0) {
        vmsgbox::Show(this, QStringLiteral("请选择要检索的通道节点"));
        return;
    }
    const LONG login = GetChanLoginID();
    // A path handed in by the caller skips the file dialog.
    QString path = chosen;
    if (path.isEmpty())
        path = vfiledlg::GetOpenFileName(this, QString(), QString(),
                                         QStringLiteral("jpg文件 (*.jpg);;bmp文件 (*.bmp);;All Files (*.*)"));
    if (path.isEmpty())
        return;
    // The old picture and its faces go before the new ones come. This also sets the face source to
    // 0, so no comparison can use a face of the old picture.
    OnBnClickedBtnClear();
    // The login was tried before the dialog, but an offline device is reported only now, so a
    // cancelled dialog brings no error message.
    if (login < 0) {
        vmsgbox::Show(this, QStringLiteral("人脸解析失败(失败原因:设备不在线)"));
        return;
    }
    ResolveFaceImageFile(path, login);
}

// Hands the file to PickPictureFile together with a callback that sends the bytes and the decoded
// size to the device. The login id is captured by value, so the picture goes to the device that
// was selected when the file was picked.
void CIntelDetectDlg::ResolveFaceImageFile(const QString& path, LONG lLoginID)
{
    vfacedetect::PickPictureFile(m_pSrcPicture, path, this, "CIntelDetectDlg::ResolveFaceImage", true,
                                 [this, lLoginID](const QByteArray& bytes, const QImage& img) {
                                     ResolveFaceImage(reinterpret_cast<const BYTE*>(bytes.constData()), lLoginID,
                                                      DWORD(bytes.size()), img.width(), img.height());
                                 });
}

// Has the device find the faces in the picture, with m_pFaceStrip as the place for the results. A
// refusal is logged and shown with the library's error text, and a failed allocation is just
// shown.
BOOL CIntelDetectDlg::ResolveFaceImage(const BYTE* pData, LONG lLoginID, DWORD nLen, int nWidth, int nHeight)
{
    // Returns without a message: ShowCapturedPicture passes on a login id that it has not checked.
    if (lLoginID < 0)
        return FALSE;
    DWORD err = 0;
    switch (vfacedetect::DetectFaces(lLoginID, pData, nLen, nWidth, nHeight, m_pFaceStrip, &err)) {
    case vfacedetect::DETECT_OK:
        return TRUE;
    case vfacedetect::DETECT_NO_BUFFER:
        vmsgbox::Show(this, QStringLiteral("解析人脸图片失败(失败原因:分配缓冲区错误)"));
        return FALSE;
    case vfacedetect::DETECT_REFUSED:
    default: {
        const QString text = QStringLiteral("解析人脸图片失败(失败原因:%1)").arg(GetSDKErrorText(int(err)));
        XLOG(LOG_EXCEPTION, text);
        vmsgbox::Show(this, text);
        return FALSE;
    }
    }
}

void CIntelDetectDlg::CapturePicFromVideo(int nSource)
{
    // As for a file: a frame taken takes the place of a picture still being decoded, a cancelled
    // capture leaves it.
    CImageArea::CHold hold(m_pSrcPicture);
    const LONG login = SelectedChanUnit() < 0 ? -1 : GetChanLoginID();
    if (login < 0) {
        vmsgbox::Show(this, QStringLiteral("人脸解析失败(失败原因:设备不在线)"));
        return;
    }
    CCapVideoPicDlg dlg(this);
    dlg.m_nSource = nSource;
    // An optional hook that can prepare the dialog before it runs.
    if (m_fnPrepareCapture)
        m_fnPrepareCapture(dlg);
    if (dlg.DoModal() != IDOK)
        return;
    // The detection needs the bytes and both dimensions, so a dialog closed with OK but without a
    // complete picture changes nothing here.
    if (!dlg.GetPicture() || dlg.m_dwPicLen == 0 || dlg.m_nPicWidth <= 0 || dlg.m_nPicHeight <= 0)
        return;
    // This QByteArray constructor copies the bytes, so they do not depend on the dialog's own
    // buffer.
    ShowCapturedPicture(QByteArray(reinterpret_cast<const char*>(dlg.GetPicture()), qsizetype(dlg.m_dwPicLen)),
                        dlg.m_nPicWidth, dlg.m_nPicHeight);
}

void CIntelDetectDlg::ShowCapturedPicture(const QByteArray& picture, int nWidth, int nHeight)
{
    // The picture is put on the page before the detection, so it is already set when a detection
    // error is reported.
    m_pSrcPicture->SetImage(picture.constData(), std::size_t(picture.size()), 2);
    ResolveFaceImage(reinterpret_cast<const BYTE*>(picture.constData()), GetChanLoginID(), DWORD(picture.size()),
                     nWidth, nHeight);
}

// Shows the chosen cell's face and makes the strip the source of the next search. An empty cell is
// ignored and leaves the earlier choice in place.
void CIntelDetectDlg::OnFacePicSelected(int nIndex)
{
    CFacePicDlg* cell = m_pFaceStrip->GetFacePic(nIndex);
    if (!cell || cell->IsEmpty())
        return;
    QImage image;
    if (cell->GetFacePicInfo(&image, nullptr, nullptr, nullptr))
        m_pDstPicture->SetDecodedImage(image, 2);
    // The source is 1 for a face of the strip, 2 for a row of the result list and 0 for none. The
    // ids of the face are not taken here but in BuildQueryCond, when the comparison starts.
    m_Cond.nFaceSource = 1;
}

void CIntelDetectDlg::OnResultClicked(int nRow)
{
    if (nRow < 0 || nRow >= m_pList->count())
        return;
    const QImage& thumb = RowOf(m_pList, nRow)->image;
    // A hit without a thumbnail leaves the picture as it is, yet it still becomes the source
    // below, because the search needs its picture id and not the image.
    if (!thumb.isNull())
        m_pDstPicture->SetDecodedImage(thumb, 2);
    m_Cond.nFaceSource = 2;
}

void CIntelDetectDlg::OnBnClickedBtnClear()
{
    m_pSrcPicture->SetImageRes(vskin::IDB_NO_PICTURE);
    m_pDstPicture->SetImageRes(vskin::IDB_FACE_RED);
    m_pFaceStrip->RemoveAllFacePics();
    m_Cond.chans.clear();
    // With source 0, CheckQueryCond refuses a search until a face is chosen again.
    m_Cond.nFaceSource = 0;
}

// ---- the search -------------------------------------------------------------------------------

void CIntelDetectDlg::OnBnClickedBtnCompare()
{
    // A worker from the last search may still be running after its progress box has closed. Its
    // event, counter and cancel flag are in use until then, so no new search may start.
    if (IsWorkerEnding()) {
        vmsgbox::Show(this, QString::fromUtf8(CWorkerEndWait::kEndingText));
        return;
    }
    if (!CUserManager::CheckCurUserRight(USER_RIGHT_FACE_DETECT))
        return;
    BuildQueryCond();
    UpdateQueryResult();
}

// Collects the page's settings into m_Cond without judging them, which is left to CheckQueryCond.
// It must run while the old hits are still in the list, because one of them may be the face to
// search for.
void CIntelDetectDlg::BuildQueryCond()
{
    bool ok = false;
    const int similarity = m_pSimilarity->text().trimmed().toInt(&ok);
    // Text that is no number, such as an empty field, becomes 0, which CheckQueryCond refuses as
    // out of range.
    m_Cond.nSimilarity = ok ? similarity : 0;
    m_Cond.dtStart = OleOf(m_pStart->dateTime());
    m_Cond.dtEnd = OleOf(m_pEnd->dateTime());
    m_nLimit = std::clamp(m_pLimit->value(), 1, kMaxLimit);
    m_bLimit = m_pLimitCheck->isChecked() ? TRUE : FALSE;
    // The point is read afresh from the tree, so the list holds one channel, or none when no
    // channel is selected.
    m_Cond.chans.clear();
    CRgnUnitManager* mgr = CRgnUnitManager::GetInstance();
    CRgnUnitPtr unit = mgr ? mgr->GetRgnUnitByID(SelectedChanUnit()) : CRgnUnitPtr();
    if (CChannelPtr chan = unit ? unit->GetChannel() : CChannelPtr())
        m_Cond.chans.emplace_back(chan->GetDevID(), chan->GetChanIndex());
    if (m_Cond.nFaceSource == 1) {
        const int sel = m_pFaceStrip->GetCurSel();
        CFacePicDlg* cell = m_pFaceStrip->GetFacePic(sel);
        // The record is zeroed first, so without a cell its ids are 0 and not those of an earlier
        // search.
        std::memset(&m_Cond.face, 0, sizeof m_Cond.face);
        if (cell) {
            m_Cond.face.dwPicID = DWORD(cell->m_nTag1);
            m_Cond.face.dwFaceID = DWORD(cell->m_nTag3);
        }
        m_Cond.face.struFaceRect = vfacedetect::ToDeviceRect(m_pFaceStrip->GetFaceRect(sel));
    } else if (m_Cond.nFaceSource == 2) {
        // The id is copied out of the row, because UpdateQueryResult deletes all rows before the
        // worker starts.
        const CFaceSearchItem* it = ItemAt(FirstSelectedRow());
        m_Cond.dwFacePicID = it ? it->dwFacePicID : 0;
    }
}

// Reports the first rule that is broken and stops there. Equal start and end times pass, as do the
// similarities 1 and 100 themselves.
BOOL CIntelDetectDlg::CheckQueryCond()
{
    QString reason;
    if (m_Cond.nSimilarity < 1 || m_Cond.nSimilarity > 100)
        reason = QStringLiteral("相似度范围应在1-100之间");
    else if (m_Cond.chans.empty())
        reason = QStringLiteral("请选择要检索的通道节点");
    else if (m_Cond.dtStart > m_Cond.dtEnd)
        reason = QStringLiteral("开始时间不能大于结束时间");
    else if (m_Cond.nFaceSource == 0)
        reason = QStringLiteral("请选择要检索的人脸子图像");
    if (reason.isEmpty())
        return TRUE;
    vmsgbox::Show(this, reason);
    return FALSE;
}

void CIntelDetectDlg::ClearQueryResult()
{
    m_pList->setUpdatesEnabled(false);
    // This deletes the rows together with their hits and thumbnails, so pointers obtained from
    // ItemAt are invalid afterwards.
    m_pList->clear();
    m_pList->setUpdatesEnabled(true);
    m_pRecordCount->setText(QStringLiteral("共%1条记录").arg(0));
}

void CIntelDetectDlg::UpdateQueryResult()
{
    if (IsWorkerEnding()) {
        vmsgbox::Show(this, QString::fromUtf8(CWorkerEndWait::kEndingText));
        return;
    }
    if (!CheckQueryCond())
        return;
    ClearQueryResult();
    // The counter and the cancel flag are reset before the thread starts, since the worker tests
    // both from its first hit on.
    m_nFoundCount = 0;
    SetStateText(QString());
    m_bCancel = 0;
    // The worker searches with a copy of the condition: a click on the tree or on a face changes
    // the page's own while the search runs or ends.
    m_RunCond = m_Cond;
    // The reset has to come before the start. A worker that ends quickly sets the event, and a
    // later reset would lose that signal and leave the waits hanging.
    m_hDoneEvent.Reset();
    // Repainting stays off while hits come in, and FinishList turns it on again after the sort.
    m_pList->setUpdatesEnabled(false);

    CProgressDlg dlg(this);
    dlg.m_pStateNotify = this;
    dlg.m_pfnThreadProc = &FDProcThread;
    dlg.m_pThreadParam = this;
    if (dlg.DoModal() == CProgressDlg::kStartFailed) {
        // No worker exists that could set the event, so it is set here. Otherwise the end wait
        // below and the destructor would wait for a thread that was never started.
        m_hDoneEvent.Set();
        const QString text = QStringLiteral("人脸检索失败（失败原因:创建查询线程失败)");
        XLOG(LOG_EXCEPTION, text);
        vmsgbox::Show(this, text);
    }
    // The list is finished once the worker has ended (its last hits are still on their way).
    m_pEndWait->Then([this] {
        FinishList();
        if (m_nFoundCount == 0)
            vmsgbox::Show(this, QStringLiteral("人脸检索结束，共 0 项结果"));
    });
}

void CIntelDetectDlg::FinishList()
{
    // Hits the worker sent before it ended are still queued for this page: they come in first.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    // Sorted while updates are still off, so the list is painted once, in its final order.
    SortBySimilarity();
    m_pList->setUpdatesEnabled(true);
    ShowSearchCount();
}

void CIntelDetectDlg::ShowSearchCount()
{
    // Counts the rows that are in the list, which can be fewer than m_nFoundCount while hits are
    // still queued.
    m_pRecordCount->setText(QStringLiteral("共%1条记录").arg(m_pList->count()));
}

void CIntelDetectDlg::SetStateText(const QString& text)
{
    // The worker writes this text while the page's side reads it, so both sides take the lock.
    std::lock_guard lock(m_csState);
    m_strStateText = text;
}

QString CIntelDetectDlg::GetStateTitle()
{
    return QStringLiteral("人脸检索:");
}

QString CIntelDetectDlg::GetStateText()
{
    std::lock_guard lock(m_csState);
    return m_strStateText;
}

void CIntelDetectDlg::OnProcessEnd()
{
    // The box stopped waiting: the list is finished when the worker has ended.
    ShowSearchCount();
}

// Asks the worker to stop and waits for a limited time. A worker still inside a library call sees
// the flag after that call returns, and the end wait set up in UpdateQueryResult then finishes the
// list.
void CIntelDetectDlg::StopProcess()
{
    m_bCancel = 1;
    m_hDoneEvent.Wait(GetStopWaitMs());
}

void CIntelDetectDlg::DoProcessFDRequest()
{
    CDeviceManager* pDevMgr = CDeviceManager::GetInstance();
    if (!pDevMgr) {
        // Even this early exit sets the event, because the page counts the worker as running until
        // then.
        m_hDoneEvent.Set();
        return;
    }
    const CFaceSearchCond& query = m_RunCond;
    ZOLT_ADV_SNAPPIC_FIND_COND cond;
    // Everything not set below goes to the library as zero, including the unused part of the
    // union.
    std::memset(&cond, 0, sizeof cond);
    cond.struStartTime = CUtilFunction::OleTimeToSDKTime(query.dtStart);
    cond.struStopTime = CUtilFunction::OleTimeToSDKTime(query.dtEnd);
    // The value fits one byte, because CheckQueryCond has limited it to 1..100.
    cond.bySimilarity = std::uint8_t(query.nSimilarity);
    // A search without a face is refused before the worker starts, so the other branch stands for
    // a face of the strip.
    if (query.nFaceSource == 2) {
        cond.dwMode = ZOLT_ADVFIND_BY_CAPTURE;
        cond.uCond.struCapture.dwFacePicID = query.dwFacePicID;
    } else {
        cond.dwMode = ZOLT_ADVFIND_BY_FACE;
        cond.uCond.struFace = query.face;
    }
    // The record carries a whole picture inline, so it is kept on the heap and not on the thread's
    // stack. One record is reused for all hits.
    auto result = std::make_unique<ZOLT_SNAPPIC_RESULT>();
    std::memset(result.get(), 0, sizeof(ZOLT_SNAPPIC_RESULT));
    // Both values are copied at the start, because the user can change the page's fields while the
    // worker runs.
    const bool bLimit = m_bLimit;
    const int nLimit = m_nLimit;

    for (const auto& [strDevID, nChanIndex] : query.chans) {
        // Once stopped no further point is logged in to or searched.
        if (m_bCancel)
            break;
        CDevicePtr pDevice = pDevMgr->GetDeviceByID(strDevID);
        if (!pDevice)
            continue;
        // A device of the wrong type is logged and skipped, and the loop goes on with the next
        // point.
        if (pDevice->GetDevType() != kFaceServerType) {
            const QString text = QStringLiteral("%1:%2 非人脸分析仪设备，检索失败").arg(pDevice->GetDevIP()).arg(pDevice->GetDevPort());
            XLOG(LOG_MESSAGE, text);
            SetStateText(text);
            continue;
        }
        if (pDevice->GetLoginID() < 0)
            pDevice->Login();
        const LONG lLogin = pDevice->GetLoginID();
        if (lLogin < 0) {
            SetStateText(QStringLiteral("检索失败(失败原因:设备 %1不在线)").arg(pDevice->GetDevName()));
            continue;
        }
        cond.lChannel = nChanIndex;
        const int32_t lFind = ZOLT_AdvanceFindSnapPicture(lLogin, &cond);
        if (lFind == -1) {
            const QString text = QStringLiteral("人脸检索失败(失败原因:%1)").arg(GetSDKErrorText(int(ZOLT_GetLastError())));
            XLOG(LOG_EXCEPTION, text);
            SetStateText(text);
            continue;
        }
        while (!m_bCancel) {
            // The limit counts the hits of all points together and is tested before the next
            // record is fetched. With a limit of 100, the search stops once 100 hits are counted
            // and no further record is asked for.
            if (bLimit && m_nFoundCount >= nLimit)
                break;
            const int32_t r = ZOLT_FindNextSnapPic(lFind, result.get());
            if (r == ZOLT_FIND_SUCCESS) {
                // The record holds at most its inline picture: a longer length is not believed.
                if (result->dwFacePicLen > sizeof(result->byFacePic)) {
                    XLOG(LOG_ERROR, QStringLiteral("人脸检索结果图片长度错误(%1 Byte)").arg(result->dwFacePicLen));
                    // The damaged record is dropped without being counted, and the search goes on
                    // with the next one.
                    continue;
                }
                CFaceSearchItem item;
                item.strDevID = strDevID;
                item.nChanIndex = nChanIndex;
                item.dwFacePicID = result->dwFacePicID;
                item.dwSimilarity = result->dwSimilarity;
                item.dtCapTime = CUtilFunction::SDKTimeToOleTime(result->struSnapTime);
                // The thumbnail is made here, once; the row itself is made on the UI thread.
                QImage thumb;
                if (result->dwFacePicLen > 0) {
                    const QImage face = vpic::Decode(result->byFacePic, result->dwFacePicLen);
                    // A picture that cannot be decoded leaves the thumbnail null. The hit is still
                    // sent and appears as a row without an icon.
                    if (!face.isNull())
                        thumb = vpic::Thumbnail(face, kThumbSize, kThumbSize);
                }
                // The hit and the thumbnail are captured by value, because the call runs later on
                // the UI thread, when this loop has moved on. Queued to the page, it is discarded
                // by Qt if the page is gone by then.
                QMetaObject::invokeMethod(
                    this, [this, item, thumb] { AddSearchResult(item, thumb); }, Qt::QueuedConnection);
                // Counts hits as they are sent, so the number can run ahead of the rows in the
                // list. This is why FinishList delivers the queued calls before it counts.
                const int found = ++m_nFoundCount;
                SetStateText(QStringLiteral("已检索到 %1 项").arg(found));
            } else if (r == ZOLT_FIND_WAITING) {
                const QString text = QStringLiteral("服务器正在查找，请稍后...");
                XLOG(LOG_MESSAGE, text);
                SetStateText(text);
            } else {
                // Every result other than a hit or a request to wait ends the search at this
                // point, and the loop over the points goes on.
                const QString text = QStringLiteral("人脸检索结束, 共 %1 项").arg(int(m_nFoundCount));
                XLOG(LOG_MESSAGE, text);
                SetStateText(text);
                break;
            }
        }
        // All ways out of the inner loop lead here, whether cancel, limit or end, so each search
        // handle that was opened is closed once.
        ZOLT_FindSnapPicClose(lFind);
        if (m_bCancel)
            break;
    }
    // This must stay the last step. As soon as the event is set, the destructor may finish and the
    // page may be gone, so nothing of it may be used afterwards.
    m_hDoneEvent.Set();
}

// Runs on the UI thread, called through the event queue, because list rows may not be created by
// the worker.
void CIntelDetectDlg::AddSearchResult(const CFaceSearchItem& item, const QImage& thumb)
{
    auto* row = new CSearchRow(item, thumb);
    if (!thumb.isNull())
        row->setIcon(vthumb::ThumbIcon(QPixmap::fromImage(thumb)));
    row->setSizeHint(QSize(125, 140));
    // The list takes ownership of the row. Rows are appended in order of arrival and sorted once
    // at the end.
    m_pList->addItem(row);
}

void CIntelDetectDlg::SortBySimilarity()
{
    // Higher similarity first; the list's sort is stable, so equal ones keep their order.
    m_pList->sortItems(Qt::DescendingOrder);
}

// ---- rows and their actions -------------------------------------------------------------------

int CIntelDetectDlg::GetRowCount() const
{
    return m_pList->count();
}

const CFaceSearchItem* CIntelDetectDlg::ItemAt(int nRow) const
{
    const CSearchRow* row = RowOf(m_pList, nRow);
    // The pointer leads into the row and is valid only as long as the row exists.
    return row ? &row->hit : nullptr;
}

int CIntelDetectDlg::FirstSelectedRow() const
{
    // Several rows can be selected at once, and the topmost one counts, whichever was clicked
    // last.
    for (int i = 0; i < m_pList->count(); ++i)
        if (m_pList->item(i)->isSelected())
            return i;
    return -1;
}

QString CIntelDetectDlg::ItemTipText(int nRow) const
{
    const CFaceSearchItem* p = ItemAt(nRow);
    if (!p)
        return QString();
    const QString place = vplace::PlaceOf(p->strDevID, p->nChanIndex);
    // When no place text is found for the device and channel, no tip is shown at all.
    if (place.isEmpty())
        return QString();
    return QStringLiteral("抓拍地点: %1\n抓拍时间: %2\n相似度:     %3%")
        .arg(place, vplace::TimeText(p->dtCapTime))
        .arg(p->dwSimilarity)
        .left(255);
}

QMenu* CIntelDetectDlg::PrepareMenu(int nRow)
{
    // The menu is built on first use and kept. Later calls just adapt its actions to the row.
    if (!m_pMenu) {
        m_pMenu = new QMenu(QStringLiteral("人脸列表"), this);
        // The commands act on the first chosen row.
        vfacehit::AddPageHitActions(m_pMenu, this, [this] { return FirstSelectedRow(); });
    }
    vfacehit::EnableHitActions(m_pMenu, m_pList, nRow);
    return m_pMenu;
}

void CIntelDetectDlg::ShowPicByFaceIndex(int nIndex)
{
    vfacehit::ShowPicture(this, GetSafeHwnd(), m_pList, nIndex);
}

void CIntelDetectDlg::PlayRecordByFaceIndex(int nIndex)
{
    // An index outside the list, such as -1 without a selection, gives no item and the command
    // does nothing. The two blacklist commands below work the same way.
    if (const CFaceSearchItem* p = ItemAt(nIndex))
        vfacehit::PlayRecord(this, p->strDevID, p->nChanIndex, p->dtCapTime);
}

void CIntelDetectDlg::RegPicBlacklistByFaceIndex(int nIndex)
{
    if (const CFaceSearchItem* p = ItemAt(nIndex))
        vfacehit::RegPicBlacklist(this, p->strDevID, p->nChanIndex, p->dwFacePicID);
}

void CIntelDetectDlg::UpdatePicBlacklistByFaceIndex(int nIndex)
{
    if (const CFaceSearchItem* p = ItemAt(nIndex))
        vfacehit::UpdatePicBlacklist(this, p->strDevID, p->nChanIndex, p->dwFacePicID);
}

// Answers the viewer's request from the rows of the list and returns 0 when there is no record or
// no row. The step starts from the first selected row, not from a position the viewer sends.
LRESULT CIntelDetectDlg::OnGetAdjacentPic(int nWhich, CViewerPicInfo* pInfo)
{
    if (!pInfo)
        return 0;
    const int n = m_pList->count();
    if (n == 0)
        return 0;
    const int base = FirstSelectedRow();
    int target = nWhich == 0 ? base - 1 : nWhich == 2 ? base + 1 : base;
    // At either end the step stays on the same row: with 5 rows, next from row 4 gives 5 and is
    // cut back to 4. Without a selection base is -1, and all three requests lead to row 0.
    target = std::clamp(target, 0, n - 1);
    if (base >= 0)
        m_pList->item(base)->setSelected(false);
    // The selection follows the viewer, so the next step starts from the row just shown and the
    // menu commands act on it.
    m_pList->setCurrentRow(target, QItemSelectionModel::ClearAndSelect);
    // Not null here, since the list has rows and target was clamped to them.
    const CFaceSearchItem* p = ItemAt(target);
    pInfo->strDevID = p->strDevID;
    pInfo->nChannel = p->nChanIndex;
    pInfo->dtCapTime = p->dtCapTime;
    pInfo->dwServerPicID = p->dwFacePicID;
    // QImage shares its data by reference count, so the viewer can drop its copy without harming
    // the row's thumbnail.
    pInfo->faceIcon = RowOf(m_pList, target)->image;
    pInfo->nPosition = target;
    pInfo->nCount = n;
    // The row id and the waiting flag keep their defaults, because these hits come from the server
    // and are fetched by dwServerPicID.
    return 1;
}
