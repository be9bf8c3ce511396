/*
 * Shows one capture at a time and lets the user step, export the picture or pass it to the
 * blacklist dialogs. ShowAdjacent drives both opening and stepping: it gets the record from the
 * owner window, GetBackgoundImageData loads the picture from the server or from disk, and
 * ShowPicInfo fills the controls. The buffer m_PicData is reused from one capture to the next and
 * its size is its capacity, so the picture's length must be taken from m_nPicLen. DoModal
 * initialises first, so a first capture that cannot be shown ends the call before the modal loop.
 */
#include "ImageViewerDlg.h"
#include "CtrlId.h"
#include "DeviceManager.h"
#include "PlaceText.h"
#include "RegPicBlacklistDlg.h"
#include "SDKError.h"
#include "SxGroupBox.h"
#include "UIMessages.h"
#include "UpdatePicBlacklistDlg.h"
#include "UtilFunction.h"
#include "VisagioApp.h"
#include "xLog.h"
#include <telvane.h>
#include <vplat/msgbox.h>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cerrno>
#include <new>

namespace {

constexpr int kDevTypeFaceServer = 177;

// The device library's call: the buffer's capacity goes with it, so it never writes beyond it.
DWORD LibraryRemoteFetch(LONG lLoginID, DWORD dwPicID, BYTE* pBuf, DWORD nBufSize, DWORD* pLen)
{
    uint32_t len = 0;
    if (!ZOLT_FindBackgroundPic(lLoginID, dwPicID, pBuf, nBufSize, &len)) {
        *pLen = 0;
        // The caller reads 0 as success, so a failure for which the library recorded no error is
        // given a code of its own.
        const DWORD err = ZOLT_GetLastError();
        return err ? err : DWORD(ZOLT_ERR_NETWORK_ERRORDATA);
    }
    *pLen = len;
    return 0;
}

// The function object is a local static, built on first use, so it exists whenever SetRemoteFetch
// or a viewer asks for it. All viewers share it.
CImageViewerDlg::RemoteFetchFn& RemoteFetch()
{
    static CImageViewerDlg::RemoteFetchFn fn = &LibraryRemoteFetch;
    return fn;
}

} // namespace

void CImageViewerDlg::SetRemoteFetch(RemoteFetchFn fn)
{
    // An empty function puts the library's call back, so the fetch in GetBackgroundPicFromRemote
    // always finds something to call.
    RemoteFetch() = fn ? std::move(fn) : RemoteFetchFn(&LibraryRemoteFetch);
}

CImageViewerDlg::CImageViewerDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("大图预览"));
    resize(1040, 640);
    // A parent that takes no messages leaves the handle at 0. ShowAdjacent then fails with its
    // message until SetOwner names a window.
    if (auto* receiver = dynamic_cast<CMsgReceiver*>(parent))
        m_hOwner = receiver->GetSafeHwnd();

    m_pGrpBig = new CSxGroupBox(QStringLiteral("背景大图片"), this);
    m_pGrpFace = new CSxGroupBox(QStringLiteral("抓拍图片"), this);
    m_pGrpInfo = new CSxGroupBox(QStringLiteral("抓拍信息"), this);
    m_BigPicture = new CImageArea(this);
    SetCtrlId(m_BigPicture, IDC_BIG_PICTURE);
    m_FacePicture = new CImageArea(this);
    SetCtrlId(m_FacePicture, IDC_FACE_PICTURE);
    m_Position = new QLabel(this);
    SetCtrlId(m_Position, IDC_POSITION);
    m_Position->setAlignment(Qt::AlignCenter);
    m_pLblTime = new QLabel(QStringLiteral("抓拍时间:"), this);
    m_pLblPlace = new QLabel(QStringLiteral("抓拍地点:"), this);
    m_pTime = new QLineEdit(this);
    SetCtrlId(m_pTime, IDC_CAP_TIME);
    m_pTime->setReadOnly(true);
    m_pPlace = new QLineEdit(this);
    SetCtrlId(m_pPlace, IDC_CAP_PLACE);
    m_pPlace->setReadOnly(true);
    auto button = [this](int id, const QString& text) {
        auto* b = new QPushButton(text, this);
        SetCtrlId(b, id);
        // Qt makes push buttons in a dialog auto-default, and Enter would then press one of them.
        b->setAutoDefault(false);
        return b;
    };
    m_pExport = button(IDC_EXPORT, QStringLiteral("导出大图片..."));
    m_pRegister = button(IDC_REG_BLIST, QStringLiteral("注册至黑名单"));
    m_pUpdate = button(IDC_UPDATE_BLIST, QStringLiteral("更新至黑名单"));
    m_pPrev = button(IDC_PREV, QStringLiteral("上一张"));
    m_pNext = button(IDC_NEXT, QStringLiteral("下一张"));
    connect(m_pExport, &QPushButton::clicked, this, &CImageViewerDlg::OnExport);
    connect(m_pRegister, &QPushButton::clicked, this, &CImageViewerDlg::OnRegister);
    connect(m_pUpdate, &QPushButton::clicked, this, &CImageViewerDlg::OnUpdate);
    connect(m_pPrev, &QPushButton::clicked, this, [this] { ShowAdjacent(0); });
    connect(m_pNext, &QPushButton::clicked, this, [this] { ShowAdjacent(2); });
    for (CImageArea* area : {m_BigPicture, m_FacePicture}) {
        area->setAutoFillBackground(true);
        QPalette pal = area->palette();
        pal.setColor(QPalette::Window, QColor(200, 200, 200));
        area->setPalette(pal);
    }
}

CImageViewerDlg::~CImageViewerDlg() = default;

int CImageViewerDlg::DoModal()
{
    // Initialising before the modal loop makes m_bInitFailed known here, so a viewer without a
    // picture is not run at all.
    EnsureInitDialog();
    if (m_bInitFailed)
        return IDCANCEL;
    return CColorTitleDlg::DoModal();
}

BOOL CImageViewerDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    InitControls();
    OnSize();
    if (!ShowCurrent()) {
        m_bInitFailed = true;
        EndDialog(IDCANCEL);
        return FALSE;
    }
    return TRUE;
}

void CImageViewerDlg::InitControls()
{
    m_Position->clear();
    m_Position->setAutoFillBackground(true);
    QPalette pal = m_Position->palette();
    pal.setColor(QPalette::Window, QColor(230, 230, 230));
    m_Position->setPalette(pal);
    m_pPrev->setVisible(m_bNavigate);
    m_pNext->setVisible(m_bNavigate);
    m_Position->setVisible(m_bNavigate);
    // Both blacklist buttons stay off until ShowPicInfo knows that a server capture with picture
    // data is shown.
    m_pRegister->setEnabled(false);
    m_pUpdate->setEnabled(false);
}

void CImageViewerDlg::OnSize()
{
    CColorTitleDlg::OnSize();
    // A resize before the controls are created has nothing to place.
    if (!m_BigPicture)
        return;
    const QRect c = GetClientRect();
    const int m = 8;
    const int colW = 260;
    // QRect::right() is the last pixel inside, hence the + 1. With a client area from 0 and 1040
    // wide, right() is 1039 and the column starts at 772, covers 772 to 1031 and leaves the margin
    // of 8.
    const int rightX = c.right() - m - colW + 1;
    // Large picture on the left.
    m_pGrpBig->setGeometry(c.left() + m, c.top() + m, rightX - m - (c.left() + m), c.height() - 2 * m);
    m_BigPicture->setGeometry(m_pGrpBig->geometry().adjusted(8, 22, -8, -8));
    // Face picture, capture information and the buttons on the right.
    m_pGrpFace->setGeometry(rightX, c.top() + m, colW, 230);
    m_FacePicture->setGeometry(m_pGrpFace->geometry().adjusted(8, 22, -8, -8));
    const int infoTop = m_pGrpFace->geometry().bottom() + 1 + m;
    m_pGrpInfo->setGeometry(rightX, infoTop, colW, 100);
    m_pLblTime->setGeometry(rightX + 10, infoTop + 26, 70, 24);
    m_pTime->setGeometry(rightX + 80, infoTop + 26, colW - 90, 24);
    m_pLblPlace->setGeometry(rightX + 10, infoTop + 60, 70, 24);
    m_pPlace->setGeometry(rightX + 80, infoTop + 60, colW - 90, 24);
    // The action buttons one above the other, the stepping row below them.
    const int btnH = 28, btnW = 120;
    const int actTop = m_pGrpInfo->geometry().bottom() + 1 + 16;
    // Three rows of 28 + 8 and a gap of 8 put the stepping row 116 below the first button. Without
    // stepping, the three buttons move down by the same 116.
    const int stepTop = actTop + 3 * (btnH + 8) + 8;
    m_pPrev->setGeometry(rightX, stepTop, 80, btnH);
    m_Position->setGeometry(rightX + 84, stepTop, colW - 168, btnH);
    m_pNext->setGeometry(rightX + colW - 80, stepTop, 80, btnH);
    QRect exportRc(rightX, actTop, btnW, btnH);
    QRect regRc(rightX, actTop + btnH + 8, btnW, btnH);
    QRect updRc(rightX, actTop + 2 * (btnH + 8), btnW, btnH);
    if (!m_bNavigate) {
        // Without stepping the export button takes the place of "上一张" and the two blacklist
        // buttons move down by as much, aligned under it.
        const int dy = stepTop - actTop;
        exportRc.moveTo(rightX, stepTop);
        regRc.moveTo(rightX, regRc.top() + dy);
        updRc.moveTo(rightX, updRc.top() + dy);
    }
    m_pExport->setGeometry(exportRc);
    m_pRegister->setGeometry(regRc);
    m_pUpdate->setGeometry(updRc);
}

// Reports a failure to the user and, on request, to the log. It changes no state, so the callers
// return FALSE themselves.
void CImageViewerDlg::Fail(const QString& text, bool bLog)
{
    if (bLog)
        XLOG(LOG_EXCEPTION, text);
    vmsgbox::Show(this, text);
}

BOOL CImageViewerDlg::ShowAdjacent(int nWhich)
{
    static const char* const texts[] = {
        "查看上一张抓拍图片失败(失败原因:数据读取出错)",
        "查看当前选中的抓拍图片失败(失败原因:数据读取出错)",
        "查看下一张抓拍图片失败(失败原因:数据读取出错)",
    };
    nWhich = std::clamp(nWhich, 0, 2);
    // The owner fills a local record, so a refused request leaves m_PicInfo describing the capture
    // shown so far.
    CViewerPicInfo info;
    // SendMessage returns after the owner has handled the message, so the address of a local may
    // be passed. Without an owner the result is 0, the same as a refusal.
    const LRESULT r = m_hOwner ? SendMessage(m_hOwner, WM_GET_ADJACENT_PIC, WPARAM(nWhich), LPARAM(&info)) : 0;
    if (!r) {
        vmsgbox::Show(this, QString::fromUtf8(texts[nWhich]));
        return FALSE;
    }
    m_PicInfo = std::move(info);
    if (!GetBackgoundImageData())
        return FALSE;
    ShowPicInfo();
    return TRUE;
}

BOOL CImageViewerDlg::ShowCurrent()
{
    return ShowAdjacent(1);
}

// Replaces the buffer and its capacity. The new array is built before the swap, so a failed
// allocation leaves the old buffer and m_nPicBufSize as they were. After a success the old picture
// is gone and the new bytes are uninitialised.
BOOL CImageViewerDlg::AllocPicBuf(DWORD nSize)
{
    try {
        QByteArray buf(qsizetype(nSize), Qt::Uninitialized);
        m_PicData.swap(buf);
        m_nPicBufSize = nSize;
        return TRUE;
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

BOOL CImageViewerDlg::GetBackgoundImageData()
{
    BOOL ok = FALSE;
    m_bPicNotKept = false;
    // The buffer is allocated for the first capture and kept. Later captures reuse it, and
    // GetBackgroundPicFromLocal replaces it when a file is larger.
    if (m_PicData.isEmpty() && !AllocPicBuf(PIC_BUF_SIZE)) {
        Fail(QStringLiteral("查看原始图片失败(失败原因:分配图片缓冲区异常)"), true);
    } else {
        CDeviceManager* pDevices = CDeviceManager::GetInstance();
        CDevicePtr device = pDevices ? pDevices->GetDeviceByID(m_PicInfo.strDevID) : CDevicePtr();
        if (!device) {
            Fail(QStringLiteral("查看原始图片失败(失败原因:获取设备信息失败)"), true);
        } else {
            m_bServerCapture = device->GetDevType() == kDevTypeFaceServer;
            // The device type decides the source: a face server is asked by its own picture id,
            // while captures of other devices are looked up by row id in the local store.
            ok = m_bServerCapture ? GetBackgroundPicFromRemote(device.Get(), m_PicInfo.dwServerPicID)
                                  : GetBackgroundPicFromLocal(m_PicInfo.nPicID);
        }
    }
    // A capture stored without its picture counts as shown, yet there is nothing to export. The
    // blacklist buttons go off here in every case, and ShowPicInfo turns them on again after a
    // success.
    m_pExport->setEnabled(ok && !m_bPicNotKept);
    m_pRegister->setEnabled(false);
    m_pUpdate->setEnabled(false);
    if (!ok) {
        // ShowAdjacent skips ShowPicInfo after a failure, so the texts of the previous capture
        // would otherwise stay.
        m_pTime->clear();
        m_pPlace->clear();
    }
    return ok;
}

BOOL CImageViewerDlg::GetBackgroundPicFromRemote(CDevice* pDevice, DWORD dwServerPicID)
{
    // One login is tried for a device that is offline, and the id is read again afterwards to see
    // whether it worked.
    if (pDevice->GetLoginID() == -1)
        pDevice->Login();
    const LONG login = pDevice->GetLoginID();
    if (login == -1) {
        Fail(QStringLiteral("查看原始图片失败(失败原因:设备 '%1(%2:%3)' 不在线)")
                 .arg(pDevice->GetDevName(), pDevice->GetDevIP())
                 .arg(pDevice->GetDevPort()),
             true);
        return FALSE;
    }
    DWORD len = 0;
    DWORD err = RemoteFetch()(login, dwServerPicID, reinterpret_cast<BYTE*>(m_PicData.data()), m_nPicBufSize, &len);
    if (err == 0 && len > m_nPicBufSize)
        err = ZOLT_ERR_NOENOUGH_BUF;   // never trust a length beyond what the buffer holds
    if (err != 0) {
        // Length 0 marks the buffer as holding no picture, and the export and blacklist handlers
        // return on it.
        m_nPicLen = 0;
        Fail(QStringLiteral("查看原始图片失败(失败原因:%1)").arg(GetSDKErrorText(int(err))), true);
        return FALSE;
    }
    m_nPicLen = len;
    return TRUE;
}

BOOL CImageViewerDlg::GetBackgroundPicFromLocal(int nPicID)
{
    if (m_PicInfo.bWaitingStore) {
        // A delay, not a failure: it opens once the store has written it.
        Fail(QStringLiteral("查看原始图片失败(失败原因:抓拍信息等待写入存储, 写入后可查看)"), false);
        return FALSE;
    }
    // A capture without a stored row (its store insert failed) has no file of its own.
    bool rowFound = false;
    // Without a row id the store is not asked: rowFound stays false and the empty path ends in the
    // message about a missing file below.
    const QString path = nPicID > 0 ? theApp.m_IPCSnapStore.GetBackgroundPicFileByID(nPicID, &rowFound) : QString();
    if (rowFound && path.isEmpty()) {
        // Stored without its picture (not saved, or let go while the disk was full): shown as
        // missing, not as a failure.
        m_nPicLen = 0;
        m_bPicNotKept = true;
        return TRUE;
    }
    const QFileInfo fi(path);
    if (path.isEmpty() || !fi.exists() || fi.isDir()) {
        Fail(QStringLiteral("查看原始图片失败(失败原因:图片文件不存在)"), false);
        return FALSE;
    }
    QFile file(path);
    // errno is cleared so that a code left by an earlier call is not reported. If opening sets
    // none, QFile's own error number is shown.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        const int code = errno ? errno : int(file.error());
        Fail(QStringLiteral("查看原始图片失败(失败原因:打开图像文件失败,错误代码%1)").arg(code), false);
        return FALSE;
    }
    const qint64 size = file.size();
    // Half as much again is allocated, so a slightly larger next picture needs no new buffer. A
    // file of 3,000,000 bytes exceeds the initial 2,073,620 and gets 4,500,000.
    if (size > qint64(m_nPicBufSize)) {
        if (!AllocPicBuf(DWORD((size / 2) * 3))) {
            Fail(QStringLiteral("查看原始图片失败(失败原因:分配图片缓冲区异常)"), false);
            return FALSE;
        }
    }
    // The read is limited by the buffer as well as by the file size. A read error gives -1, which
    // becomes length 0 instead of a huge unsigned number.
    const qint64 got = file.read(m_PicData.data(), std::min<qint64>(size, m_nPicBufSize));
    m_nPicLen = got > 0 ? DWORD(got) : 0;
    return TRUE;
}

void CImageViewerDlg::ShowPicInfo()
{
    m_BigPicture->SetImage(m_PicData.constData(), m_nPicLen, 1);
    if (m_bPicNotKept)
        m_BigPicture->setText(QStringLiteral("图片未保存"));
    if (!m_PicInfo.faceIcon.isNull()) {
        m_FacePicture->SetDecodedImage(m_PicInfo.faceIcon, 1);
        m_PicInfo.faceIcon = QImage();
    }
    m_pTime->setText(vplace::TimeText(m_PicInfo.dtCapTime));
    // A place longer than the field shows its beginning (the region), the whole text as a tip.
    m_pPlace->setText(vplace::PlaceOf(m_PicInfo.strDevID, m_PicInfo.nChannel));
    m_pPlace->setCursorPosition(0);
    m_pPlace->setToolTip(m_pPlace->text());
    // The owner counts from 0 and the user from 1: index 0 of 12 is shown as 1 / 12.
    m_Position->setText(QStringLiteral("第 %1 / %2 项").arg(m_PicInfo.nPosition + 1).arg(m_PicInfo.nCount));
    // Only a capture of the analysis server can go into its blacklist.
    m_pRegister->setEnabled(m_bServerCapture && m_nPicLen > 0);
    m_pUpdate->setEnabled(m_bServerCapture && m_nPicLen > 0);
}

void CImageViewerDlg::OnRegister()
{
    if (m_nPicLen == 0)
        return;
    // Qt keeps override cursors on a stack, so this one must be matched by the restore after the
    // dialog has closed.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CRegPicBlacklistDlg dlg(this);
    // The length goes along because the buffer is usually larger than the picture, and bytes after
    // m_nPicLen do not belong to it.
    dlg.SetPicture(reinterpret_cast<const BYTE*>(m_PicData.constData()), m_nPicLen);
    dlg.SetPicSource(m_PicInfo.strDevID, m_PicInfo.nChannel);
    dlg.DoModal();
    QApplication::restoreOverrideCursor();
}

void CImageViewerDlg::OnUpdate()
{
    if (m_nPicLen == 0)
        return;
    CUpdatePicBlacklistDlg dlg(this);
    dlg.SetPicture(reinterpret_cast<const BYTE*>(m_PicData.constData()), m_nPicLen);
    dlg.SetSelChannel(m_PicInfo.strDevID, m_PicInfo.nChannel);
    dlg.DoModal();
}

void CImageViewerDlg::OnExport()
{
    if (m_nPicLen == 0)
        return;
    CUtilFunction::SavePicture(reinterpret_cast<const BYTE*>(m_PicData.constData()), m_nPicLen, this);
}
