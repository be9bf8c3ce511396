/*
 * Paints the bitmaps of the query view in code and hands them to the skin under fixed numbers.
 * RegisterQuerySkin is the entry point: it registers a callable for each number, and the callable
 * paints the image when it is run. Buttons and tabs start on a keyed canvas and leave through
 * OnKeyColor, while the plain strips fill their whole rectangle and need neither. The normal and
 * hot looks of a button come from one painter, so only their colours differ.
 */
#include "QuerySkin.h"
#include "SkinRes.h"
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <mutex>

namespace vquery {
namespace {

enum Arrow { A_FIRST, A_PREV, A_NEXT, A_LAST, A_JUMP };

QImage Gradient(int w, int h, QColor top, QColor bottom, QColor line)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(img.rect(), g);
    p.setPen(line);
    // Drawn after the fill, which would otherwise cover it; h - 1 is the last row of the image.
    p.drawLine(0, h - 1, w - 1, h - 1);
    return img;
}

// A 21 x 21 pager button with its arrow glyph; hot: the pointer is over it.
QImage PagerButton(Arrow a, bool hot)
{
    QImage img = vskin::KeyedCanvas(21, 21);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(120, 130, 140));
    p.setBrush(hot ? QColor(128, 206, 239) : QColor(236, 238, 240));
    p.drawRoundedRect(QRectF(0.5, 0.5, 20, 20), 3, 3);
    const QColor ink = hot ? QColor(20, 60, 120) : QColor(60, 64, 72);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // Triangle 5 wide and 10 high with its left edge at x; left puts the tip on that edge. The tip
    // lies at y 10.5, the middle of the 21-pixel button.
    auto tri = [&p](double x, bool left) {
        QPainterPath path;
        if (left) {
            path.moveTo(x + 5, 5.5);
            path.lineTo(x, 10.5);
            path.lineTo(x + 5, 15.5);
        } else {
            path.moveTo(x, 5.5);
            path.lineTo(x + 5, 10.5);
            path.lineTo(x, 15.5);
        }
        path.closeSubpath();
        p.drawPath(path);
    };
    // The parts are placed side by side: A_FIRST has its bar at 5 to 6.5 and the triangle at 8 to
    // 13, A_LAST has its bar at 14.5 to 16, and the two triangles of A_JUMP meet at 10.
    switch (a) {
    case A_FIRST: p.fillRect(QRectF(5, 5.5, 1.5, 10), ink); tri(8, true); break;
    case A_PREV: tri(8, true); break;
    case A_NEXT: tri(8, false); break;
    case A_LAST: tri(8, false); p.fillRect(QRectF(14.5, 5.5, 1.5, 10), ink); break;
    case A_JUMP: tri(5, false); tri(10, false); break;
    }
    // The painter has to let go of the image before it is passed on.
    p.end();
    return vskin::OnKeyColor(img);
}

// A tab of the query view, 100 x 29: shown (bright) or not.
QImage Tab(bool shown)
{
    QImage img = vskin::KeyedCanvas(100, 29);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 29);
    g.setColorAt(0, shown ? QColor(250, 250, 250) : QColor(200, 204, 210));
    g.setColorAt(1, shown ? QColor(230, 230, 230) : QColor(176, 180, 188));
    p.setPen(QColor(150, 154, 160));
    p.setBrush(g);
    QPainterPath path;
    // The shape runs to y 34.5 on a canvas 29 high, so its lower rounded corners are cut off and
    // the tab ends in a straight edge.
    path.addRoundedRect(QRectF(0.5, 0.5, 99, 34), 5, 5);
    p.drawPath(path);
    p.end();
    return vskin::OnKeyColor(img);
}

// The query button, 246 x 40, with a magnifier on its left.
QImage QueryButton(bool hot)
{
    QImage img = vskin::KeyedCanvas(246, 40);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 40);
    g.setColorAt(0, hot ? QColor(150, 214, 244) : QColor(120, 190, 230));
    g.setColorAt(1, hot ? QColor(60, 150, 206) : QColor(43, 128, 192));
    p.setPen(QColor(40, 109, 176));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, 245, 39), 4, 4);
    p.setPen(QPen(QColor(255, 255, 255), 2.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(100, 18), 6, 6);
    // The handle starts at the rim: on the diagonal, a radius of 6 from (100, 18) reaches about
    // (104.2, 22.2).
    p.drawLine(QPointF(104.5, 22.5), QPointF(109, 27));
    p.end();
    return vskin::OnKeyColor(img);
}

enum Glyph { G_PLAY, G_PAUSE, G_STOP, G_FAST, G_SLOW, G_FRAME };

// A 24 x 20 playback button with its glyph.
QImage PlayButton(Glyph g, bool hot)
{
    QImage img = vskin::KeyedCanvas(24, 20);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(hot ? QColor(128, 206, 239) : QColor(220, 222, 226));
    // Same idea as in PagerButton, but 6 wide and 12 high, with the tip at y 10, half of the
    // button's height.
    auto tri = [&p](double x, bool left) {
        QPainterPath path;
        path.moveTo(left ? x + 6 : x, 4);
        path.lineTo(left ? x : x + 6, 10);
        path.lineTo(left ? x + 6 : x, 16);
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (g) {
    case G_PLAY: tri(9, false); break;
    case G_PAUSE: p.drawRect(QRectF(7, 4, 3, 12)); p.drawRect(QRectF(14, 4, 3, 12)); break;
    case G_STOP: p.drawRect(QRectF(7, 5, 10, 10)); break;
    case G_FAST: tri(5, false); tri(12, false); break;
    case G_SLOW: tri(6, true); tri(13, true); break;
    case G_FRAME: tri(7, false); p.drawRect(QRectF(15, 4, 2, 12)); break;
    }
    p.end();
    return vskin::OnKeyColor(img);
}

} // namespace

void RegisterQuerySkin()
{
    static std::once_flag once;
    // Callers on other threads wait here until the first one has registered everything.
    std::call_once(once, [] {
        using vskin::RegisterBitmap;
        // The first of each pair is shown under the pointer.
        const struct {
            UINT hot, normal;
            Arrow arrow;
        } pager[] = {{179, 180, A_FIRST}, {175, 176, A_PREV}, {177, 178, A_NEXT}, {181, 182, A_LAST}, {183, 184, A_JUMP}};
        for (const auto& b : pager) {
            // Captured by value: b refers into a local array that is gone after this block, so a
            // callable run later must not depend on it.
            const Arrow a = b.arrow;
            RegisterBitmap(b.normal, [a] { return PagerButton(a, false); });
            RegisterBitmap(b.hot, [a] { return PagerButton(a, true); });
        }
        // Page strip and list titles, progress box background.
        RegisterBitmap(241, [] { return Gradient(147, 27, QColor(244, 244, 244), QColor(214, 216, 220), QColor(180, 180, 184)); });
        RegisterBitmap(234, [] { return Gradient(250, 29, QColor(96, 160, 212), QColor(52, 112, 176), QColor(40, 90, 150)); });
        RegisterBitmap(324, [] { return Gradient(400, 28, QColor(210, 214, 220), QColor(186, 190, 198), QColor(150, 154, 160)); });
        RegisterBitmap(231, [] { return Tab(true); });
        RegisterBitmap(323, [] { return Tab(false); });
        RegisterBitmap(300, [] { return QueryButton(false); });
        RegisterBitmap(301, [] { return QueryButton(true); });
        // Playback buttons, normal and under the pointer, and their strip.
        const struct {
            // The order is the reverse of the pager table: {244, 245, G_PLAY} gives 244 the plain
            // look, whereas {179, 180, A_FIRST} gives 179 the hot one.
            UINT normal, hot;
            Glyph glyph;
        } play[] = {{244, 245, G_PLAY}, {252, 253, G_PAUSE}, {250, 251, G_STOP},
                    {246, 247, G_FAST}, {248, 249, G_SLOW}, {256, 257, G_FRAME}};
        for (const auto& b : play) {
            const Glyph g = b.glyph;
            RegisterBitmap(b.normal, [g] { return PlayButton(g, false); });
            RegisterBitmap(b.hot, [g] { return PlayButton(g, true); });
        }
        RegisterBitmap(258, [] { return Gradient(24, 26, QColor(54, 57, 66), QColor(36, 38, 45), QColor(28, 30, 36)); });
    });
}

} // namespace vquery
