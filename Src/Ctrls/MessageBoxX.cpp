/*
 * Builds and runs a modal message box and lets other threads ask for one. ShowMessageBoxX runs the
 * box directly on the application's thread; from another thread it sends a pointer to its
 * arguments to g_pBoxReceiver and waits for the answer. DoModal initialises the dialog before
 * placing it, because the position is worked out from the size that OnInitDialog sets. Button
 * clicks end in done, which saves the check box state before the base class finishes.
 * InstallMessageBoxX creates the receiver, so it has to run before other threads can get a box
 * shown.
 */
#include "MessageBoxX.h"
#include <QScreen>
#include <algorithm>
#include "CtrlId.h"
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QThread>
#include <QWindow>
#include <vplat/msgwindow.h>
#include <algorithm>

namespace vmsgboxx {
CheckBoxPlace PlaceCheckBox(const QRect& anchor, QSize size, int gap, int buttonTop)
{
    CheckBoxPlace p;
    const int left = anchor.left();
    const int top = anchor.top() + anchor.height() + gap;
    // The sum is used because QRect::right() is one less than left plus width.
    const int right = std::min(left + size.width(), anchor.left() + anchor.width());
    const int bottom = top + size.height();
    p.rc = vtitle::RectLTRB(left, top, right, bottom);
    // Example: with the check box ending at 81, a gap of 9 and the buttons at 80, 90 is needed and
    // grow is 10. Buttons already at 90 or lower leave grow at 0.
    if (buttonTop < bottom + gap)
        p.grow = bottom + gap - buttonTop;
    return p;
}
} // namespace vmsgboxx

namespace {
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kButtonW = 75;
constexpr int kButtonH = 23;
constexpr int kButtonGap = 6;
constexpr int kMaxTextWidth = 420;

QString ButtonText(int id)
{
    switch (id) {
    case IDOK: return QStringLiteral("确定");
    case IDCANCEL: return QStringLiteral("取消");
    case CMessageBoxX::IDABORT: return QStringLiteral("中止");
    case CMessageBoxX::IDRETRY: return QStringLiteral("重试");
    case CMessageBoxX::IDIGNORE: return QStringLiteral("忽略");
    case IDYES: return QStringLiteral("是");
    case IDNO: return QStringLiteral("否");
    case CMessageBoxX::IDTRYAGAIN: return QStringLiteral("重试");
    case CMessageBoxX::IDCONTINUE: return QStringLiteral("继续");
    default: return QString();
    }
}
} // namespace

CMessageBoxX::CMessageBoxX(const QString& text, UINT style, QWidget* parent)
    : CColorTitleDlg(0, parent)
    , m_strCaption(QStringLiteral("Visagio"))
    , m_strText(text)
    , m_nStyle(style)
{
}

CMessageBoxX::~CMessageBoxX() = default;

UINT CMessageBoxX::EffectiveStyle(UINT style)
{
    // An icon chosen by the caller is kept; a default is added just when the icon bits are all
    // zero.
    if (style & MB_ICONMASK)
        return style;
    switch (style & MB_TYPEMASK) {
    case MB_OK:
    case MB_OKCANCEL:
        return style | MB_ICONEXCLAMATION;
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return style | MB_ICONQUESTION;
    default:
        return style;
    }
}

QList<int> CMessageBoxX::ButtonIds(UINT style)
{
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    // Covers MB_OK and unknown types alike, so the list is never empty and ClosedAnswer may call
    // first() on it.
    default: return {IDOK};
    }
}

QPushButton* CMessageBoxX::GetButton(int id) const
{
    for (QPushButton* b : m_buttons)
        if (GetCtrlId(b) == id)
            return b;
    return nullptr;
}

int CMessageBoxX::DoModal()
{
    // The owner: the caller's window, else the active window of the program.
    if (!parentWidget()) {
        // The flags are passed along because setParent without them resets the window flags, which
        // would turn the box into a child widget inside its owner.
        if (QWidget* owner = QApplication::activeWindow(); owner && owner != this)
            setParent(owner->window(), windowFlags());
    }
    setWindowModality(Qt::ApplicationModal);
    EnsureInitDialog();
    ensurePolished();
    // Stands over the window that opened it, centred on that window's frame where the window
    // manager has put it. A maximised window fills the screen's work area, whatever the toolkit
    // still records of its place (maximised at start, it keeps its earlier position there);
    // any other window is where it is recorded, within its frame as the window has it now.
    m_rcOpener.reset();
    // Allows event() its one correction again when the same box object is shown another time.
    m_bPlacedOnShow = false;
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr; owner && owner->isVisible()) {
        QRect frame = OpenerFrame(*owner);
        m_pOpenerScreen = owner->screen();
        if (m_pOpenerScreen && (owner->isMaximized() || owner->isFullScreen()))
            frame = owner->isFullScreen() ? m_pOpenerScreen->geometry() : m_pOpenerScreen->availableGeometry();
        m_rcOpener = frame;
        move(PlaceOver(frame));
    }
    return CColorTitleDlg::DoModal();
}

QPoint CMessageBoxX::PlaceOver(const QRect& frame) const
{
    QPoint at = frame.center() - QPoint(width() / 2, height() / 2);
    if (m_pOpenerScreen) {
        const QRect desk = m_pOpenerScreen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires; a box wider than the work area then starts at its left edge. Example: for a
        // work area from 0 to 1919, a box 400 wide and a frame centred at 1900, x would be 1700
        // and is held at 1519.
        at.setX(std::clamp(at.x(), desk.left(), std::max(desk.left(), desk.right() - width())));
        at.setY(std::clamp(at.y(), desk.top(), std::max(desk.top(), desk.bottom() - height())));
    }
    return at;
}

bool CMessageBoxX::event(QEvent* e)
{
    // Once on the screen (its first paint: the window manager has mapped and placed it), the box
    // is centred on its opener's frame again when the window manager put it elsewhere or its size
    // changed in its showing.
    if (e->type() == QEvent::Paint && !m_bPlacedOnShow && m_rcOpener) {
        m_bPlacedOnShow = true;
        // Queued so that the move happens after this paint event has been dealt with. With this as
        // context, the call is dropped if the box is destroyed first.
        QMetaObject::invokeMethod(this, [this] {
            if (!m_rcOpener)
                return;
            // Worked out afresh because the size may have changed since DoModal. A difference of
            // up to 2 pixels, across and down added together, is left alone.
            const QPoint at = PlaceOver(*m_rcOpener);
            if ((pos() - at).manhattanLength() > 2)
                move(at);
        }, Qt::QueuedConnection);
    }
    return CColorTitleDlg::event(e);
}

BOOL CMessageBoxX::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    // Stored back so that the icon choice below sees the default icon. The button-set bits stay as
    // they were, so reject() can still read them.
    m_nStyle = EffectiveStyle(m_nStyle);
    setWindowTitle(m_strCaption);

    // While the client rectangle is still empty, the layout starts inside the border and below the
    // caption.
    const QRect client = GetClientRect().isEmpty() ? QRect(vtitle::kBorder, m_nCaptionHeight, 0, 0) : GetClientRect();
    const int cx = client.left(), cy = client.top();

    // SP_CustomBase serves as the mark for "no icon"; styles whose icon bits match none of the
    // cases keep it.
    QStyle::StandardPixmap sp = QStyle::SP_CustomBase;
    switch (m_nStyle & MB_ICONMASK) {
    case MB_ICONHAND: sp = QStyle::SP_MessageBoxCritical; break;
    case MB_ICONQUESTION: sp = QStyle::SP_MessageBoxQuestion; break;
    case MB_ICONEXCLAMATION: sp = QStyle::SP_MessageBoxWarning; break;
    case MB_ICONASTERISK: sp = QStyle::SP_MessageBoxInformation; break;
    default: break;
    }
    const bool hasIcon = sp != QStyle::SP_CustomBase;
    if (hasIcon) {
        m_pIcon = new QLabel(this);
        SetCtrlId(m_pIcon, IDC_MSG_ICON);
        m_pIcon->setProperty("iconStyle", m_nStyle & MB_ICONMASK);
        m_pIcon->setPixmap(style()->standardIcon(sp, nullptr, this).pixmap(kIconSize, kIconSize));
        m_pIcon->setGeometry(cx + kMargin, cy + kMargin, kIconSize, kIconSize);
    }

    m_pText = new QLabel(m_strText, this);
    SetCtrlId(m_pText, IDC_MSG_TEXT);
    // Without this QLabel guesses the format, and a message that looks like markup would be
    // rendered instead of shown as written.
    m_pText->setTextFormat(Qt::PlainText);
    m_pText->setWordWrap(true);
    const QFontMetrics fm(m_pText->font());
    // The text wraps at 420 pixels; the height of 100000 is just room enough not to limit the
    // measurement.
    const QRect tb = fm.boundingRect(QRect(0, 0, kMaxTextWidth, 100000), Qt::TextWordWrap, m_strText);
    const int tx = cx + kMargin + (hasIcon ? kIconSize + kMargin : 0);
    int tw = std::max(tb.width(), 1) + 2;
    // At least one line high, so an empty message still has a place for the layout to build on.
    int th = std::max(tb.height(), fm.height());
    // Text shorter than the icon is centred beside it: at 16 pixels high it starts (32 - 16) / 2 =
    // 8 pixels below the icon's top.
    const int ty = (hasIcon && th < kIconSize) ? cy + kMargin + (kIconSize - th) / 2 : cy + kMargin;
    m_pText->setGeometry(tx, ty, tw, th);
    m_pTextPlace = m_pText;

    // The box stays within the work area of its screen, its buttons on it: a text taller or wider
    // than leaves room for them is scrolled in a view that does.
    if (QScreen* scr = parentWidget() ? parentWidget()->screen() : screen()) {
        const QRect desk = scr->availableGeometry();
        const int maxW = desk.width() - 2 * vtitle::kBorder - (tx - cx) - kMargin;
        // Mirrors the final resize: below the text come 24 pixels of space, the 23-pixel buttons,
        // a margin of 12 and the border. A change to one calculation needs the same change in the
        // other.
        int maxH = desk.height() - (ty + 2 * kMargin + kButtonH + kMargin + vtitle::kBorder);
        // AddCheckBox makes the box taller later, by no more than the check box height and two
        // gaps, so that much is set aside before the text height is fixed.
        if (m_bCheckBox)
            maxH -= GetCheckBoxSize().height() + 2 * CheckBoxGap();
        if ((tw > maxW || th > maxH) && maxW > 0 && maxH > 0) {
            auto* view = new QScrollArea(this);
            view->setFrameShape(QFrame::NoFrame);
            view->setBackgroundRole(QPalette::Window);
            // The view takes over the label as its child, so the label's geometry is no longer in
            // dialog coordinates. Layout code has to use m_pTextPlace instead.
            view->setWidget(m_pText);
            const int bar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
            // Room for the vertical bar is added to the width. If that exceeds maxW, a horizontal
            // bar is needed too and the height grows by its thickness, up to maxH. Example: text
            // 422 wide, a bar of 16 and maxW 430 give a width of 430 and the extra height.
            const int w = std::min(tw + bar, maxW);
            const int h = std::min(th + (tw + bar > maxW ? bar : 0), maxH);
            view->setGeometry(tx, ty, w, h);
            m_pTextPlace = view;
            tw = w;
            th = h;
        }
    }

    const QList<int> ids = ButtonIds(m_nStyle);
    // There is one gap fewer than there are buttons: three take 3 * 75 + 2 * 6 = 237 pixels.
    const int rowW = int(ids.size()) * kButtonW + int(ids.size() - 1) * kButtonGap;
    const QFontMetrics cfm(m_fontCaption);
    const int captionW = 27 + cfm.horizontalAdvance(m_strCaption) + 30;
    // The widest of message, button row and caption decides, so a short message cannot squeeze the
    // buttons or the title.
    const int clientW = std::max({tx - cx + tw + kMargin, rowW + 2 * kMargin, captionW});
    const int contentBottom = std::max(ty + th, hasIcon ? cy + kMargin + kIconSize : 0);
    const int by = contentBottom + 2 * kMargin;
    // The row is right-aligned: in a client width of 300, three buttons start 300 - 12 - 237 = 51
    // pixels from the client's left.
    int bx = cx + clientW - kMargin - rowW;
    // The default-button bits hold an index: MB_DEFBUTTON2 (0x100) gives 1 and MB_DEFBUTTON3
    // (0x200) gives 2. An index beyond the set falls back to the first button.
    int defIndex = int((m_nStyle & MB_DEFMASK) >> 8);
    if (defIndex >= ids.size())
        defIndex = 0;
    for (int i = 0; i < ids.size(); ++i) {
        auto* b = new QPushButton(ButtonText(ids[i]), this);
        SetCtrlId(b, ids[i]);
        b->setGeometry(bx, by, kButtonW, kButtonH);
        b->setAutoDefault(true);
        if (i == defIndex) {
            b->setDefault(true);
            b->setFocus();
        }
        // The id is captured by value because ids and i are gone by the time a button is clicked.
        connect(b, &QPushButton::clicked, this, [this, id = ids[i]] { done(id); });
        m_buttons.append(b);
        bx += kButtonW + kButtonGap;
    }
    resize(clientW + 2 * vtitle::kBorder, by + kButtonH + kMargin + vtitle::kBorder);

    // Comes after the resize and the button loop, since AddCheckBox enlarges the finished height
    // and moves the finished buttons.
    if (m_bCheckBox)
        AddCheckBox();
    // Called last, so an override finds the controls and the size in place.
    OnInitDone();
    return TRUE;
}

QSize CMessageBoxX::GetCheckBoxSize()
{
    const QFontMetrics fm(font());
    const int check = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
                      style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, this);
    const int w = fm.horizontalAdvance(m_strCheckText) + check + 5;
    const int h = std::max(fm.height(), style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this));
    return QSize(w, h);
}

int CMessageBoxX::CheckBoxGap() const
{
    // 6 dialog units of height in this box's font.
    return 6 * QFontMetrics(font()).height() / 8;
}

void CMessageBoxX::AddCheckBox()
{
    if (!m_pText || m_buttons.isEmpty())
        return;
    const QSize size = GetCheckBoxSize();
    const int gap = CheckBoxGap();
    const vmsgboxx::CheckBoxPlace place =
        vmsgboxx::PlaceCheckBox(m_pTextPlace->geometry(), size, gap, m_buttons.first()->geometry().top());
    if (place.grow > 0) {
        resize(width(), height() + place.grow);
        // The buttons move down by as much as the box grows, which keeps the margin below them.
        for (QPushButton* b : m_buttons)
            b->move(b->x(), b->y() + place.grow);
    }
    m_pCheckBox = new QCheckBox(m_strCheckText, this);
    SetCtrlId(m_pCheckBox, IDC_CHECKBOX);
    m_pCheckBox->setFont(font());
    m_pCheckBox->setGeometry(place.rc);
    m_pCheckBox->setChecked(m_bChecked != 0);
    // A child added to a window that is already visible stays hidden until shown, which matters if
    // this runs after the box has appeared.
    m_pCheckBox->show();
}

void CMessageBoxX::done(int r)
{
    // Saved for every answer, Cancel included, because reject() also ends here when it closes the
    // box.
    if (m_bCheckBox && m_pCheckBox)
        m_bChecked = m_pCheckBox->isChecked() ? 1 : 0;
    CColorTitleDlg::done(r);
}

void CMessageBoxX::reject()
{
    // Esc and the close button answer like the system box: Cancel when the box has it, OK for
    // a box with OK alone, else nothing.
    const QList<int> ids = ButtonIds(m_nStyle);
    if (ids.contains(IDCANCEL))
        done(IDCANCEL);
    else if ((m_nStyle & MB_TYPEMASK) == MB_OK)
        done(IDOK);
}

namespace {

// Points at the caller's own variables. That holds only while the sender waits in SendMessage, so
// these arguments must not be posted.
struct BoxArgs {
    QWidget* parent;
    const QString* text;
    const QString* caption;
    UINT type;
};

constexpr UINT WM_SHOW_MSGBOXX = WM_USER + 1;

int ShowOnThisThread(QWidget* parent, const QString& text, const QString& caption, UINT type)
{
    CMessageBoxX box(text, type, parent);
    if (!caption.isEmpty())
        box.m_strCaption = caption;
    return box.DoModal();
}

// Lives on the UI thread; boxes asked for by other threads are shown through it.
class CMsgBoxXReceiver : public QObject, public CMsgReceiver {
public:
    CMsgBoxXReceiver()
        : CMsgReceiver(this)
    {
    }
    ~CMsgBoxXReceiver() override { DetachMessages(); }
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM lParam) override
    {
        if (msg != WM_SHOW_MSGBOXX)
            return 0;
        const auto* a = reinterpret_cast<const BoxArgs*>(lParam);
        return ShowOnThisThread(a->parent, *a->text, *a->caption, a->type);
    }
};

// Null until InstallMessageBoxX has run and again once the application object is destroyed; that
// object owns the receiver.
CMsgBoxXReceiver* g_pBoxReceiver = nullptr;

int DefaultAnswer(UINT type)
{
    switch (type & CMessageBoxX::MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDYES;
    default:
        return IDOK;
    }
}

// The answer when no box could be shown: Cancel if the set has it, then No, else the first button.
// MB_ABORTRETRYIGNORE has neither, so it gives IDABORT.
int ClosedAnswer(UINT type)
{
    const QList<int> ids = CMessageBoxX::ButtonIds(type);
    if (ids.contains(IDCANCEL))
        return IDCANCEL;
    if (ids.contains(IDNO))
        return IDNO;
    return ids.first();
}

} // namespace

int ShowMessageBoxX(QWidget* parent, const QString& text, const QString& caption, UINT type)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return ShowOnThisThread(parent, text, caption, type);
    if (!g_pBoxReceiver)
        return ClosedAnswer(type);
    BoxArgs args{parent, &text, &caption, type};
    const LRESULT r = SendMessage(g_pBoxReceiver->GetSafeHwnd(), WM_SHOW_MSGBOXX, 0, reinterpret_cast<LPARAM>(&args));
    // Zero is what the receiver returns for a message it does not handle and is no button's id, so
    // it counts as unanswered.
    return r ? int(r) : ClosedAnswer(type);
}

bool InstallMessageBoxX()
{
    if (!g_pBoxReceiver && QCoreApplication::instance()) {
        g_pBoxReceiver = new CMsgBoxXReceiver;
        // QObject emits destroyed before it deletes its children, so the pointer is cleared before
        // the receiver goes.
        QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [] { g_pBoxReceiver = nullptr; });
        g_pBoxReceiver->setParent(QCoreApplication::instance());
    }
    vmsgbox::Handler previous = vmsgbox::SetHandler([](QWidget* parent, const QString& text, const QString& caption, UINT type) {
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
            return DefaultAnswer(type);
        return ShowMessageBoxX(parent, text, caption, type);
    });
    // The earlier handler is known only after being replaced, hence the swap back. The receiver
    // stays in either case, so direct ShowMessageBoxX calls from other threads still work.
    if (previous) {
        // Somebody answers the boxes already (a test's recorder): leave it in place.
        vmsgbox::SetHandler(std::move(previous));
        return false;
    }
    return true;
}
