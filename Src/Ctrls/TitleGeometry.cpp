/*
 * Computes where the title buttons lie, what part of a window a point hits, and how a drag on an
 * edge changes the window rectangle. LayoutTitle supplies the rectangles that the dialog hit tests
 * use. For the main window, MainFrameHitTest puts edges and corners over the dialog's answer, and
 * its code then selects the sizing command, the cursor and the edges to move.
 */
#include "TitleGeometry.h"
#include <Qt>
#include <algorithm>

namespace vtitle {

TitleRects LayoutTitle(int w, bool maximizeBox, bool minimizeBox, int top)
{
    TitleRects r;
    r.icon = RectLTRB(9, 4, 25, 20);
    const int bottom = top + 20;
    // Buttons are placed from the right: at w = 400 close spans 376 to 396, maximise 354 to 374
    // and minimise 332 to 352. Without a maximise box, minimise takes the 354 to 374 place. A
    // missing button keeps an empty rectangle, which contains no point.
    r.closeBtn = RectLTRB(w - 24, top, w - 4, bottom);
    if (maximizeBox)
        r.maxBtn = RectLTRB(r.closeBtn.left() - 22, top, r.closeBtn.left() - 2, bottom);
    if (minimizeBox) {
        const int x = maximizeBox ? r.maxBtn.left() : r.closeBtn.left();
        r.minBtn = RectLTRB(x - 22, top, x - 2, bottom);
    }
    return r;
}

int TitleButtonAt(const TitleRects& r, QPoint pt)
{
    if (r.minBtn.contains(pt))
        return BTN_MIN;
    if (r.maxBtn.contains(pt))
        return BTN_MAX;
    if (r.closeBtn.contains(pt))
        return BTN_CLOSE;
    return BTN_NONE;
}

int RawNcHitTest(const TitleRects& r, QPoint pt, QSize size, int captionHeight)
{
    if (!QRect(QPoint(0, 0), size).contains(pt))
        return HTNOWHERE;
    if (r.minBtn.contains(pt))
        return HTREDUCE;
    if (r.maxBtn.contains(pt))
        return HTZOOM;
    if (r.closeBtn.contains(pt))
        return HTSYSMENU;
    // The buttons were tested first, so the rest of the band is caption except for the icon.
    if (pt.y() < captionHeight)
        return r.icon.contains(pt) ? HTSYSMENU : HTCAPTION;
    if (pt.x() < kBorder || pt.x() >= size.width() - kBorder || pt.y() >= size.height() - kBorder)
        return HTBORDER;
    return HTCLIENT;
}

int MapNcHitTest(int code)
{
    switch (code) {
    case HTSYSMENU:
    case HTREDUCE:
    case HTZOOM:
    case HTCLOSE:
        return HTCAPTION;
    default:
        return code;
    }
}

int ColorTitleHitTest(const TitleRects& r, QPoint pt, QSize size, int captionHeight)
{
    return MapNcHitTest(RawNcHitTest(r, pt, size, captionHeight));
}

int MainFrameHitTest(QPoint pt, const QRect& w, bool maximized, int baseAnswer)
{
    if (maximized)
        return baseAnswer;
    const int L = w.left(), T = w.top(), R = w.left() + w.width(), B = w.top() + w.height();
    const int x = pt.x(), y = pt.y();
    // Edges are tested before corners, so the outermost strip is always an edge. For a large
    // window at (0, 0), point (2, 2) gives HTLEFT and (6, 6) gives HTTOPLEFT.
    if (x <= L + 3)
        return HTLEFT;
    if (x >= R - 3)
        return HTRIGHT;
    if (y <= T + 3)
        return HTTOP;
    if (y >= B - 3)
        return HTBOTTOM;
    if (x <= L + 10 && y <= T + 10)
        return HTTOPLEFT;
    if (x >= R - 10 && y <= T + 10)
        return HTTOPRIGHT;
    if (x <= L + 10 && y >= B - 10)
        return HTBOTTOMLEFT;
    if (x >= R - 10 && y >= B - 10)
        return HTBOTTOMRIGHT;
    return baseAnswer;
}

UINT SizeCommandForHit(int code)
{
    if (code >= HTLEFT && code <= HTBOTTOMRIGHT)
        return SC_SIZE + UINT(code - 9);
    return 0;
}

int CursorForHit(int code, bool maximized)
{
    if (maximized)
        return -1;
    switch (code) {
    case HTLEFT:
    case HTRIGHT:
        return Qt::SizeHorCursor;
    case HTTOP:
    case HTBOTTOM:
        return Qt::SizeVerCursor;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
        return Qt::SizeFDiagCursor;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

QRect ResizeByHit(const QRect& start, int code, QPoint d, QSize minSize)
{
    // d is the whole movement since start, not since the last step. A code that is no edge or
    // corner returns start unchanged.
    int l = start.left(), t = start.top();
    int r = start.left() + start.width(), b = start.top() + start.height();
    const bool left = code == HTLEFT || code == HTTOPLEFT || code == HTBOTTOMLEFT;
    const bool right = code == HTRIGHT || code == HTTOPRIGHT || code == HTBOTTOMRIGHT;
    const bool top = code == HTTOP || code == HTTOPLEFT || code == HTTOPRIGHT;
    const bool bottom = code == HTBOTTOM || code == HTBOTTOMLEFT || code == HTBOTTOMRIGHT;
    // The moving edge stops at the minimum size: with l = 100, r = 1300 and minimum width 1000, a
    // drag of 500 gives l = 300, not 600.
    if (left)
        l = std::min(l + d.x(), r - minSize.width());
    if (right)
        r = std::max(r + d.x(), l + minSize.width());
    if (top)
        t = std::min(t + d.y(), b - minSize.height());
    if (bottom)
        b = std::max(b + d.y(), t + minSize.height());
    return RectLTRB(l, t, r, b);
}

QRect SkinPieces::Button(int button, bool maximized, bool highlighted)
{
    // Buttons are 20 x 20 and their columns and rows are 23 apart; a maximised window takes the
    // piece at x = 46.
    const int y = highlighted ? 66 : 43;
    int x = 0;
    switch (button) {
    case BTN_MIN: x = 0; break;
    case BTN_MAX: x = maximized ? 46 : 23; break;
    case BTN_CLOSE: x = 69; break;
    default: return QRect();
    }
    return QRect(x, y, 20, 20);
}

} // namespace vtitle
