#include "RsSkin.h"

#include <QHash>
#include <functional>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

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
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(0, 0, 13, 13, kind == 3 ? QColor(200, 200, 200) : Qt::white);
        p.setPen(QColor(90, 90, 90));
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
        p.setBrush(colours[kind]);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(1, 1, 14, 14));
    });
}

} // namespace

QPixmap RsBitmap(int id)
{
    static QHash<int, QPixmap> cache;
    auto it = cache.constFind(id);
    if (it != cache.constEnd())
        return *it;
    QPixmap pm;
    switch (id) {
    case 1001: pm = Cell(1); break;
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
    default: break;
    }
    cache.insert(id, pm);
    return pm;
}
