/*
 * Draws the round faces of the pan, tilt and zoom buttons in code instead of loading images, and
 * creates the button widgets themselves. PtzButtonFace is the way to a picture: it draws through
 * Picture on the first request and answers later ones from its cache. That cache has no lock, so
 * requests belong on the GUI thread, where QPixmap is used anyway.
 */
#include "PtzSkin.h"
#include "Buttons.h"
#include "RsSkin.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Body and arrow colours of the faces: plain, highlighted, pressed, greyed.
struct FaceColours {
    QColor body, rim, arrow;
};
constexpr int kFaces = 4;
const FaceColours& ColoursOf(int face)
{
    static const FaceColours k[kFaces] = {
        {QColor(90, 120, 165), QColor(60, 70, 90), Qt::white},
        {QColor(120, 160, 215), QColor(60, 70, 90), Qt::white},
        {QColor(55, 78, 115), QColor(30, 36, 48), QColor(225, 230, 240)},
        {QColor(170, 172, 176), QColor(130, 132, 136), QColor(228, 228, 228)},
    };
    return k[face >= 0 && face < kFaces ? face : 0];
}

QPixmap Picture(int id, int face)
{
    QPixmap pm(34, 34);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const FaceColours& c = ColoursOf(face);
    p.setPen(c.rim);
    p.setBrush(c.body);
    p.drawEllipse(QRectF(1.5, 1.5, 31, 31));
    // A button held down is sunk: a shadow along its upper edge, the arrow one pixel lower right.
    if (face == 2) {
        p.setPen(QPen(QColor(20, 24, 32), 2));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so
        // this runs from 30 to 180 degrees.
        p.drawArc(QRectF(3, 3, 28, 28), 30 * 16, 150 * 16);
        p.translate(1, 1);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c.arrow);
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
        p.setPen(QPen(c.arrow, 3));
        p.drawLine(QPointF(10, 17), QPointF(24, 17));
        if (id == 1404)
            p.drawLine(QPointF(17, 10), QPointF(17, 24));
    }
    return pm;
}

} // namespace

QPixmap PtzButtonFace(int ctrlId, int face)
{
    static QHash<int, QPixmap> made;
    // The key is unique while face stays within 0 to 3: 1401 pressed gives 5606, but 1400 with
    // face 4 would give 5604, the key of 1401 plain.
    const int key = ctrlId * kFaces + face;
    auto it = made.constFind(key);
    if (it == made.constEnd())
        it = made.insert(key, Picture(ctrlId, face));
    return *it;
}

void MakePtzButtons(QWidget* page)
{
    for (int id = 1400; id <= 1405; ++id) {
        // The page is the parent and deletes the buttons.
        auto* b = new CPtzButton(page);
        RsSetCtrlId(b, id);
        b->setFocusPolicy(Qt::NoFocus);
        b->resize(34, 34);
    }
}
