#include "ColorTitleDlg.h"
#include "SkinRes.h"
#include "TitleBar.h"
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>

using namespace vtitle;

CColorTitleDlg::CColorTitleDlg(UINT nIDTemplate, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_nIDTemplate(nIDTemplate)
{
    setProperty("templateId", nIDTemplate);
    m_hIcon = vskin::GetIcon(vskin::IDR_MAINFRAME);
    setMouseTracking(true);
    setContentsMargins(kBorder, m_nCaptionHeight, kBorder, kBorder);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, m_brBkgnd);
    setPalette(pal);
    m_rects = LayoutTitle(width(), m_dwStyle & WS_MAXIMIZEBOX, m_dwStyle & WS_MINIMIZEBOX);
}

CColorTitleDlg::~CColorTitleDlg() = default;

BOOL CColorTitleDlg::OnInitDialog()
{
    setWindowIcon(m_hIcon);
    m_bmpSkin = vskin::GetBitmapImage(vskin::IDB_SKIN);
    m_fontCaption = CaptionFont(font());
    m_bActive = true;
    return TRUE;
}

void CColorTitleDlg::EnsureInitDialog()
{
    if (m_bInitDone)
        return;
    m_bInitDone = true;
    OnInitDialog();
    OnSize();
}

int CColorTitleDlg::DoModal()
{
    EnsureInitDialog();
    const int r = exec();
    return r == QDialog::Rejected ? IDCANCEL : r;
}

void CColorTitleDlg::ModifyStyle(DWORD remove, DWORD add)
{
    m_dwStyle = (m_dwStyle & ~remove) | add;
    OnSize();
}

QRect CColorTitleDlg::GetClientRect() const
{
    return contentsRect();
}

void CColorTitleDlg::setVisible(bool visible)
{
    if (visible)
        EnsureInitDialog();
    QDialog::setVisible(visible);
    if (visible)
        WatchWindowPlace();
}

namespace {

// The toolkit keeps two records of where a window stands, the window's and the widget's, and both
// can differ from where the window manager has put it: a dialog taken into the manager's frame
// while the toolkit asked the display where it stood is recorded in the screen's corner, and as it
// then stands where it asked to, nothing tells the toolkit otherwise. Popups of the window's
// children (a drop list) and message boxes opened over the window are then placed from the wrong
// record, far from it. A press carries its screen position from the display server and its
// position in the window: their difference is where the window is, and both records are put there
// before the press reaches the control (the widget's at once, so that a box the click opens reads
// it; the window's own report comes back from the window manager later). A maximised or full-screen
// window fills its place: only the window's record is put right there.
class CWindowPlaceWatch : public QObject {
public:
    CWindowPlaceWatch(QWindow* window, QWidget* widget)
        : QObject(window)
        , m_pWidget(widget)
    {
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
            auto* window = static_cast<QWindow*>(watched);
            const auto* me = static_cast<const QMouseEvent*>(e);
            const QPoint origin = me->globalPosition().toPoint() - me->position().toPoint();
            // (A pixel or two apart is rounding of scaled coordinates, not a lagging record.)
            auto lags = [&origin](QPoint recorded) { return (origin - recorded).manhattanLength() > 2; };
            QWidget* widget = m_pWidget;
            if (widget && !widget->isMaximized() && !widget->isFullScreen() && lags(widget->geometry().topLeft()))
                widget->move(widget->pos() + (origin - widget->geometry().topLeft()));
            if (lags(window->position()))
                window->setPosition(origin);
        }
        return false;
    }

private:
    QPointer<QWidget> m_pWidget;
};

// A modal window run from a click (a menu's command, a button's) ends inside the handling of that
// click, and the toolkit then takes the clicked control (or the closed menu) for the one the mouse
// was last on: a control the mouse went to while the modal window was up, and which was told it
// is under the mouse when the modal window closed, is no longer remembered and is never told that
// the mouse left it (a navigation button kept its highlight for good). So the first time the mouse
// moves, is pressed or leaves a window after the modal window closed, each control of this window
// the toolkit has under the mouse but the mouse is not on is told that the mouse left it first.
class CLeavesAfterModal : public QObject {
public:
    explicit CLeavesAfterModal(CColorTitleDlg* dlg)
        : QObject(dlg)
        , m_pDlg(dlg)
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        const QEvent::Type t = e->type();
        if (!watched->isWindowType() || !e->spontaneous() ||
            (t != QEvent::MouseMove && t != QEvent::MouseButtonPress && t != QEvent::Leave))
            return false;
        qApp->removeEventFilter(this);
        deleteLater();
        // A leave of a window: the mouse is on none of this window's controls, or on a control
        // in a window of its own, where the toolkit tells its own leaves.
        const bool mouseEvent = t != QEvent::Leave;
        const QPoint global = mouseEvent ? static_cast<QMouseEvent*>(e)->globalPosition().toPoint() : QPoint();
        QList<QWidget*> widgets = m_pDlg->findChildren<QWidget*>();
        // Inner controls first, as the toolkit's own leaves go.
        std::reverse(widgets.begin(), widgets.end());
        for (QWidget* w : widgets) {
            if (w->window() != m_pDlg || !w->underMouse())
                continue;
            if (mouseEvent && w->isVisible() && w->rect().contains(w->mapFromGlobal(global)))
                continue;
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(w, &leave);
        }
        return false;
    }

private:
    CColorTitleDlg* m_pDlg;
};

} // namespace

void CColorTitleDlg::WatchLeavesAfterModal()
{
    if (!m_pLeavesAfterModal)
        m_pLeavesAfterModal = new CLeavesAfterModal(this);
}

void CColorTitleDlg::WatchWindowPlace()
{
    QWindow* window = windowHandle();
    if (!window || window == m_pWatchedWindow)
        return;
    m_pWatchedWindow = window;
    window->installEventFilter(new CWindowPlaceWatch(window, this));
}

void CColorTitleDlg::OnSize()
{
    m_rects = LayoutTitle(width(), m_dwStyle & WS_MAXIMIZEBOX, m_dwStyle & WS_MINIMIZEBOX);
    update();
}

void CColorTitleDlg::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    OnSize();
}

void CColorTitleDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_brBkgnd);
    OnNcPaint(p);
}

void CColorTitleDlg::OnNcPaint(QPainter& p)
{
    if (m_bmpSkin.isNull())
        m_bmpSkin = vskin::GetBitmapImage(vskin::IDB_SKIN);
    const int W = width(), ch = m_nCaptionHeight;
    // The title band is composed off screen and copied in one step.
    QImage band(W, ch, QImage::Format_RGB32);
    QPainter mp(&band);
    PaintSkinFrame(p, mp, m_bmpSkin, size(), ch, QColor::fromRgb(vskin::kFrameColor));
    if (!m_hIcon.isNull())
        m_hIcon.paint(&mp, QRect(m_rects.icon.topLeft(), QSize(16, 16)));
    if (m_bInitDone)
        mp.setFont(m_fontCaption);
    mp.setPen(m_bActive ? QColor(255, 255, 255) : QColor(200, 200, 200));
    mp.drawText(QRect(27, 7, std::max(0, W - 27), ch - 7), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                windowTitle());
    DrawTitleButtons(mp);
    mp.end();
    p.drawImage(QPoint(0, 0), band);
}

void CColorTitleDlg::DrawTitleButtons(QPainter& p)
{
    const bool maximized = isMaximized();
    const struct {
        int button;
        const QRect& rc;
    } buttons[] = {{BTN_MIN, m_rects.minBtn}, {BTN_MAX, m_rects.maxBtn}, {BTN_CLOSE, m_rects.closeBtn}};
    for (const auto& b : buttons) {
        if (b.rc.isEmpty())
            continue;
        // An inactive window shows the highlighted row; an active one highlights the hovered button.
        const bool hi = !m_bActive || m_nHoverButton == b.button;
        p.drawImage(b.rc.topLeft(), m_bmpSkin, SkinPieces::Button(b.button, maximized, hi));
    }
}

void CColorTitleDlg::OnActivate(bool active)
{
    m_bActive = active;
    update();
}

bool CColorTitleDlg::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        OnActivate(true);
    else if (e->type() == QEvent::WindowDeactivate)
        OnActivate(false);
    else if (e->type() == QEvent::WindowUnblocked)
        WatchLeavesAfterModal();
    return QDialog::event(e);
}

void CColorTitleDlg::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange)
        OnSize();
}

CColorTitleDlg::CEventOrigin::CEventOrigin(CColorTitleDlg* dlg, const QMouseEvent* e)
    : m_pDlg(dlg)
    , m_bPrevious(dlg->m_bEventOrigin)
    , m_ptPrevious(dlg->m_ptEventOrigin)
{
    dlg->m_ptEventOrigin = e->globalPosition().toPoint() - e->position().toPoint();
    dlg->m_bEventOrigin = true;
}

CColorTitleDlg::CEventOrigin::~CEventOrigin()
{
    m_pDlg->m_bEventOrigin = m_bPrevious;
    m_pDlg->m_ptEventOrigin = m_ptPrevious;
}

int CColorTitleDlg::OnNcHitTest(QPoint screenPt)
{
    return ColorTitleHitTest(m_rects, screenPt - WindowOrigin(), size(), m_nCaptionHeight);
}

void CColorTitleDlg::OnNcMouseMove(QPoint screenPt)
{
    const int hover = TitleButtonAt(m_rects, screenPt - WindowOrigin());
    if (hover != m_nHoverButton) {
        m_nHoverButton = hover;
        update(QRect(0, 0, width(), m_nCaptionHeight));
    }
}

void CColorTitleDlg::BeginMove(QPoint screenPt)
{
    // A maximised (or full-screen) window fills its place: its frame does not move it.
    if (isMaximized() || isFullScreen())
        return;
    m_bMoving = true;
    m_ptPress = screenPt;
    m_ptStartPos = WindowOrigin();
}

void CColorTitleDlg::OnNcLButtonDown(int hitCode, QPoint screenPt)
{
    // A press on a title button reaches here as a caption press: the window moves, and the
    // release then tests the press position against the buttons where the window is now.
    if (hitCode == HTCAPTION)
        BeginMove(screenPt);
}

void CColorTitleDlg::OnNcLButtonUp(QPoint screenPt)
{
    ClickTitleButton(TitleButtonAt(m_rects, screenPt - WindowOrigin()));
}

void CColorTitleDlg::ClickTitleButton(int button)
{
    switch (button) {
    case BTN_MIN:
        showMinimized();
        break;
    case BTN_MAX:
        if (isMaximized())
            showNormal();
        else
            showMaximized();
        break;
    case BTN_CLOSE:
        QTimer::singleShot(0, this, [this] { close(); });
        break;
    default:
        break;
    }
}

void CColorTitleDlg::OnSysCommand(UINT nID)
{
    switch (nID & 0xFFF0) {
    case SC_MINIMIZE:
        showMinimized();
        break;
    case SC_MAXIMIZE:
        showMaximized();
        break;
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

void CColorTitleDlg::PlaceOverOpener()
{
    QWidget* opener = parentWidget() ? parentWidget()->window() : nullptr;
    if (!opener || !opener->isVisible())
        return;
    QScreen* screen = opener->screen();
    QRect over = OpenerFrame(*opener);
    if (screen && opener->isFullScreen())
        over = screen->geometry();
    else if (screen && opener->isMaximized())
        over = screen->availableGeometry();
    QRect placed(QPoint(0, 0), frameGeometry().size());
    placed.moveCenter(over.center());
    if (screen) {
        const QRect desk = screen->availableGeometry();
        placed.moveLeft(std::clamp(placed.left(), desk.left(), std::max(desk.left(), desk.right() + 1 - placed.width())));
        placed.moveTop(std::clamp(placed.top(), desk.top(), std::max(desk.top(), desk.bottom() + 1 - placed.height())));
    }
    move(placed.topLeft());
}

QRect CColorTitleDlg::OpenerFrame(const QWidget& owner)
{
    // The widget keeps its own copy of the frame's margins, measured when the window last moved
    // or changed size: a window the manager took in while it was still sizing its frame (a frame
    // of one pixel) keeps margins that make its frame a pixel at its corner, and nothing measures
    // them again until the window moves. The window asks the display for its margins afresh
    // whenever the manager changed the frame; a frame is never inside its window, so a margin
    // below zero is counted as none.
    QRect frame = owner.geometry();
    if (const QWindow* window = owner.windowHandle()) {
        const QMargins m = window->frameMargins();
        frame = frame.marginsAdded(QMargins(std::max(m.left(), 0), std::max(m.top(), 0), std::max(m.right(), 0),
                                            std::max(m.bottom(), 0)));
    }
    return frame;
}

void CColorTitleDlg::ShowSystemMenu(QPoint screenPt)
{
    if (!m_pSysMenu)
        m_pSysMenu = CreateSystemMenu(this, [this](UINT cmd) { OnSysCommand(cmd); });
    EnableSystemMenu(m_pSysMenu, this, m_dwStyle);
    m_pSysMenu->popup(screenPt);
}

void CColorTitleDlg::mousePressEvent(QMouseEvent* e)
{
    const CEventOrigin origin(this, e);
    if (e->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(e);
        return;
    }
    const QPoint screenPt = e->globalPosition().toPoint();
    const int hit = OnNcHitTest(screenPt);
    if (hit == HTCLIENT || hit == HTNOWHERE) {
        QDialog::mousePressEvent(e);
        return;
    }
    m_bNcPress = true;
    m_bMoving = false;
    m_ptPress = screenPt;
    OnNcLButtonDown(hit, screenPt);
    e->accept();
}

void CColorTitleDlg::mouseMoveEvent(QMouseEvent* e)
{
    const CEventOrigin origin(this, e);
    const QPoint screenPt = e->globalPosition().toPoint();
    if (m_bNcPress) {
        if (m_bMoving && !isMaximized() && !isFullScreen())
            move(m_ptStartPos + (screenPt - m_ptPress));
        e->accept();
        return;
    }
    OnNcMouseMove(screenPt);
    QDialog::mouseMoveEvent(e);
}

void CColorTitleDlg::mouseReleaseEvent(QMouseEvent* e)
{
    const CEventOrigin origin(this, e);
    if (e->button() != Qt::LeftButton || !m_bNcPress) {
        QDialog::mouseReleaseEvent(e);
        return;
    }
    m_bNcPress = false;
    if (m_bMoving) {
        // The move ends; the release carries the press position.
        m_bMoving = false;
        OnNcLButtonUp(m_ptPress);
    } else {
        OnNcLButtonUp(e->globalPosition().toPoint());
    }
    e->accept();
}

void CColorTitleDlg::OnNcLButtonDblClk(int hitCode, QPoint screenPt)
{
    const QPoint pt = screenPt - WindowOrigin();
    if (hitCode != HTCAPTION || !(m_dwStyle & WS_MAXIMIZEBOX) || m_rects.icon.contains(pt) ||
        TitleButtonAt(m_rects, pt) != BTN_NONE)
        return;
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void CColorTitleDlg::mouseDoubleClickEvent(QMouseEvent* e)
{
    const CEventOrigin origin(this, e);
    if (e->button() != Qt::LeftButton) {
        QDialog::mouseDoubleClickEvent(e);
        return;
    }
    const QPoint screenPt = e->globalPosition().toPoint();
    const int hit = OnNcHitTest(screenPt);
    if (hit == HTCLIENT || hit == HTNOWHERE) {
        QDialog::mouseDoubleClickEvent(e);
        return;
    }
    // The second press of a double click: no move and no button press; its release does nothing.
    m_bNcPress = false;
    m_bMoving = false;
    OnNcLButtonDblClk(hit, screenPt);
    e->accept();
}

void CColorTitleDlg::leaveEvent(QEvent* e)
{
    if (m_nHoverButton != 0) {
        m_nHoverButton = 0;
        update(QRect(0, 0, width(), m_nCaptionHeight));
    }
    QDialog::leaveEvent(e);
}
