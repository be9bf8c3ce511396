/*
 * Paints the title-bar skin and the tab icons in code, so no image files are loaded. GetBitmap
 * picks the painter by resource number and keeps each finished picture in a static map; GetIcon
 * goes through it and wraps the result for Qt. A number without a picture travels as a null image
 * from the painter to the caller and is not cached.
 */
#include "CamSkin.h"
#include "CamRes.h"
#include <QMap>
#include <QPainter>
#include <QPainterPath>

namespace camskin {
namespace {

constexpr QRgb kTitle = 0xFF3A4A5C;  // blue-grey title band and borders
// Fills the skin before anything is drawn, so whatever no piece covers keeps this colour.
constexpr QRgb kKey = 0xFFFF00FF;

// The pieces stand at fixed places that the title painting code cuts out by coordinates. Buttons
// are 20 pixels square at a pitch of 23, so the last one covers x 69 to 88. Moving or resizing a
// piece here needs the same change where the skin is read.
QImage PaintSkin()
{
    QImage img(99, 92, QImage::Format_RGB32);
    img.fill(kKey);
    QPainter p(&img);
    p.fillRect(0, 0, 9, 26, QColor::fromRgb(kTitle));
    // Button rows: y 43 normal, y 66 highlighted; x 0 minimise, 23 maximise, 46 restore, 69 close.
    for (int row = 0; row < 2; ++row) {
        const bool hi = row == 1;
        const int y = hi ? 66 : 43;
        for (int i = 0; i < 4; ++i) {
            const int x = i * 23;
            const QColor bg = hi ? (i == 3 ? QColor(200, 60, 40) : QColor(92, 110, 132)) : QColor::fromRgb(kTitle);
            p.fillRect(x, y, 20, 20, bg);
            const QColor fg = hi ? QColor(255, 255, 255) : QColor(220, 226, 232);
            // Set anew for each button, since the close button leaves a two-pixel pen behind that
            // would thicken the next row's outlines.
            p.setPen(fg);
            switch (i) {
            case 0: p.fillRect(x + 5, y + 13, 10, 2, fg); break;
            case 1: p.drawRect(x + 5, y + 5, 9, 9); p.fillRect(x + 5, y + 5, 10, 2, fg); break;
            // The order matters: the back window is drawn first, the fill then erases the part the
            // front one covers, and the front outline comes last.
            case 2: p.drawRect(x + 7, y + 4, 8, 7); p.fillRect(x + 5, y + 8, 9, 8, bg); p.drawRect(x + 4, y + 8, 8, 7); break;
            case 3: {
                QPen cross(fg);
                cross.setWidth(2);
                p.setPen(cross);
                p.drawLine(x + 6, y + 6, x + 13, y + 13);
                p.drawLine(x + 13, y + 6, x + 6, y + 13);
                break;
            }
            }
        }
    }
    return img;
}

QImage PaintTabIcon(UINT id)
{
    QImage img(20, 20, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be cleared before drawing.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(40, 90, 150), 1.6);
    p.setPen(pen);
    switch (id) {
    case IDI_TAB_VIDEO: // a camera
        p.setBrush(QColor(120, 170, 220));
        p.drawRoundedRect(QRectF(2, 6, 12, 9), 2, 2);
        p.drawPolygon(QPolygonF({QPointF(14, 9), QPointF(18, 6.5), QPointF(18, 14.5), QPointF(14, 12)}));
        break;
    case IDI_TAB_FLASH: { // a lightning bolt
        p.setBrush(QColor(250, 200, 40));
        p.setPen(QPen(QColor(170, 120, 0), 1.2));
        p.drawPolygon(QPolygonF({QPointF(11, 1), QPointF(4, 11), QPointF(9, 11), QPointF(7, 19), QPointF(16, 8),
                                 QPointF(11, 8), QPointF(13, 1)}));
        break;
    }
    case IDI_TAB_NETWORK: // three linked nodes
        p.setBrush(QColor(120, 190, 120));
        // The lines go first so that the filled circles cover their ends.
        p.drawLine(QPointF(10, 5), QPointF(4, 15));
        p.drawLine(QPointF(10, 5), QPointF(16, 15));
        p.drawEllipse(QPointF(10, 5), 3, 3);
        p.drawEllipse(QPointF(4, 15), 3, 3);
        p.drawEllipse(QPointF(16, 15), 3, 3);
        break;
    case IDI_TAB_OTHER: // a clock
        p.setBrush(QColor(235, 235, 235));
        p.drawEllipse(QPointF(10, 10), 8, 8);
        p.drawLine(QPointF(10, 10), QPointF(10, 5));
        p.drawLine(QPointF(10, 10), QPointF(14, 12));
        break;
    default:
        return QImage();
    }
    return img;
}

} // namespace

QImage GetBitmap(UINT resId)
{
    static QMap<UINT, QImage> cache;
    auto it = cache.constFind(resId);
    if (it != cache.constEnd())
        return *it;
    QImage img;
    if (resId == IDB_CAM_SKIN)
        img = PaintSkin();
    else
        img = PaintTabIcon(resId);
    if (!img.isNull())
        cache.insert(resId, img);
    // QImage shares its data until written to, so returning by value is cheap and a caller that
    // paints on its copy leaves the cached picture unchanged.
    return img;
}

QIcon GetIcon(UINT resId)
{
    // The skin is a sheet of title pieces and makes no sense as an icon, so it is refused here
    // although GetBitmap knows it.
    if (resId == IDB_CAM_SKIN)
        return QIcon();
    const QImage img = GetBitmap(resId);
    return img.isNull() ? QIcon() : QIcon(QPixmap::fromImage(img));
}

} // namespace camskin
