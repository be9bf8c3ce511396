/*
 * Runs a frameless dialog that paints its own title band and handles the mouse on it. Start-up and
 * clean-up are paired by two flags: OnInitDialog runs once, through DoModal or InitDialog, and
 * OnDestroy runs once after it. The title rectangles are recomputed on each resize, and painting,
 * hover and clicks all read the same set, so what is drawn and what reacts stay together. Mouse
 * presses set one of two flags, which decide whether the following moves drag the window or the
 * release closes it.
 */
#include "CamTitleDlg.h"
#include "CamRes.h"
#include "CamSkin.h"
#include "TitleBar.h"
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

using namespace vtitle;

CColorTitleDlg::CColorTitleDlg()
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint)
{
    setProperty("templateId", IDD);
    // Without tracking, move events arrive only while a button is held, and the close button would
    // not light up under the pointer.
    setMouseTracking(true);
    setContentsMargins(kBorder, m_nCaptionHeight, kBorder, kBorder);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, BackgroundColor());
    setPalette(pal);
    setAutoFillBackground(true);
    m_rects = LayoutTitle(width(), false, false, kButtonTop);
}

CColorTitleDlg::~CColorTitleDlg()
{
    // A virtual call made here reaches only this class's OnDestroy, because the derived part is
    // already gone. A derived dialog shown without DoModal has to call DestroyWindow earlier for
    // its own clean-up to run.
    DestroyWindow();
}

BOOL CColorTitleDlg::OnInitDialog()
{
    m_bmpSkin = camskin::GetBitmap(IDB_CAM_SKIN);
    m_fontCaption = CaptionFont(font());
    m_bActive = true;
    return TRUE;
}

void CColorTitleDlg::OnDestroy()
{
    m_bmpSkin = QImage();
}

int CColorTitleDlg::DoModal()
{
    int r = IDCANCEL;
    if (!m_bInitDone) {
        // Set before the call so that DestroyWindow, which ignores a dialog that was not started,
        // also works when OnInitDialog fails.
        m_bInitDone = true;
        if (!OnInitDialog()) {
            DestroyWindow();
            // The modal loop is skipped, so the answer is whatever result the dialog gave itself
            // through done().
            return result() == QDialog::Accepted ? IDOK : IDCANCEL;
        }
    }
    r = exec();
    DestroyWindow();
    // Qt's 0 and 1 become IDCANCEL and IDOK; another value given to EndDialog, such as 7, passes
    // unchanged.
    return r == QDialog::Rejected ? IDCANCEL : (r == QDialog::Accepted ? IDOK : r);
}

BOOL CColorTitleDlg::InitDialog()
{
    if (m_bInitDone)
        return FALSE;
    m_bInitDone = true;
    return OnInitDialog();
}

void CColorTitleDlg::DestroyWindow()
{
    if (m_bDestroyed || !m_bInitDone)
        return;
    // Set first, so a nested call from within OnDestroy returns at once.
    m_bDestroyed = true;
    OnDestroy();
}

void CColorTitleDlg::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    m_rects = LayoutTitle(width(), false, false, kButtonTop);
    update();
}

void CColorTitleDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), BackgroundColor());
    OnNcPaint(p);
}

void CColorTitleDlg::OnNcPaint(QPainter& p)
{
    // OnDestroy drops the skin, so a repaint after it, or one before OnInitDialog, fetches it
    // again.
    if (m_bmpSkin.isNull())
        m_bmpSkin = camskin::GetBitmap(IDB_CAM_SKIN);
    const int W = width(), ch = m_nCaptionHeight;
    QImage band(W, ch, QImage::Format_RGB32);
    QPainter mp(&band);
    PaintSkinFrame(p, mp, m_bmpSkin, size(), ch, QColor(78, 76, 76));
    mp.setFont(m_bInitDone ? m_fontCaption : font());
    mp.setPen(m_bActive ? QColor(255, 255, 255) : QColor(200, 200, 200));
    mp.drawText(QRect(kTitleX, 7, std::max(0, W - kTitleX), ch - 7), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                windowTitle());
    if (!m_rects.closeBtn.isEmpty()) {
        const bool hi = !m_bActive || m_nHoverButton == BTN_CLOSE;
        mp.drawImage(m_rects.closeBtn.topLeft(), m_bmpSkin, SkinPieces::Button(BTN_CLOSE, false, hi));
    }
    // The painter must let go of the band before the band is drawn as an image.
    mp.end();
    p.drawImage(QPoint(0, 0), band);
}

bool CColorTitleDlg::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate) {
        m_bActive = e->type() == QEvent::WindowActivate;
        update(QRect(0, 0, width(), m_nCaptionHeight));
    }
    return QDialog::event(e);
}

void CColorTitleDlg::mousePressEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (e->button() != Qt::LeftButton || pt.y() >= m_nCaptionHeight) {
        QDialog::mousePressEvent(e);
        return;
    }
    // A press where the icon would stand opens the window menu; a press on the close button
    // starts no move: its release acts on the button. A press elsewhere on the title band moves
    // the window.
    // Where the window is comes from the event itself: the toolkit's record of its position lags
    // behind a move by the window manager.
    if (m_rects.icon.contains(pt)) {
        ShowSystemMenu(e->globalPosition().toPoint());
        e->accept();
        return;
    }
    m_ptPress = e->globalPosition().toPoint();
    // Screen point minus local point is the window's corner: a press at (500, 300) that is (40,
    // 10) inside gives (460, 290). With the mouse at (520, 305), the window moves to (480, 295).
    m_ptStartPos = m_ptPress - pt;
    if (TitleButtonAt(m_rects, pt) == BTN_CLOSE)
        m_bBtnPress = true;
    else
        m_bNcPress = true;
    e->accept();
}

void CColorTitleDlg::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint screenPt = e->globalPosition().toPoint();
    if (m_bNcPress) {
        move(m_ptStartPos + (screenPt - m_ptPress));
        e->accept();
        return;
    }
    const int hover = TitleButtonAt(m_rects, e->position().toPoint());
    if (hover != m_nHoverButton) {
        m_nHoverButton = hover;
        update(QRect(0, 0, width(), m_nCaptionHeight));
    }
    QDialog::mouseMoveEvent(e);
}

void CColorTitleDlg::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || (!m_bNcPress && !m_bBtnPress)) {
        QDialog::mouseReleaseEvent(e);
        return;
    }
    const bool onButton = m_bBtnPress;
    m_bNcPress = false;
    m_bBtnPress = false;
    // Letting go elsewhere cancels the click. The close is queued so that this handler has
    // returned before the dialog goes away, and the timer is dropped if the dialog dies first.
    if (onButton && TitleButtonAt(m_rects, e->position().toPoint()) == BTN_CLOSE)
        QTimer::singleShot(0, this, [this] { close(); });
    e->accept();
}

void CColorTitleDlg::ShowSystemMenu(QPoint screenPt)
{
    if (!m_pSysMenu)
        m_pSysMenu = CreateSystemMenu(this, [this](UINT cmd) { OnSysCommand(cmd); });
    // The window has neither a minimise nor a maximise box: only restoring a window the window
    // manager minimised or maximised, and closing, are offered.
    EnableSystemMenu(m_pSysMenu, this, 0);
    m_pSysMenu->popup(screenPt);
}

void CColorTitleDlg::OnSysCommand(UINT nID)
{
    // The low four bits of a system command are reserved for the system, so they are masked off
    // before comparing.
    switch (nID & 0xFFF0) {
    case SC_RESTORE:
        showNormal();
        break;
    case SC_CLOSE:
        close();
        break;
    default:
        break;
    }
}
