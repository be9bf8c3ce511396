// Helpers of the control tests: mouse events at screen positions, pixels of a grab.
#pragma once
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>
#include <functional>

namespace ctrltest {

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint screenPt, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    const QPointF local = QPointF(screenPt - w->mapToGlobal(QPoint(0, 0)));
    QMouseEvent e(type, local, local, QPointF(screenPt), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
inline void Press(QWidget* w, QPoint screenPt)
{
    SendMouse(w, QEvent::MouseButtonPress, screenPt, Qt::LeftButton, Qt::LeftButton);
}
inline void Drag(QWidget* w, QPoint screenPt)
{
    SendMouse(w, QEvent::MouseMove, screenPt, Qt::NoButton, Qt::LeftButton);
}
inline void Hover(QWidget* w, QPoint screenPt)
{
    SendMouse(w, QEvent::MouseMove, screenPt, Qt::NoButton, Qt::NoButton);
}
inline void Release(QWidget* w, QPoint screenPt)
{
    SendMouse(w, QEvent::MouseButtonRelease, screenPt, Qt::LeftButton, Qt::NoButton);
}

// Number of pixels of a region of the image with exactly that colour.
inline int CountColor(const QImage& img, const QRect& r, QRgb color)
{
    int n = 0;
    const QRect rc = r.intersected(img.rect());
    for (int y = rc.top(); y <= rc.bottom(); ++y)
        for (int x = rc.left(); x <= rc.right(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF))
                ++n;
    return n;
}

inline QRgb Rgb(const QImage& img, int x, int y)
{
    return img.pixel(x, y) & 0xFFFFFF;
}

} // namespace ctrltest
