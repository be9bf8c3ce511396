/*
 * Supplies the skin's pictures by resource id, painting them in code. The first GetBitmapImage
 * call for an id runs its registered painter and caches the result; one mutex guards painters and
 * cache. GetBitmap turns the pixels of a given colour transparent and returns a pixmap, while
 * GetIcon uses the image as painted. KeyedCanvas and OnKeyColor work the other way: a drawing made
 * on a transparent canvas is flattened onto a key colour.
 */
#include "SkinRes.h"
#include "TitleGeometry.h"
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPainterPath>

namespace vskin {
namespace {

// A head-and-shoulders silhouette filling rect.
void DrawSilhouette(QPainter& p, const QRectF& r, const QColor& color)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const double cx = r.center().x();
    // Sizes are fractions of the rectangle: at 100 wide the head's radii are 20 across and 23
    // down.
    const double headR = r.width() * 0.2;
    p.drawEllipse(QPointF(cx, r.top() + r.height() * 0.36), headR, headR * 1.15);
    QPainterPath body;
    body.moveTo(r.left() + r.width() * 0.12, r.bottom());
    // The curve does not reach its control points: with both at 66% of the height, the shoulders
    // peak at about 74.5%.
    body.cubicTo(r.left() + r.width() * 0.14, r.top() + r.height() * 0.66,
                 r.right() - r.width() * 0.14, r.top() + r.height() * 0.66,
                 r.right() - r.width() * 0.12, r.bottom());
    body.closeSubpath();
    p.drawPath(body);
}

QImage PaintSkin()
{
    QImage img(99, 92, QImage::Format_RGB32);
    // Whatever is not painted keeps the key colour, which MakeTransparent can later remove.
    img.fill(kKeyColor);
    QPainter p(&img);
    // Dark title strip: the title fill, the title ends and the border pieces come from here.
    p.fillRect(0, 0, 9, 26, QColor::fromRgb(kTitleColor));
    // Button rows: y 43 normal, y 66 highlighted; x 0 minimise, 23 maximise, 46 restore, 69 close.
    for (int row = 0; row < 2; ++row) {
        const bool hi = row == 1;
        const int y = hi ? 66 : 43;
        for (int i = 0; i < 4; ++i) {
            // Cells are 23 apart and 20 wide, so 3 columns of key colour separate the buttons. The
            // last ends at 69 + 20 = 89, inside the 99-pixel image.
            const int x = i * 23;
            QColor bg = hi ? QColor(84, 90, 104) : QColor::fromRgb(kTitleColor);
            if (i == 3 && hi)
                bg = QColor(196, 43, 28);
            p.fillRect(x, y, 20, 20, bg);
            p.setRenderHint(QPainter::Antialiasing, false);
            QPen pen(hi ? QColor(255, 255, 255) : QColor(214, 214, 214));
            pen.setWidth(1);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            switch (i) {
            case 0: // minimise: a bar at the bottom
                p.fillRect(x + 5, y + 13, 10, 2, pen.color());
                break;
            case 1: // maximise: one box
                // A one-pixel outline of size 9 covers 10 pixels, which is why the bar on top of
                // it is 10 wide.
                p.drawRect(x + 5, y + 5, 9, 9);
                p.fillRect(x + 5, y + 5, 10, 2, pen.color());
                break;
            case 2: // restore: two boxes
                p.drawRect(x + 7, y + 4, 8, 7);
                // Blanks the part of the rear box that the front box covers; it has to come
                // between the two outlines.
                p.fillRect(x + 5, y + 8, 9, 8, bg);
                p.drawRect(x + 4, y + 8, 8, 7);
                p.fillRect(x + 4, y + 8, 9, 2, pen.color());
                break;
            case 3: { // close: a cross
                QPen cross(pen.color());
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

QImage PaintIcon()
{
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 120, 200));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
    DrawSilhouette(p, QRectF(6, 5, 20, 26), QColor(255, 255, 255));
    p.setPen(QPen(QColor(120, 230, 120), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(9, 7, 14, 14));
    return img;
}

QImage PaintFace(int w, int h, QColor face, QColor back)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(back);
    QPainter p(&img);
    // Top offset and height add up to 1, so the shoulders meet the bottom edge of the picture.
    DrawSilhouette(p, QRectF(w * 0.1, h * 0.08, w * 0.8, h * 0.92), face);
    return img;
}

QImage PaintNoPicture()
{
    QImage img(273, 219, QImage::Format_RGB32);
    img.fill(QColor(214, 214, 214));
    QPainter p(&img);
    p.setPen(QColor(170, 170, 170));
    p.drawRect(0, 0, 272, 218);
    DrawSilhouette(p, QRectF(86, 40, 100, 179), QColor(180, 180, 180));
    return img;
}

struct Registry {
    QMutex lock;
    QMap<UINT, Painter> painters;
    QMap<UINT, QImage> cache;
    // Filling the map here means the built-in ids exist before the first lookup, and a later
    // RegisterBitmap can replace them.
    Registry()
    {
        painters.insert(IDR_MAINFRAME, PaintIcon);
        painters.insert(IDB_SKIN, PaintSkin);
        painters.insert(IDB_FACE_GREY, [] { return PaintFace(98, 98, QColor(150, 150, 150), QColor(226, 226, 226)); });
        painters.insert(IDB_FACE_RED, [] { return PaintFace(100, 98, QColor(200, 40, 40), QColor(236, 226, 226)); });
        painters.insert(IDB_NO_PICTURE, PaintNoPicture);
    }
};

Registry& Reg()
{
    // A local static is built on first use, and C++ makes that initialisation safe across threads.
    static Registry reg;
    return reg;
}

} // namespace

void RegisterBitmap(UINT resId, Painter painter)
{
    Registry& r = Reg();
    QMutexLocker guard(&r.lock);
    r.painters.insert(resId, std::move(painter));
    // Drops the old picture so that the next request runs the new painter. Pixmaps and icons
    // already handed out do not change.
    r.cache.remove(resId);
}

bool HasBitmap(UINT resId)
{
    Registry& r = Reg();
    QMutexLocker guard(&r.lock);
    return r.painters.contains(resId);
}

QImage GetBitmapImage(UINT resId)
{
    Registry& r = Reg();
    QMutexLocker guard(&r.lock);
    auto cached = r.cache.constFind(resId);
    if (cached != r.cache.constEnd())
        return *cached;
    auto it = r.painters.constFind(resId);
    if (it == r.painters.constEnd() || !*it)
        return QImage();
    // The painter runs with the lock held, and QMutex is not recursive by default, so a painter
    // must not call RegisterBitmap, HasBitmap or the getters.
    QImage img = (*it)();
    r.cache.insert(resId, img);
    return img;
}

QImage KeyedCanvas(int w, int h)
{
    // The raster engine's own format: painting needs no conversion (conversions may run on the
    // toolkit's pooled threads).
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QImage OnKeyColor(const QImage& drawn, QRgb key)
{
    // The loop reads premultiplied 32-bit pixels, so an image in another format is returned as it
    // came.
    if (drawn.format() != QImage::Format_ARGB32_Premultiplied)
        return drawn;
    QImage out(drawn.size(), QImage::Format_RGB32);
    for (int y = 0; y < drawn.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        // Each pixel becomes fully opaque or the key: alpha 128 keeps the drawn colour, with
        // premultiplication undone, and 127 gives the key. No blend of the two is left that a
        // later exact colour match would miss.
        for (int x = 0; x < drawn.width(); ++x)
            line[x] = qAlpha(in[x]) >= 128 ? (qUnpremultiply(in[x]) | 0xFF000000u) : (key | 0xFF000000u);
    }
    return out;
}

QImage MakeTransparent(const QImage& image, QRgb key)
{
    if (image.isNull())
        return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb k = key & 0xFFFFFF;
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        // Only fully opaque pixels are matched, so translucent ones of the same colour survive.
        // The key's own alpha was masked off above and plays no part.
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == k && qAlpha(line[x]) == 255)
                line[x] = 0;
    }
    return out;
}

QPixmap GetBitmap(UINT resId, QRgb transparent)
{
    const QImage img = GetBitmapImage(resId);
    if (img.isNull())
        return QPixmap();
    return QPixmap::fromImage(MakeTransparent(img, transparent));
}

QIcon GetIcon(UINT resId)
{
    const QImage img = GetBitmapImage(resId);
    QIcon icon;
    if (img.isNull())
        return icon;
    icon.addPixmap(QPixmap::fromImage(img));
    // A smoothed 16 by 16 version is added beside the full size, so small uses need not scale the
    // large one.
    icon.addPixmap(QPixmap::fromImage(img.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    return icon;
}

} // namespace vskin
