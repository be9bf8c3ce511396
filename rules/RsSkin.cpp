/*
 * Paints the bitmaps of the skin in code, by resource number. RsBitmap looks in its cache first,
 * then picks a drawing function by number, and ToolPicture translates the numbers of the drawing
 * tools into a tool and a face. The drawing functions share Make, which supplies a transparent
 * pixmap and an antialiased painter. The cache has no lock, so calls belong on the GUI thread.
 */
#include "RsSkin.h"

#include <QHash>
#include <utility>
#include <functional>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// The draw function gets a painter that is already open on a transparent pixmap of w by h, so
// whatever it leaves unpainted stays see-through.
QPixmap Make(int w, int h, const std::function<void(QPainter&)>& draw)
{
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return pm;
}

QPixmap Cell(int kind)
{
    return Make(13, 13, [kind](QPainter& p) {
        // Without antialiasing the one-pixel frame on whole coordinates stays sharp; the tick
        // below turns it on again for its slanted lines.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(0, 0, 13, 13, kind == 3 ? QColor(200, 200, 200) : Qt::white);
        p.setPen(QColor(90, 90, 90));
        // A one-pixel outline covers one pixel more than the given size, so 12 by 12 fills the
        // cell of 13.
        p.drawRect(0, 0, 12, 12);
        if (kind == 1) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(30, 120, 30), 2));
            p.drawPolyline(QPolygonF({QPointF(3, 6.5), QPointF(5.5, 9.5), QPointF(10, 3)}));
        } else if (kind == 3) {
            p.setPen(QColor(150, 150, 150));
            p.drawLine(3, 3, 9, 9);
            p.drawLine(9, 3, 3, 9);
        }
    });
}

QPixmap PageButton(bool current)
{
    return Make(90, 34, [current](QPainter& p) {
        QLinearGradient g(0, 0, 0, 34);
        if (current) {
            g.setColorAt(0, QColor(250, 250, 250));
            g.setColorAt(1, QColor(204, 204, 204));
        } else {
            g.setColorAt(0, QColor(178, 180, 184));
            g.setColorAt(1, QColor(132, 134, 138));
        }
        QPainterPath path;
        // The shape is 40 high in a picture of 34, so its lower rounded corners fall below the
        // edge: the button shows rounded corners at the top and runs straight off at the bottom.
        path.addRoundedRect(QRectF(0.5, 0.5, 89, 40), 6, 6);
        p.setClipRect(0, 0, 90, 34);
        p.fillPath(path, g);
        p.setPen(QColor(96, 96, 100));
        p.drawPath(path);
    });
}

QPixmap Picture(bool warning)
{
    return Make(33, 34, [warning](QPainter& p) {
        if (warning) {
            QPolygonF tri({QPointF(16.5, 2), QPointF(31, 31), QPointF(2, 31)});
            p.setBrush(QColor(245, 190, 40));
            p.setPen(QPen(QColor(150, 100, 0), 1.5));
            p.drawPolygon(tri);
            p.setPen(QPen(Qt::black, 3));
            p.drawLine(QPointF(16.5, 12), QPointF(16.5, 22));
            p.drawPoint(QPointF(16.5, 27));
        } else {
            p.setBrush(QColor(50, 110, 200));
            p.setPen(QPen(QColor(20, 60, 140), 1.5));
            p.drawEllipse(QRectF(2, 2, 29, 29));
            p.setPen(QPen(Qt::white, 3));
            p.drawPoint(QPointF(16.5, 9));
            p.drawLine(QPointF(16.5, 14), QPointF(16.5, 25));
        }
    });
}

QPixmap CloseButton(int state)
{
    return Make(21, 21, [state](QPainter& p) {
        // State 0 is grey and 1 bright red; other values take the dark red of the pressed button.
        const QColor fill = state == 0 ? QColor(120, 120, 124) : state == 1 ? QColor(200, 70, 60) : QColor(150, 40, 30);
        p.setBrush(fill);
        p.setPen(QColor(60, 60, 60));
        p.drawRoundedRect(QRectF(1, 1, 19, 19), 4, 4);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(6, 6), QPointF(15, 15));
        p.drawLine(QPointF(15, 6), QPointF(6, 15));
    });
}

QPixmap TipIcon(int kind)
{
    static const QColor colours[] = {QColor(40, 150, 40), QColor(220, 150, 20), QColor(200, 40, 40)};
    return Make(16, 16, [kind](QPainter& p) {
        // The kind indexes the table unchecked, so it must be 0, 1 or 2.
        p.setBrush(colours[kind]);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(1, 1, 14, 14));
    });
}

// Faces of a drawing tool button: 0 plain, 1 highlighted, 2 greyed, 3 pressed.
void ToolGlyph(QPainter& p, int tool, const QColor& c)
{
    // The glyph is drawn on a 32 x 32 face in the one colour passed in, so greyed and pressed
    // looks need no shapes of their own. An unknown tool draws nothing.
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (tool) {
    case 1: { // select: an arrow
        p.setBrush(c);
        p.drawPolygon(QPolygonF({QPointF(10, 7), QPointF(10, 24), QPointF(14, 20), QPointF(18, 26), QPointF(21, 24),
                                 QPointF(17, 18), QPointF(22, 18)}));
        break;
    }
    case 2: // move: four arrows
        p.drawLine(QPointF(16, 7), QPointF(16, 25));
        p.drawLine(QPointF(7, 16), QPointF(25, 16));
        p.drawPolyline(QPolygonF({QPointF(13, 10), QPointF(16, 7), QPointF(19, 10)}));
        p.drawPolyline(QPolygonF({QPointF(13, 22), QPointF(16, 25), QPointF(19, 22)}));
        p.drawPolyline(QPolygonF({QPointF(10, 13), QPointF(7, 16), QPointF(10, 19)}));
        p.drawPolyline(QPolygonF({QPointF(22, 13), QPointF(25, 16), QPointF(22, 19)}));
        break;
    case 3: // delete: a cross
        p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 10), QPointF(22, 22));
        p.drawLine(QPointF(22, 10), QPointF(10, 22));
        break;
    case 4: // line with its end points
        p.drawLine(QPointF(8, 23), QPointF(24, 9));
        p.setBrush(c);
        p.drawEllipse(QPointF(8, 23), 2, 2);
        p.drawEllipse(QPointF(24, 9), 2, 2);
        break;
    case 5: // rectangle
        p.drawRect(QRectF(8, 10, 16, 12));
        break;
    case 6: // polygon
        p.drawPolygon(QPolygonF({QPointF(8, 12), QPointF(17, 7), QPointF(25, 14), QPointF(21, 25), QPointF(10, 22)}));
        break;
    case 7: // full window: the frame with corner marks
        p.drawRect(QRectF(7, 8, 18, 16));
        p.drawLine(QPointF(11, 12), QPointF(21, 20));
        p.drawLine(QPointF(21, 12), QPointF(11, 20));
        break;
    // Both size tools share the code below and differ in the inner box: 16 pixels wide for tool 8,
    // 6 for tool 9.
    case 8: // maximum size: a large box
    case 9: { // minimum size: a small box inside a dashed one
        QPen dashed(c, 1, Qt::DashLine);
        p.setPen(dashed);
        p.drawRect(QRectF(6, 6, 20, 20));
        p.setPen(QPen(c, 2));
        p.drawRect(tool == 8 ? QRectF(8, 8, 16, 16) : QRectF(13, 13, 6, 6));
        break;
    }
    case 10: // enter region: an arrow into a box
        p.drawRect(QRectF(13, 9, 12, 14));
        p.drawLine(QPointF(5, 16), QPointF(18, 16));
        p.drawPolyline(QPolygonF({QPointF(14, 12), QPointF(18, 16), QPointF(14, 20)}));
        break;
    case 11: // mask region: a hatched box
        p.drawRect(QRectF(8, 9, 16, 14));
        p.save();
        p.setClipRect(QRectF(8, 9, 16, 14));
        p.setPen(QPen(c, 1));
        // Lines lean 14 pixels over the height of 14 and start beyond both sides of the box so
        // that its corners are hatched too: the first runs from (8, 23) to (-6, 9), the last from
        // (36, 23) to (22, 9). The clip cuts off what lies outside, and the restore afterwards
        // lifts it.
        for (int x = 8; x < 40; x += 4)
            p.drawLine(QPointF(x, 23), QPointF(x - 14, 9));
        p.restore();
        break;
    default: break;
    }
}

QPixmap ToolFace(int tool, int face)
{
    return Make(32, 32, [tool, face](QPainter& p) {
        // Gradient top and bottom, border and glyph of the plain, highlighted, greyed and pressed faces.
        static const QRgb kColours[4][4] = {{0xF6F6F6, 0xD0D2D6, 0x8C8C92, 0x282830},
                                            {0xECF4FD, 0xB0D0F4, 0x3C78C8, 0x143C82},
                                            {0xDEDEDE, 0xCECECE, 0xB4B4B4, 0xA0A0A0},
                                            {0x466EAA, 0x6E96D2, 0x1E3C6E, 0xFAFAFA}};
        // A face outside 0 to 3 falls back to the plain row of the table.
        const QRgb* c = kColours[face >= 0 && face < 4 ? face : 0];
        QLinearGradient g(0, 0, 0, 32);
        // QColor ignores the alpha bits of a QRgb and makes the colour opaque, which is why the
        // table can leave them out.
        g.setColorAt(0, QColor(c[0]));
        g.setColorAt(1, QColor(c[1]));
        const QColor border(c[2]), glyph(c[3]);
        p.setBrush(g);
        p.setPen(border);
        p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 4, 4);
        if (face == 3) { // sunken: a shadow along the top and left inner edges
            p.setPen(QPen(QColor(20, 40, 80), 1));
            p.drawLine(QPointF(4, 3), QPointF(28, 3));
            p.drawLine(QPointF(3, 4), QPointF(3, 28));
        }
        // The glyph goes on last, so that gradient and shadow cannot cover it.
        ToolGlyph(p, tool, glyph);
    });
}

// The drawing tool and face of a picture number 1020-1103 (tool 0: not a tool picture). Each
// group of four holds, from its lowest number, the highlighted, greyed, pressed and plain faces;
// the mask tool's group is 1096 plain, 1101 highlighted, 1102 greyed, 1103 pressed.
std::pair<int, int> ToolPicture(int id)
{
    // Pairs of lowest picture number and tool. For example 1030 falls in the group from 1028 at
    // offset 2, which gives tool 3 with face 3, pressed. Numbers between the groups, such as 1044,
    // match none of them.
    static const int kGroups[][2] = {{1020, 6}, {1024, 8}, {1028, 3}, {1032, 7}, {1036, 4},
                                     {1040, 2}, {1048, 1}, {1052, 9}, {1056, 5}, {1097, 10}};
    static const int kFaceOfOffset[4] = {1, 2, 3, 0};
    for (const auto& g : kGroups)
        if (id >= g[0] && id < g[0] + 4)
            return {g[1], kFaceOfOffset[id - g[0]]};
    // The mask tool's numbers are not consecutive, since 1097 to 1100 belong to tool 10, so they
    // are matched singly.
    switch (id) {
    case 1096: return {11, 0};
    case 1101: return {11, 1};
    case 1102: return {11, 2};
    case 1103: return {11, 3};
    default: return {0, 0};
    }
}

} // namespace

// Draws a picture at the first request and returns the stored one afterwards. The returned copy
// shares its pixels with the cache until one of them is changed, so passing it by value costs
// little.
QPixmap RsBitmap(int id)
{
    static QHash<int, QPixmap> cache;
    auto it = cache.constFind(id);
    if (it != cache.constEnd())
        return *it;
    QPixmap pm;
    switch (id) {
    case 1001: pm = Cell(1); break;
    // Kind 2 matches neither mark in Cell and so gives the empty white box.
    case 1002: pm = Cell(2); break;
    case 1003: pm = Cell(3); break;
    case 1007: pm = PageButton(false); break;
    case 1008: pm = PageButton(true); break;
    case 1010:
        pm = Make(5, 30, [](QPainter& p) {
            QLinearGradient g(0, 0, 0, 30);
            g.setColorAt(0, QColor(92, 96, 104));
            g.setColorAt(1, QColor(40, 42, 48));
            p.fillRect(0, 0, 5, 30, g);
        });
        break;
    case 1011: pm = CloseButton(0); break;
    case 1012: pm = CloseButton(1); break;
    case 1013: pm = CloseButton(2); break;
    case 1014: pm = Picture(false); break;
    case 1018: pm = Picture(true); break;
    case 1067: pm = TipIcon(0); break;
    case 1068: pm = TipIcon(1); break;
    case 1069: pm = TipIcon(2); break;
    default: {
        const auto [tool, face] = ToolPicture(id);
        // Tool 0 means the number is no tool picture, and the pixmap stays null.
        if (tool)
            pm = ToolFace(tool, face);
        break;
    }
    }
    // A null picture is stored as well, so an unknown number is looked up in the tables once.
    cache.insert(id, pm);
    return pm;
}
