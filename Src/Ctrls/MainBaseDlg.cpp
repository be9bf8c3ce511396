/*
 * Turns mouse presses on the main window's frame into resizing, moving or the system menu.
 * OnNcHitTest names the zone under a screen point and OnNcLButtonDown acts on it: for an edge or
 * corner it records the hit code, the window rectangle and the press point. From then on
 * mouseMoveEvent recomputes the geometry from those three values until the left button is
 * released. OnSize refreshes m_rects, which the press handler needs to recognise the icon and the
 * title buttons.
 */
#include "MainBaseDlg.h"
#include <QMouseEvent>

using namespace vtitle;

CMainBaseDlg::CMainBaseDlg(UINT nIDTemplate, QWidget* parent)
    : CColorTitleDlg(nIDTemplate, parent)
{
    m_dwStyle |= WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    setMinimumSize(kMinMainWidth, kMinMainHeight);
}

CMainBaseDlg::~CMainBaseDlg() = default;

BOOL CMainBaseDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    return TRUE;
}

void CMainBaseDlg::OnSize()
{
    CColorTitleDlg::OnSize();
    m_rects = LayoutTitle(width(), true, true);
    if (width() < kMinMainWidth || height() < kMinMainHeight)
        resize(kMinMainWidth, kMinMainHeight);
}

int CMainBaseDlg::OnNcHitTest(QPoint screenPt)
{
    const int base = CColorTitleDlg::OnNcHitTest(screenPt);
    return MainFrameHitTest(screenPt, QRect(WindowOrigin(), size()), isMaximized(), base);
}

void CMainBaseDlg::OnSetCursor(int hitCode)
{
    const int shape = CursorForHit(hitCode, isMaximized());
    // A negative shape leaves the present cursor as it is.
    if (shape < 0)
        return;
    if (shape == Qt::ArrowCursor)
        unsetCursor();
    else
        setCursor(static_cast<Qt::CursorShape>(shape));
}

void CMainBaseDlg::OnNcLButtonDown(int hitCode, QPoint screenPt)
{
    if (SizeCommandForHit(hitCode) != 0) {
        m_nSizingHit = hitCode;
        m_rcSizeStart = QRect(WindowOrigin(), size());
        m_ptPress = screenPt;
        return;
    }
    const QPoint pt = screenPt - WindowOrigin();
    if (m_rects.icon.contains(pt)) {
        ShowSystemMenu(screenPt);
        return;
    }
    // A press on a title button starts nothing: the release acts on the button.
    if (TitleButtonAt(m_rects, pt) != BTN_NONE)
        return;
    if (hitCode == HTCAPTION)
        BeginMove(screenPt);
}

void CMainBaseDlg::mouseMoveEvent(QMouseEvent* e)
{
    const CEventOrigin origin(this, e);
    const QPoint screenPt = e->globalPosition().toPoint();
    if (m_nSizingHit != 0) {
        // The offset is taken from the press, not from the last move, so steps lost at the minimum
        // size do not add up.
        setGeometry(ResizeByHit(m_rcSizeStart, m_nSizingHit, screenPt - m_ptPress, minimumSize()));
        e->accept();
        return;
    }
    if (!m_bNcPress)
        OnSetCursor(OnNcHitTest(screenPt));
    CColorTitleDlg::mouseMoveEvent(e);
}

void CMainBaseDlg::mouseReleaseEvent(QMouseEvent* e)
{
    const CEventOrigin origin(this, e);
    if (e->button() == Qt::LeftButton && m_nSizingHit != 0) {
        m_nSizingHit = 0;
        // The base handler is skipped here, so the flag is cleared by hand; while set, it stops
        // the cursor updates in mouseMoveEvent.
        m_bNcPress = false;
        e->accept();
        return;
    }
    CColorTitleDlg::mouseReleaseEvent(e);
}
