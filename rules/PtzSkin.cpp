#include "PtzSkin.h"
#include "Buttons.h"
#include "RsSkin.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap Picture(int id, bool hover)
{
    QPixmap pm(34, 34);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body = hover ? QColor(120, 160, 215) : QColor(90, 120, 165);
    p.setPen(QColor(60, 70, 90));
    p.setBrush(body);
    p.drawEllipse(QRectF(1.5, 1.5, 31, 31));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPainterPath arrow;
    switch (id) {
    case 1400: arrow.moveTo(17, 8); arrow.lineTo(26, 22); arrow.lineTo(8, 22); break;
    case 1403: arrow.moveTo(17, 26); arrow.lineTo(26, 12); arrow.lineTo(8, 12); break;
    case 1401: arrow.moveTo(8, 17); arrow.lineTo(22, 8); arrow.lineTo(22, 26); break;
    case 1402: arrow.moveTo(26, 17); arrow.lineTo(12, 8); arrow.lineTo(12, 26); break;
    default: break;
    }
    if (!arrow.isEmpty()) {
        arrow.closeSubpath();
        p.drawPath(arrow);
    } else {
        p.setPen(QPen(Qt::white, 3));
        p.drawLine(QPointF(10, 17), QPointF(24, 17));
        if (id == 1404)
            p.drawLine(QPointF(17, 10), QPointF(17, 24));
    }
    return pm;
}

} // namespace

QIcon PtzButtonIcon(int ctrlId)
{
    QIcon icon;
    icon.addPixmap(Picture(ctrlId, false), QIcon::Normal);
    icon.addPixmap(Picture(ctrlId, true), QIcon::Active);
    return icon;
}

void MakePtzButtons(QWidget* page)
{
    for (int id = 1400; id <= 1405; ++id) {
        auto* b = new CPtzButton(page);
        RsSetCtrlId(b, id);
        b->setFlat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIcon(PtzButtonIcon(id));
        b->setIconSize(QSize(34, 34));
        b->resize(34, 34);
    }
}
