/*
 * Lets the operator play a live stream or an mp4 file and pick a still picture from it.
 * OnInitDialog builds the controls and asks for the source through SelectVideoSource, which feeds
 * the player. A captured picture arrives as WM_VIDEO_PIC_CAPTURED, and OnVideoPicCaptured keeps a
 * copy in m_pPicBuf with its length in m_dwPicLen. Viewing and exporting work on that copy, which
 * the next capture overwrites.
 */
#include "CapVideoPicDlg.h"
#include "ImageArea.h"
#include "StreamCfgDlg.h"
#include "UIMessages.h"
#include "UtilFunction.h"
#include "VideoPlayerDlg.h"
#include <vplat/filedialog.h>
#include <vplat/picture.h>
#include <QEvent>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstring>
#include <new>

CCapVideoPicDlg::CCapVideoPicDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
    , CMsgReceiver(this)
{
    setWindowTitle(QStringLiteral("视频图像抓取"));
    resize(900, 470);
    // The two choosers are replaceable function members. A replacement has to be in place before
    // OnInitDialog, which already calls one of them.
    m_fnChooseFile = [this] {
        return vfiledlg::GetOpenFileName(this, QString(), QString(), QStringLiteral("mp4文件 (*.mp4)"));
    };
    m_fnRunStreamCfg = [](CStreamCfgDlg& dlg) { return dlg.DoModal(); };
}

CCapVideoPicDlg::~CCapVideoPicDlg() { DetachMessages(); }

BOOL CCapVideoPicDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    // Without a client rectangle the window less a 30 pixel title strip is used: 900 by 470 gives
    // 900 by 440 starting at y 30.
    const QRect rc = GetClientRect().isEmpty() ? QRect(0, 30, width(), height() - 30) : GetClientRect();
    const int L = rc.left() + 8, T = rc.top() + 8, half = rc.width() / 2;
    // The player takes the place of the hidden frame 1247.
    auto* frame = new QLabel(this);
    frame->setProperty("ctrlId", int(IDC_PLAYER_FRAME));
    frame->setGeometry(L, T, half - 16, rc.height() - 60);
    frame->hide();
    m_pPlayer = new CVideoPlayerDlg(this);
    m_pPlayer->setGeometry(frame->geometry());

    auto* shotBox = new QGroupBox(QStringLiteral("截图"), this);
    shotBox->setGeometry(L + half - 8, T - 4, half - 8, rc.height() - 140);
    m_pPicture = new CImageArea(this);
    m_pPicture->setProperty("ctrlId", int(IDC_PICTURE));
    m_pPicture->setGeometry(shotBox->geometry().adjusted(8, 18, -8, -8));
    m_pPicture->installEventFilter(this);
    auto* infoBox = new QGroupBox(QStringLiteral("图片信息"), this);
    infoBox->setGeometry(L + half - 8, shotBox->geometry().bottom() + 6, half - 8, 60);
    auto* lw = new QLabel(QStringLiteral("图片宽度:"), this);
    auto* lh = new QLabel(QStringLiteral("图片高度"), this);
    m_editWidth = new QLineEdit(this);
    m_editHeight = new QLineEdit(this);
    m_editWidth->setProperty("ctrlId", int(IDC_WIDTH));
    m_editHeight->setProperty("ctrlId", int(IDC_HEIGHT));
    m_editWidth->setReadOnly(true);
    m_editHeight->setReadOnly(true);
    const int iy = infoBox->geometry().top() + 24, ix = infoBox->geometry().left() + 12;
    lw->setGeometry(ix, iy, 70, 22);
    m_editWidth->setGeometry(ix + 72, iy, 80, 22);
    lh->setGeometry(ix + 180, iy, 70, 22);
    m_editHeight->setGeometry(ix + 252, iy, 80, 22);

    auto button = [this](int id, const QString& text) {
        auto* b = new QPushButton(text, this);
        if (id)
            b->setProperty("ctrlId", id);
        return b;
    };
    // The caption is fixed here, so m_nSource must be set before the dialog is initialised.
    m_btnSource = button(IDC_SOURCE, m_nSource == 1 ? QStringLiteral("实时流配置...") : QStringLiteral("录像文件选择..."));
    m_btnExport = button(IDC_EXPORT, QStringLiteral("导出截图"));
    m_btnView = button(IDC_VIEW, QStringLiteral("查看大图"));
    m_btnOK = button(IDOK, QStringLiteral("选择图片"));
    m_btnCancel = button(IDCANCEL, QStringLiteral("退出"));
    const int by = rc.bottom() - 36;
    m_btnSource->setGeometry(L, by, 120, 26);
    int x = rc.right() - 8;
    // Placed from the right edge inwards, so the list starts with the rightmost button. Steps of
    // 90 with a width of 84 leave gaps of 6; in a client area 900 wide the buttons start at 801,
    // 711, 621 and 531.
    for (QPushButton* b : {m_btnCancel, m_btnOK, m_btnView, m_btnExport}) {
        x -= 90;
        b->setGeometry(x, by, 84, 26);
    }
    connect(m_btnSource, &QPushButton::clicked, this, [this] { SelectVideoSource(); });
    connect(m_btnExport, &QPushButton::clicked, this, [this] { OnExportPicture(); });
    connect(m_btnView, &QPushButton::clicked, this, [this] { OnViewPicture(); });
    connect(m_btnOK, &QPushButton::clicked, this, [this] { EndDialog(IDOK); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    // There is no picture yet; OnVideoPicCaptured enables the three buttons with the first one.
    m_btnExport->setEnabled(false);
    m_btnView->setEnabled(false);
    m_btnOK->setEnabled(false);

    // The source is asked for before this dialog is first shown: it takes its place over its opener
    // now (it would take it only when shown), so that the stream settings or the file dialog open
    // over it rather than over the place the toolkit first gives a window (the screen's corner).
    if (!isVisible() && !testAttribute(Qt::WA_Moved))
        PlaceOverOpener();
    // Without a source the dialog closes again. The call is queued so that EndDialog runs from the
    // event loop after initialisation has returned, not in the middle of it.
    if (SelectVideoSource() == 0)
        QMetaObject::invokeMethod(this, [this] { EndDialog(IDCANCEL); }, Qt::QueuedConnection);
    return TRUE;
}

// Returns 0 when the operator cancels, in which case the player is left untouched, and 1 when a
// source was handed to it. The 1 does not tell whether playback succeeded. On a cancel only
// OnInitDialog closes the dialog; the source button ignores the result.
int CCapVideoPicDlg::SelectVideoSource()
{
    if (m_nSource == 1) {
        CStreamCfgDlg dlg(this);
        if (m_fnRunStreamCfg(dlg) != IDOK)
            return 0;
        m_pPlayer->SetPlayStream(dlg.GetAddress(), dlg.m_nPort, dlg.m_nChannel, dlg.GetUserName(), dlg.GetPassword());
        m_pPlayer->StartPlay();
        return 1;
    }
    const QString path = m_fnChooseFile();
    if (path.isEmpty())
        return 0;
    m_pPlayer->SetPlayFile(path);
    m_pPlayer->StartPlay();
    return 1;
}

LRESULT CCapVideoPicDlg::OnVideoPicCaptured(const BYTE* data, DWORD len)
{
    if (!data || len == 0)
        return 0;
    // The buffer only grows: after a picture of 50000 bytes, one of 30000 reuses it and only
    // m_dwPicLen drops to 30000.
    if (m_dwBufSize < len) {
        // Buffer and both sizes are cleared before the allocation, so that if it fails the length
        // is 0 and viewing and exporting do nothing instead of using a null pointer.
        m_pPicBuf.reset();
        m_dwBufSize = 0;
        m_dwPicLen = 0;
        m_pPicBuf.reset(new (std::nothrow) BYTE[len]);
        if (!m_pPicBuf)
            return -1;
        m_dwBufSize = len;
    }
    // A copy is kept because the picture is needed long after the message that carried it has
    // returned.
    std::memcpy(m_pPicBuf.get(), data, len);
    m_dwPicLen = len;
    m_pPicture->SetImage(m_pPicBuf.get(), len, 2);
    // Decoded only to learn the width and height; the encoded bytes are what is shown, viewed and
    // exported.
    const QImage img = vpic::Decode(m_pPicBuf.get(), len);
    if (!img.isNull()) {
        m_nPicWidth = img.width();
        m_nPicHeight = img.height();
    }
    m_btnExport->setEnabled(true);
    m_btnView->setEnabled(true);
    m_btnOK->setEnabled(true);
    m_editWidth->setText(QString::number(m_nPicWidth));
    m_editHeight->setText(QString::number(m_nPicHeight));
    return 0;
}

void CCapVideoPicDlg::OnViewPicture()
{
    if (m_dwPicLen > 0)
        CUtilFunction::ShowPictureData(m_dwPicLen, m_pPicBuf.get(), QStringLiteral("Capture Image.jpg"), this);
}

void CCapVideoPicDlg::OnExportPicture()
{
    if (m_dwPicLen > 0)
        CUtilFunction::SavePicture(m_pPicBuf.get(), m_dwPicLen, this);
}

bool CCapVideoPicDlg::eventFilter(QObject* obj, QEvent* e)
{
    // Watches the picture area, on which OnInitDialog installed this filter, and makes a double
    // click act like the view button. Returning true ends the handling of that event.
    if (obj == m_pPicture && e->type() == QEvent::MouseButtonDblClick) {
        OnViewPicture();
        return true;
    }
    return CColorTitleDlg::eventFilter(obj, e);
}

LRESULT CCapVideoPicDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // wParam carries the address of the encoded picture and lParam its length in bytes. The
    // address has to stay valid until OnVideoPicCaptured has made its copy.
    if (msg == WM_VIDEO_PIC_CAPTURED)
        return OnVideoPicCaptured(reinterpret_cast<const BYTE*>(wParam), DWORD(lParam));
    return CMsgReceiver::OnMessage(msg, wParam, lParam);
}
