/*
 * Paints a group box as a shadow line and a highlight line with a gap for the title.
 * PreSubclassWindow turns the title and style bits into cached members, CalcFrameRect gives the
 * frame, and paintEvent works from those caches alone. A later change of the widget's title
 * therefore shows only after PreSubclassWindow runs again; a resize refreshes the frame but not
 * the title.
 */
#include "SxGroupBox.h"
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QVector>

CSxGroupBox::CSxGroupBox(const QString& title, QWidget* parent, DWORD style, DWORD exStyle)
    : QGroupBox(title, parent)
    , m_dwStyle(style)
    , m_dwExStyle(exStyle)
{
    const QPalette pal = palette();
    // The line colours are taken from the palette once, here; the colours of a disabled title are
    // looked up at each paint.
    m_clrLine1 = m_clrLine1Disabled = pal.color(QPalette::Dark);
    m_clrLine2 = m_clrLine2Disabled = pal.color(QPalette::Light);
    m_pFont = QFont(QStringLiteral("MS Sans Serif"));
    m_pFont.setPointSize(8);
    m_pFont.setWeight(QFont::Normal);
    PreSubclassWindow();
}

CSxGroupBox::~CSxGroupBox() = default;

void CSxGroupBox::SetStyles(DWORD style, DWORD exStyle)
{
    m_dwStyle = style;
    m_dwExStyle = exStyle;
    PreSubclassWindow();
}

void CSxGroupBox::PreSubclassWindow()
{
    m_strTitle = title();
    // BS_CENTER (0x300) covers both alignment bits, so it also serves as the mask. With neither
    // bit set, as in the default style 0, the title goes left.
    const DWORD align = m_dwStyle & BS_CENTER;
    m_nAlign = align == BS_RIGHT ? 0x200 : align == BS_CENTER ? 0x300 : 0x100;
    m_bNoTitle = (m_dwExStyle & WS_EX_NOTITLE_MASK) != 0;
    m_rcFrame = CalcFrameRect(rect(), m_dwExStyle);
    update();
}

QRect CSxGroupBox::CalcFrameRect(const QRect& w, DWORD ex)
{
    // r and b are exclusive. A 100 x 50 window at the origin with WS_EX_DLGMODALFRAME shrinks by 4
    // on each side, then l moves back by 1: the result is (3, 4, 93, 42). The style bits add up,
    // and nothing stops the size from going negative in a tiny window.
    int l = w.left(), t = w.top(), r = w.left() + w.width(), b = w.top() + w.height();
    auto deflate = [&](int d) { l += d; t += d; r -= d; b -= d; };
    if (ex & WS_EX_DLGMODALFRAME) {
        deflate(2 * kEdge);
        l -= 1;
    }
    if (ex & WS_EX_CLIENTEDGE) {
        deflate(kEdge + 1);
        l -= 1;
        if (ex & WS_EX_DLGMODALFRAME)
            r += 1;
    }
    if (ex & WS_EX_STATICEDGE) {
        deflate(2 * kBorder);
        l -= 1;
    }
    return QRect(l, t, r - l, b - t);
}

void CSxGroupBox::TitleSpan(int align, int L, int R, int tw, int margin, int* x0, int* x1)
{
    switch (align) {
    // With R = 200, margin 8 and a title 40 wide, the gap runs from 152 to 192.
    case 0x200:
        *x1 = R - margin;
        *x0 = *x1 - tw;
        break;
    case 0x300:
        *x0 = (R - tw - L) / 2;
        *x1 = *x0 + tw;
        break;
    default:
        *x0 = L + margin;
        *x1 = *x0 + tw;
        break;
    }
}

void CSxGroupBox::resizeEvent(QResizeEvent* e)
{
    m_rcFrame = CalcFrameRect(rect(), m_dwExStyle);
    QGroupBox::resizeEvent(e);
}

void CSxGroupBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int L = m_rcFrame.left(), T = m_rcFrame.top();
    const int R = m_rcFrame.left() + m_rcFrame.width(), Bm = m_rcFrame.top() + m_rcFrame.height();
    const int w = m_nLineWidth;
    const bool enabled = isEnabled();
    const bool drawTitle = !m_strTitle.isEmpty() && !m_bNoTitle;
    const int h = QFontMetrics(font()).height();
    const int tw = drawTitle ? QFontMetrics(m_pFont).horizontalAdvance(m_strTitle) : 0;
    // The top line runs at half the height of the widget's own font, while the gap is measured
    // with m_pFont, which draws the title.
    const int y = T + h / 2 - 1;
    int x0 = 0, x1 = 0;
    TitleSpan(m_nAlign, L, R, tw, m_nTitleMargin, &x0, &x1);

    auto pen = [w](const QColor& c) {
        QPen pn(c);
        pn.setWidth(w);
        pn.setStyle(Qt::SolidLine);
        pn.setCapStyle(Qt::SquareCap);
        pn.setCosmetic(false);
        return pn;
    };
    p.setPen(pen(enabled ? m_clrLine1 : m_clrLine1Disabled));
    // Runs from the gap's left end down, along the bottom and up to its right end. Without a title
    // tw is 0, so x0 equals x1 and the top line closes.
    p.drawPolyline(QVector<QPoint>{{x0, y}, {L, y}, {L, Bm - w}, {R - w, Bm - w}, {R - w, y}, {x1, y}});
    p.setPen(pen(enabled ? m_clrLine2 : m_clrLine2Disabled));
    p.drawPolyline(QVector<QPoint>{{x0, y + w}, {L + w, y + w}, {L + w, Bm - 2 * w}});
    p.drawPolyline(QVector<QPoint>{{L + w, Bm}, {R, Bm}, {R, y + w}});
    p.drawLine(QPoint(R - 2 * w, y + w), QPoint(x1, y + w));

    if (!drawTitle)
        return;
    p.setFont(m_pFont);
    const int th = QFontMetrics(m_pFont).height();
    const QRect rc(x0, y - th / 2, x1 - x0, th);
    if (enabled) {
        p.setPen(m_clrText);
        p.drawText(rc, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, m_strTitle);
    } else {
        // The light copy, one pixel down and right, must come first so that the dark text covers
        // it and looks engraved.
        p.setPen(palette().color(QPalette::Light));
        p.drawText(rc.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, m_strTitle);
        p.setPen(palette().color(QPalette::Dark));
        p.drawText(rc, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, m_strTitle);
    }
}
