/*
 * Paints the page's bitmaps and icons with QPainter instead of loading pictures. RegisterLiveSkin
 * ties each bitmap number to a small function that paints its normal or hot form. For most buttons
 * that function layers a gradient background, a lit shape when hot and a glyph scaled to the
 * button, while the layout and tab images have painters of their own. ListIcon and EmptyPaneMark
 * do not go through the registry: they build their images on first use and hand out copies
 * afterwards.
 */
#include "LiveSkin.h"
#include "SkinRes.h"
#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <mutex>

namespace vlive {
namespace {

// The values serve only as labels for the switch in DrawGlyph, so their order is free. That switch
// has no default: a new glyph without a case of its own draws nothing.
enum Glyph { G_STOP, G_RECORD, G_RECORDING, G_CAPTURE, G_DIVISION, G_FULLSCREEN, G_MIXED, G_VIDEO, G_SETTINGS, G_CLEAR, G_CLOSE };

const QColor kStripTop(54, 57, 66);
const QColor kStripBottom(36, 38, 45);

QImage StripBackground(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, kStripTop);
    g.setColorAt(1, kStripBottom);
    // A new QImage of this size holds undefined pixels, so the gradient has to cover the whole
    // rectangle before anything else is drawn.
    p.fillRect(img.rect(), g);
    p.setPen(QColor(70, 74, 84));
    p.drawLine(0, 0, w - 1, 0);
    return img;
}

QImage HeaderBackground(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, QColor(70, 74, 84));
    g.setColorAt(1, QColor(46, 49, 57));
    p.fillRect(img.rect(), g);
    p.setPen(QColor(28, 92, 170));
    // The accent line lies on the last pixel row, h - 1; StripBackground puts its line on row 0
    // instead.
    p.drawLine(0, h - 1, w - 1, h - 1);
    return img;
}

// Changes the painter's pen, brush and render hints without restoring them, so callers draw the
// glyph last.
void DrawGlyph(QPainter& p, Glyph glyph, const QRectF& r, const QColor& c)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(c, 1.6);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF ctr = r.center();
    // Glyph sizes are fractions of the shorter side, measured from the centre, so a wider button
    // gets margins and not a stretched glyph. A 36 x 32 button gives s = 32, and the stop square
    // is 0.56 * 32, about 18 pixels wide.
    const double s = std::min(r.width(), r.height());
    switch (glyph) {
    case G_STOP:
        p.setBrush(c);
        p.drawRoundedRect(QRectF(ctr.x() - s * 0.28, ctr.y() - s * 0.28, s * 0.56, s * 0.56), 2, 2);
        break;
    case G_RECORD:
        p.drawEllipse(ctr, s * 0.32, s * 0.32);
        // The ring above takes the caller's colour, but the dot is red in both the normal and the
        // hot form.
        p.setBrush(QColor(220, 60, 50));
        p.setPen(Qt::NoPen);
        p.drawEllipse(ctr, s * 0.18, s * 0.18);
        break;
    case G_RECORDING:
        p.setBrush(QColor(235, 60, 50));
        p.setPen(QPen(QColor(255, 255, 255), 1.6));
        p.drawEllipse(ctr, s * 0.32, s * 0.32);
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(ctr.x() - s * 0.11, ctr.y() - s * 0.11, s * 0.22, s * 0.22));
        break;
    case G_CAPTURE: {
        const QRectF body(ctr.x() - s * 0.38, ctr.y() - s * 0.22, s * 0.76, s * 0.5);
        p.drawRoundedRect(body, 2, 2);
        p.drawEllipse(QPointF(ctr.x(), ctr.y() + s * 0.03), s * 0.14, s * 0.14);
        p.drawLine(QPointF(ctr.x() - s * 0.14, body.top()), QPointF(ctr.x() - s * 0.08, body.top() - s * 0.1));
        p.drawLine(QPointF(ctr.x() - s * 0.08, body.top() - s * 0.1), QPointF(ctr.x() + s * 0.08, body.top() - s * 0.1));
        p.drawLine(QPointF(ctr.x() + s * 0.08, body.top() - s * 0.1), QPointF(ctr.x() + s * 0.14, body.top()));
        break;
    }
    case G_DIVISION: {
        const QRectF b(ctr.x() - s * 0.32, ctr.y() - s * 0.32, s * 0.64, s * 0.64);
        p.drawRect(b);
        p.drawLine(QPointF(b.center().x(), b.top()), QPointF(b.center().x(), b.bottom()));
        p.drawLine(QPointF(b.left(), b.center().y()), QPointF(b.right(), b.center().y()));
        break;
    }
    case G_FULLSCREEN: {
        const double a = s * 0.32, k = s * 0.14;
        for (int sx : {-1, 1})
            for (int sy : {-1, 1}) {
                // The signs pick one of four corners, and subtracting the signed k turns both
                // strokes back towards the centre. For sx = -1 and s = 32, the corner lies 10.24
                // left of the centre and its stroke runs 4.48 to the right.
                const QPointF corner(ctr.x() + sx * a, ctr.y() + sy * a);
                p.drawLine(corner, corner - QPointF(sx * k, 0));
                p.drawLine(corner, corner - QPointF(0, sy * k));
            }
        break;
    }
    case G_MIXED: {
        const QRectF v(ctr.x() - s * 0.36, ctr.y() - s * 0.26, s * 0.44, s * 0.52);
        p.drawRect(v);
        // Three small boxes beside the large one. Each is 0.14 s high at a step of 0.18 s, which
        // leaves gaps of 0.04 s; the last ends at 0.24 s below the centre, just inside the large
        // box's 0.26 s.
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(ctr.x() + s * 0.16, ctr.y() - s * 0.26 + i * s * 0.18, s * 0.2, s * 0.14));
        break;
    }
    case G_VIDEO: {
        const QRectF v(ctr.x() - s * 0.36, ctr.y() - s * 0.26, s * 0.72, s * 0.52);
        p.drawRect(v);
        QPainterPath tri;
        tri.moveTo(ctr.x() - s * 0.08, ctr.y() - s * 0.13);
        tri.lineTo(ctr.x() + s * 0.14, ctr.y());
        tri.lineTo(ctr.x() - s * 0.08, ctr.y() + s * 0.13);
        tri.closeSubpath();
        p.fillPath(tri, c);
        break;
    }
    case G_SETTINGS:
        p.drawEllipse(ctr, s * 0.3, s * 0.3);
        p.setBrush(c);
        p.drawEllipse(ctr, s * 0.1, s * 0.1);
        break;
    case G_CLEAR: {
        const QRectF can(ctr.x() - s * 0.24, ctr.y() - s * 0.2, s * 0.48, s * 0.56);
        p.drawRect(can);
        // The lid is wider than the can, reaching 0.36 s to each side where the can reaches 0.24
        // s.
        p.drawLine(QPointF(ctr.x() - s * 0.36, can.top()), QPointF(ctr.x() + s * 0.36, can.top()));
        break;
    }
    case G_CLOSE:
        p.drawLine(QPointF(ctr.x() - s * 0.26, ctr.y() - s * 0.26), QPointF(ctr.x() + s * 0.26, ctr.y() + s * 0.26));
        p.drawLine(QPointF(ctr.x() + s * 0.26, ctr.y() - s * 0.26), QPointF(ctr.x() - s * 0.26, ctr.y() + s * 0.26));
        break;
    }
}

// A button bitmap: the glyph on the strip colour, a lit rounded square when hot.
QImage Button(int w, int h, Glyph glyph, bool hot)
{
    QImage img = StripBackground(w, h);
    QPainter p(&img);
    if (hot) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(96, 150, 215));
        p.setBrush(QColor(74, 112, 160));
        // The half-pixel offset centres the one-pixel outline on whole pixels, which keeps it
        // sharp under antialiasing. At 36 x 32 the outline runs from 2.5 to 33.5 across and from
        // 2.5 to 29.5 down.
        p.drawRoundedRect(QRectF(2.5, 2.5, w - 5, h - 5), 4, 4);
    }
    DrawGlyph(p, glyph, QRectF(0, 0, w, h), hot ? QColor(255, 255, 255) : QColor(196, 200, 208));
    return img;
}

// A small button on the header strip.
QImage SmallButton(Glyph glyph, bool hot)
{
    QImage img = HeaderBackground(20, 16);
    QPainter p(&img);
    if (hot) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(74, 112, 160));
        // Covers the full 20 x 16, so in the hot form the header's bottom line shows only at the
        // rounded corners.
        p.drawRoundedRect(QRectF(0, 0, 20, 16), 3, 3);
    }
    DrawGlyph(p, glyph, QRectF(2, 1, 16, 14), hot ? QColor(255, 255, 255) : QColor(206, 210, 218));
    return img;
}

// A chooser button: n x n cells on a white (transparent) ground.
QImage DivisionButton(int n, bool hot)
{
    QImage img(24, 24, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    const QColor fg = hot ? QColor(120, 200, 255) : QColor(200, 204, 210);
    const QRect area(2, 2, 20, 20);
    p.setPen(Qt::NoPen);
    p.setBrush(hot ? QColor(52, 88, 130) : QColor(70, 73, 80));
    p.drawRect(area);
    // Whole-number division: n = 3 gives cells of 6 and squares of 4, and 2 of the 20 pixels stay
    // unused at the right and bottom. n = 4 gives cells of 5 and squares of 3. n must not be 0,
    // and from n = 10 on the squares would vanish.
    const int cell = 20 / n;
    p.setBrush(fg);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            p.drawRect(QRect(area.left() + x * cell + 1, area.top() + y * cell + 1, cell - 2, cell - 2));
    return img;
}

QImage Tab(bool on)
{
    QImage img = vskin::KeyedCanvas(88, 29);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 29);
    if (on) {
        g.setColorAt(0, QColor(74, 144, 226));
        g.setColorAt(1, QColor(28, 92, 170));
    } else {
        g.setColorAt(0, QColor(88, 92, 102));
        g.setColorAt(1, QColor(58, 61, 70));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    // Reaches down to y = 33 on a canvas 29 high, so the lower corners, whose curve begins at 29,
    // are cut off. Only the top corners look rounded, and the tab stands flat on its lower edge.
    p.drawRoundedRect(QRectF(1, 3, 86, 30), 4, 4);
    // The painter has to finish before the image is handed on.
    p.end();
    return vskin::OnKeyColor(img);
}

QImage AlarmIcon(bool unread)
{
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    // Clears the undefined pixels first; what the bell leaves uncovered stays transparent in the
    // lists.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = unread ? QColor(220, 40, 40) : QColor(150, 150, 150);
    // A bell.
    QPainterPath bell;
    bell.moveTo(3, 12);
    bell.cubicTo(4.5, 10, 4, 4, 8, 3.2);
    bell.cubicTo(12, 4, 11.5, 10, 13, 12);
    bell.closeSubpath();
    p.fillPath(bell, c);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(8, 13.2), 1.6, 1.6);
    p.drawEllipse(QPointF(8, 2.6), 1.1, 1.1);
    return img;
}

} // namespace

void RegisterLiveSkin()
{
    static std::once_flag once;
    // Later calls return without registering again, and a call from a second thread waits until
    // the first has finished.
    std::call_once(once, [] {
        using vskin::RegisterBitmap;
        const struct {
            UINT normal, hot;
            int n;
        } divisions[] = {{IDB_DIV_1X1, IDB_DIV_1X1_HOT, 1}, {IDB_DIV_2X2, IDB_DIV_2X2_HOT, 2},
                         {IDB_DIV_3X3, IDB_DIV_3X3_HOT, 3}, {IDB_DIV_4X4, IDB_DIV_4X4_HOT, 4}};
        for (const auto& d : divisions) {
            const int n = d.n;
            // The painters capture plain values, not d, because the table and the loop variable
            // are gone once this block ends.
            RegisterBitmap(d.normal, [n] { return DivisionButton(n, false); });
            RegisterBitmap(d.hot, [n] { return DivisionButton(n, true); });
        }
        const struct {
            UINT normal, hot;
            Glyph glyph;
            int w;
        } strip[] = {
            {IDB_STOP_ALL, IDB_STOP_ALL_HOT, G_STOP, 36},     {IDB_RECORD, IDB_RECORD_HOT, G_RECORD, 36},
            {IDB_RECORDING, IDB_RECORDING_HOT, G_RECORDING, 36}, {IDB_CAPTURE, IDB_CAPTURE_HOT, G_CAPTURE, 36},
            {IDB_DIVISION, IDB_DIVISION_HOT, G_DIVISION, 41}, {IDB_FULLSCREEN, IDB_FULLSCREEN_HOT, G_FULLSCREEN, 36},
            {IDB_MIXED, IDB_MIXED_HOT, G_MIXED, 36},          {IDB_VIDEO_MODE, IDB_VIDEO_MODE_HOT, G_VIDEO, 36},
        };
        for (const auto& b : strip) {
            const Glyph g = b.glyph;
            const int w = b.w;
            RegisterBitmap(b.normal, [g, w] { return Button(w, 32, g, false); });
            RegisterBitmap(b.hot, [g, w] { return Button(w, 32, g, true); });
        }
        const struct {
            UINT normal, hot;
            Glyph glyph;
        } small[] = {{IDB_SETTINGS, IDB_SETTINGS_HOT, G_SETTINGS}, {IDB_CLEAR, IDB_CLEAR_HOT, G_CLEAR},
                     {IDB_CLOSE, IDB_CLOSE_HOT, G_CLOSE}};
        for (const auto& b : small) {
            const Glyph g = b.glyph;
            RegisterBitmap(b.normal, [g] { return SmallButton(g, false); });
            RegisterBitmap(b.hot, [g] { return SmallButton(g, true); });
        }
        RegisterBitmap(IDB_TAB_ON, [] { return Tab(true); });
        RegisterBitmap(IDB_TAB_OFF, [] { return Tab(false); });
        RegisterBitmap(IDB_HEADER, [] { return HeaderBackground(64, 29); });
        RegisterBitmap(IDB_STRIP, [] { return StripBackground(64, 36); });
    });
}

QIcon ListIcon(int nIndex)
{
    // Built on the first call, which must come after the QApplication exists, since the style and
    // QPixmap depend on it. Entries 2 and 3 share a picture, as do 1 and 4; 5 is the unread bell
    // and 6 the read one.
    static const QIcon icons[] = {
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation),
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning),
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical),
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical),
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning),
        QIcon(QPixmap::fromImage(AlarmIcon(true))),
        QIcon(QPixmap::fromImage(AlarmIcon(false))),
    };
    // The 7 has to match the number of entries above. Any other index, negative ones included,
    // gives a null icon.
    return (nIndex >= 0 && nIndex < 7) ? icons[nIndex] : QIcon();
}

QImage EmptyPaneMark()
{
    static const QImage mark = [] {
        QImage img(48, 36, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c(80, 80, 80);
        p.setPen(QPen(c, 2));
        p.drawRoundedRect(QRectF(4, 8, 30, 22), 3, 3);
        QPainterPath lens;
        // The lens starts on the body's right edge at x = 34, from y = 15 to 23, and widens to 9
        // to 29 at x = 44. Both are centred on y = 19, the middle of the body.
        lens.moveTo(34, 15);
        lens.lineTo(44, 9);
        lens.lineTo(44, 29);
        lens.lineTo(34, 23);
        lens.closeSubpath();
        p.drawPath(lens);
        return img;
    }();
    return mark;
}

} // namespace vlive
