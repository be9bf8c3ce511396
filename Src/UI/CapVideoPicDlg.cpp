#include "CapVideoPicDlg.h"
#include "CtrlId.h"
#include "ImageArea.h"
#include "StreamCfgDlg.h"
#include "SxGroupBox.h"
#include "UtilFunction.h"
#include "VideoPlayerDlg.h"
#include "xStatic.h"
#include <vplat/picture.h>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <new>

namespace {

CCapVideoPicDlg::FileChooser& Chooser()
{
    static CCapVideoPicDlg::FileChooser fn;
    return fn;
}

} // namespace

void CCapVideoPicDlg::SetFileChooser(FileChooser fn)
{
    Chooser() = std::move(fn);
}

CCapVideoPicDlg::CCapVideoPicDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    setWindowTitle(QStringLiteral("视频图像抓取"));
    resize(980, 520);
}

CCapVideoPicDlg::~CCapVideoPicDlg() = default;

int CCapVideoPicDlg::DoModal()
{
    EnsureInitDialog();
    if (m_bCancelled)
        return IDCANCEL;
    return CColorTitleDlg::DoModal();
}

BOOL CCapVideoPicDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    m_pPlayer = new CVideoPlayerDlg(this);
    SetCtrlId(m_pPlayer, IDC_PLAYER_PLACE);
    connect(m_pPlayer, &CVideoPlayerDlg::PictureCaptured, this,
            [this](const BYTE* pData, DWORD nLen) { OnVideoPicCaptured(pData, nLen); });

    auto* grpPic = new CSxGroupBox(QStringLiteral("截图"), this);
    grpPic->setObjectName(QStringLiteral("grpPic"));
    auto* grpInfo = new CSxGroupBox(QStringLiteral("图片信息"), this);
    grpInfo->setObjectName(QStringLiteral("grpInfo"));
    m_pPicture = new CImageArea(this);
    SetCtrlId(m_pPicture, IDC_PICTURE);
    m_pPicture->installEventFilter(this);
    m_pPicture->setAutoFillBackground(true);
    QPalette pal = m_pPicture->palette();
    pal.setColor(QPalette::Window, QColor(200, 200, 200));
    m_pPicture->setPalette(pal);
    auto* lw = new CxStatic(this);
    lw->setObjectName(QStringLiteral("lblWidth"));
    lw->setText(QStringLiteral("图片宽度:"));
    auto* lh = new CxStatic(this);
    lh->setObjectName(QStringLiteral("lblHeight"));
    lh->setText(QStringLiteral("图片高度"));
    m_pWidth = new QLineEdit(this);
    SetCtrlId(m_pWidth, IDC_WIDTH);
    m_pHeight = new QLineEdit(this);
    SetCtrlId(m_pHeight, IDC_HEIGHT);
    m_pWidth->setReadOnly(true);
    m_pHeight->setReadOnly(true);
    auto button = [this](int id, const QString& text) {
        auto* b = new QPushButton(text, this);
        SetCtrlId(b, id);
        b->setAutoDefault(false);
        return b;
    };
    m_pBtnSource = button(IDC_BTN_SOURCE, m_nSource == 1 ? QStringLiteral("实时流配置...") : QStringLiteral("录像文件选择..."));
    m_pBtnExport = button(IDC_BTN_EXPORT, QStringLiteral("导出截图"));
    m_pBtnView = button(IDC_BTN_VIEW, QStringLiteral("查看大图"));
    m_pBtnOK = button(IDOK, QStringLiteral("选择图片"));
    QPushButton* cancel = button(IDCANCEL, QStringLiteral("退出"));
    for (QPushButton* b : {m_pBtnExport, m_pBtnView, m_pBtnOK})
        b->setEnabled(false);
    connect(m_pBtnSource, &QPushButton::clicked, this, [this] { SelectVideoSource(); });
    connect(m_pBtnExport, &QPushButton::clicked, this, &CCapVideoPicDlg::OnExport);
    connect(m_pBtnView, &QPushButton::clicked, this, &CCapVideoPicDlg::OnShowPicture);
    connect(m_pBtnOK, &QPushButton::clicked, this, [this] { EndDialog(IDOK); });
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(IDCANCEL); });
    OnSize();

    if (!SelectVideoSource()) {
        m_bCancelled = true;
        EndDialog(IDCANCEL);
    }
    return TRUE;
}

void CCapVideoPicDlg::OnSize()
{
    CColorTitleDlg::OnSize();
    if (!m_pPlayer)
        return;
    const QRect c = GetClientRect();
    const int L = c.left() + 8, T = c.top() + 8, R = c.right() - 8, B = c.bottom() - 8;
    const int playerW = (R - L) * 3 / 5;
    m_pPlayer->setGeometry(L, T, playerW, B - T - 36);
    m_pBtnSource->setGeometry(L, B - 28, 120, 26);
    const int x = L + playerW + 10;
    findChild<CSxGroupBox*>(QStringLiteral("grpPic"))->setGeometry(x, T, R - x, (B - T) * 3 / 5);
    m_pPicture->setGeometry(x + 8, T + 22, R - x - 16, (B - T) * 3 / 5 - 30);
    const int iy = T + (B - T) * 3 / 5 + 6;
    findChild<CSxGroupBox*>(QStringLiteral("grpInfo"))->setGeometry(x, iy, R - x, 70);
    findChild<CxStatic*>(QStringLiteral("lblWidth"))->setGeometry(x + 10, iy + 26, 64, 24);
    m_pWidth->setGeometry(x + 76, iy + 26, 70, 24);
    findChild<CxStatic*>(QStringLiteral("lblHeight"))->setGeometry(x + 156, iy + 26, 64, 24);
    m_pHeight->setGeometry(x + 222, iy + 26, 70, 24);
    const int by = B - 28;
    m_pBtnExport->setGeometry(x, by, 86, 26);
    m_pBtnView->setGeometry(x + 92, by, 86, 26);
    m_pBtnOK->setGeometry(R - 180, by, 86, 26);
    for (QPushButton* b : findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (b->property("ctrlId").toInt() == IDCANCEL)
            b->setGeometry(R - 88, by, 86, 26);
}

bool CCapVideoPicDlg::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_pPicture && e->type() == QEvent::MouseButtonDblClick) {
        OnShowPicture();
        return true;
    }
    return CColorTitleDlg::eventFilter(watched, e);
}

BOOL CCapVideoPicDlg::SelectVideoSource()
{
    if (m_nSource == 1) {
        CStreamCfgDlg dlg(this);
        if (dlg.DoModal() != IDOK)
            return FALSE;
        m_pPlayer->SetPlayStream(dlg.GetDevIP(), dlg.m_nPort, dlg.m_nChannel, dlg.GetUserName(), dlg.GetPassword());
        m_pPlayer->StartPlay();
        return TRUE;
    }
    const QString path = Chooser() ? Chooser()(this)
                                   : QFileDialog::getOpenFileName(this, QString(), QString(),
                                                                  QStringLiteral("mp4文件 (*.mp4)"));
    if (path.isEmpty())
        return FALSE;
    m_pPlayer->SetPlayFile(path);
    m_pPlayer->StartPlay();
    return TRUE;
}

int CCapVideoPicDlg::OnVideoPicCaptured(const BYTE* pData, DWORD nLen)
{
    if (!pData || nLen == 0)
        return 0;
    try {
        m_Picture = QByteArray(reinterpret_cast<const char*>(pData), qsizetype(nLen));
    } catch (const std::bad_alloc&) {
        m_Picture.clear();
        return -1;
    }
    m_pPicture->SetImage(m_Picture.constData(), std::size_t(m_Picture.size()), 2);
    int w = 0, h = 0;
    if (vpic::GetSize(m_Picture.constData(), std::size_t(m_Picture.size()), &w, &h) && w > 0 && h > 0) {
        m_nWidth = w;
        m_nHeight = h;
    }
    for (QPushButton* b : {m_pBtnExport, m_pBtnView, m_pBtnOK})
        b->setEnabled(true);
    m_pWidth->setText(QString::number(m_nWidth));
    m_pHeight->setText(QString::number(m_nHeight));
    return 0;
}

void CCapVideoPicDlg::OnShowPicture()
{
    if (m_Picture.isEmpty())
        return;
    // A name of plain letters in the private temporary folder, handed to the desktop by URL.
    CUtilFunction::ShowPictureData(DWORD(m_Picture.size()), reinterpret_cast<const BYTE*>(m_Picture.constData()),
                                   QString::fromLatin1(kViewFileName));
}

void CCapVideoPicDlg::OnExport()
{
    if (m_Picture.isEmpty())
        return;
    CUtilFunction::SavePicture(reinterpret_cast<const BYTE*>(m_Picture.constData()), DWORD(m_Picture.size()), this);
}
