/*
 * Paints the tree's pictures with QPainter when the list is constructed, so no image file or
 * resource is needed. The constructor renders each index once through Draw, which selects the
 * shapes and builds the combined pictures by laying a badge over a shared base such as the
 * recorder box or the camera. GetImage returns the finished pictures, while GetIcon converts one
 * on its first request and keeps the result. The pictures stay unchanged after construction, but
 * the icon cache is filled inside a const method without a lock, so GetIcon belongs to one thread,
 * the UI thread.
 */
#include "RgnImageList.h"
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The shapes below use literal pixel positions for an 18 x 18 canvas, so changing IMAGE_SIZE alone
// resizes the canvas but not the drawings.
constexpr int S = CRgnImageList::IMAGE_SIZE;

// Base of the three device pictures. It leaves the painter with no pen and a grey brush, so
// whatever is drawn over it must set its own.
void DrawDevice(QPainter& p)
{
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(QColor(45, 45, 50));
    p.drawRect(1, 5, 15, 8);
    // With the outline pen still set, the 2 x 2 lamp and the 1 pixel slot would grow by the width
    // of their outline.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(80, 220, 80));
    p.drawRect(3, 8, 2, 2);
    p.setBrush(QColor(160, 160, 170));
    p.drawRect(8, 8, 6, 1);
}

// Base of the channel pictures. The body ends at x = 1 + 11 = 12 and y = 4 + 6 = 10, which leaves
// the lower right corner for a badge.
void DrawCamera(QPainter& p)
{
    p.setPen(QPen(QColor(30, 30, 30), 1));
    p.setBrush(QColor(225, 225, 230));
    p.drawRect(1, 4, 11, 6);
    p.setBrush(QColor(60, 60, 70));
    p.drawEllipse(QPoint(3, 7), 1, 1);
    p.setBrush(QColor(150, 150, 155));
    p.drawRect(5, 10, 2, 4);
    p.drawRect(3, 14, 6, 1);
}

void DrawPlay(QPainter& p)
{
    QPainterPath tri;
    tri.moveTo(11, 9);
    // The tip sits halfway between the two left corners, (9 + 16) / 2 = 12.5, which takes a
    // floating-point path.
    tri.lineTo(17, 12.5);
    tri.lineTo(11, 16);
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 90, 220));
    p.drawPath(tri);
}

// x is the left edge of a strip 6 pixels wide: 11 ends it at 17, and 12 ends it at 18, the edge of
// the canvas.
void DrawFilm(QPainter& p, int x)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 150, 50));
    p.drawRect(x, 10, 6, 7);
    p.setBrush(Qt::white);
    // y takes 11, 13 and 15, giving three pairs of holes, each one pixel in from its side of the
    // strip.
    for (int y = 11; y < 17; y += 2) {
        p.drawRect(x + 1, y, 1, 1);
        p.drawRect(x + 4, y, 1, 1);
    }
}

void DrawCheckBox(QPainter& p, bool checked)
{
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(Qt::white);
    p.drawRect(3, 3, 12, 12);
    if (checked) {
        p.setPen(QPen(QColor(20, 20, 20), 2));
        p.drawLine(5, 9, 8, 12);
        p.drawLine(8, 12, 13, 5);
    }
}

void DrawRadio(QPainter& p, bool on)
{
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(3, 3, 12, 12));
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(20, 20, 20));
        // The dot shares the ring's centre: 6.5 + 5 / 2 = 9 and 3 + 12 / 2 = 9.
        p.drawEllipse(QRectF(6.5, 6.5, 5, 5));
    }
}

void DrawFolder(QPainter& p, bool open)
{
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(1, 4, 6, 2);
    p.drawRect(1, 5, 15, 10);
    if (open) {
        QPainterPath flap;
        flap.moveTo(3, 8);
        flap.lineTo(17, 8);
        flap.lineTo(15, 15);
        flap.lineTo(1, 15);
        flap.closeSubpath();
        // Only the brush changes here; the flap keeps the outline pen of the folder body.
        p.setBrush(QColor(250, 220, 120));
        p.drawPath(flap);
    }
}

// Paints the picture for one index. An index without a case draws nothing and so yields a fully
// transparent picture, which is what a new IMG_ value gets until it has a case here.
void Draw(int index, QPainter& p)
{
    switch (index) {
    case CRgnImageList::IMG_REGION:
        p.setPen(QPen(QColor(20, 70, 150), 1));
        p.setBrush(QColor(70, 140, 230));
        p.drawEllipse(QRectF(1.5, 1.5, 15, 15));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(5.5, 1.5, 7, 15));
        p.drawLine(2, 9, 16, 9);
        p.drawLine(4, 5, 14, 5);
        p.drawLine(4, 13, 14, 13);
        break;
    case CRgnImageList::IMG_DEVICE:
        DrawDevice(p);
        break;
    case CRgnImageList::IMG_DEVICE_OFFLINE:
        DrawDevice(p);
        // DrawDevice ends with no pen, so the lines of the cross would not show without this one.
        p.setPen(QPen(QColor(220, 20, 20), 2));
        p.drawLine(10, 10, 16, 16);
        p.drawLine(16, 10, 10, 16);
        break;
    case CRgnImageList::IMG_DEVICE_ARMED: {
        DrawDevice(p);
        QPainterPath shield;
        shield.moveTo(13, 9);
        shield.lineTo(17, 10);
        shield.lineTo(17, 13);
        shield.lineTo(13, 17);
        shield.lineTo(9, 13);
        shield.lineTo(9, 10);
        shield.closeSubpath();
        p.setPen(QPen(QColor(10, 100, 30), 1));
        p.setBrush(QColor(40, 180, 70));
        p.drawPath(shield);
        break;
    }
    case CRgnImageList::IMG_CHANNEL:
        DrawCamera(p);
        break;
    case CRgnImageList::IMG_CHANNEL_PLAY:
        DrawCamera(p);
        DrawPlay(p);
        break;
    case CRgnImageList::IMG_CHANNEL_RECORD:
        DrawCamera(p);
        DrawFilm(p, 11);
        break;
    case CRgnImageList::IMG_CHANNEL_PLAY_RECORD:
        DrawCamera(p);
        // The strip goes one pixel further right than in the record-only picture and is painted
        // before the triangle, which would otherwise be partly hidden by it.
        DrawFilm(p, 12);
        DrawPlay(p);
        break;
    case CRgnImageList::IMG_FOLDER_CLOSED:
        DrawFolder(p, false);
        break;
    case CRgnImageList::IMG_FOLDER_OPEN:
        DrawFolder(p, true);
        break;
    case CRgnImageList::IMG_PHONE:
        p.setPen(QPen(QColor(30, 30, 30), 1));
        p.setBrush(QColor(70, 70, 80));
        p.drawRoundedRect(QRectF(5.5, 1.5, 7, 15), 1.5, 1.5);
        p.setBrush(QColor(150, 200, 240));
        p.drawRect(7, 3, 4, 9);
        break;
    case CRgnImageList::IMG_PERSON:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 100, 170));
        p.drawEllipse(QRectF(6, 1.5, 6, 6));
        p.drawRoundedRect(QRectF(3, 9, 12, 8), 3, 3);
        break;
    case CRgnImageList::IMG_CHANNEL_FORBIDDEN:
        DrawCamera(p);
        p.setPen(QPen(QColor(220, 20, 20), 1.5));
        // The camera leaves a grey brush behind; the ring would be filled with it and cover the
        // picture.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(10, 9, 7, 7));
        p.drawLine(11, 10, 16, 15);
        break;
    case CRgnImageList::IMG_STOPWATCH:
        p.setPen(QPen(QColor(40, 40, 40), 1));
        p.setBrush(QColor(235, 235, 235));
        p.drawEllipse(QRectF(2.5, 3.5, 13, 13));
        p.drawRect(8, 1, 2, 2);
        p.drawLine(9, 10, 9, 6);
        p.drawLine(9, 10, 12, 10);
        break;
    case CRgnImageList::IMG_STOP_HAND:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(210, 30, 30));
        p.drawRect(5, 3, 2, 8);
        p.drawRect(8, 2, 2, 9);
        p.drawRect(11, 3, 2, 8);
        p.drawRect(14, 5, 2, 7);
        p.drawRoundedRect(QRectF(4, 8, 12, 9), 3, 3);
        break;
    case CRgnImageList::IMG_CHECKED:
        DrawCheckBox(p, true);
        break;
    case CRgnImageList::IMG_UNCHECKED:
        DrawCheckBox(p, false);
        break;
    case CRgnImageList::IMG_RADIO_ON:
        DrawRadio(p, true);
        break;
    case CRgnImageList::IMG_RADIO_OFF:
        DrawRadio(p, false);
        break;
    case CRgnImageList::IMG_GREY_SQUARE:
        p.setPen(QPen(QColor(110, 110, 110), 1));
        p.setBrush(QColor(170, 170, 170));
        p.drawRect(3, 3, 12, 12);
        break;
    case CRgnImageList::IMG_GRID:
        p.setPen(QPen(QColor(120, 70, 30), 1));
        p.setBrush(QColor(190, 130, 70));
        p.drawRect(2, 2, 14, 14);
        // v takes 5, 9 and 13, so the lines fall at 6, 10 and 14 inside the square from 2 to 16.
        for (int v = 5; v < 16; v += 4) {
            p.drawLine(v + 1, 2, v + 1, 16);
            p.drawLine(2, v + 1, 16, v + 1);
        }
        break;
    case CRgnImageList::IMG_CHANNEL_DOCUMENT:
        DrawCamera(p);
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(Qt::white);
        p.drawRect(11, 8, 6, 9);
        p.drawLine(12, 11, 16, 11);
        p.drawLine(12, 13, 16, 13);
        p.drawLine(12, 15, 15, 15);
        break;
    default:
        break;
    }
}

} // namespace

CRgnImageList::CRgnImageList()
{
    m_Images.reserve(IMAGE_COUNT);
    for (int i = 0; i < IMAGE_COUNT; ++i) {
        QImage img(S, S, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so it is cleared before anything is blended onto it.
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        Draw(i, p);
        // The painter must let go of the image before the image is moved away.
        p.end();
        // Appending in index order makes the position in m_Images equal to the IMG_ value.
        m_Images.push_back(std::move(img));
    }
}

QImage CRgnImageList::GetImage(int index) const
{
    if (index < 0 || index >= int(m_Images.size()))
        return QImage();
    return m_Images[size_t(index)];
}

QIcon CRgnImageList::GetIcon(int index) const
{
    if (index < 0 || index >= int(m_Images.size()))
        return QIcon();
    // Made once: an icon of a new pixmap would be filed again in the shared pixmap cache under a
    // key of its own each time a tree item is made, and such keys stay for the whole run.
    if (m_Icons.size() != m_Images.size())
        m_Icons.resize(m_Images.size());
    QIcon& icon = m_Icons[size_t(index)];
    // A null icon marks a slot that has not been made yet.
    if (icon.isNull())
        icon = QIcon(QPixmap::fromImage(m_Images[size_t(index)]));
    return icon;
}
