/*
 * Draws the bar and button bitmaps in code and registers them with the skin under their ids.
 * RegisterMainSkin hands over one small drawing function per bitmap; the tab pair takes its ids
 * from NavPages, so a new page in that table gets its bitmaps without a change here.
 */
#include "MainSkin.h"
#include "MainIds.h"
#include "MainLayout.h"
#include "SkinRes.h"
#include <QLinearGradient>
#include <QPainter>
#include <mutex>

namespace vmain {
namespace {

constexpr int kNavWidth = 110;
constexpr int kNavHeight = 38;

// Fills the whole image from top to bottom colour. A default QColor is invalid, so leaving out the
// last argument means no bottom line.
QImage Gradient(int w, int h, QColor top, QColor bottom, QColor line = QColor())
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(img.rect(), g);
    if (line.isValid()) {
        p.setPen(line);
        p.drawLine(0, h - 1, w - 1, h - 1);
    }
    return img;
}

// A navigation button: a tab with rounded top corners on the key colour.
QImage NavButton(bool highlight)
{
    QImage img = vskin::KeyedCanvas(kNavWidth, kNavHeight);
    QPainter p(&img);
    // Smoothed edges would mix the tab with the key colour and leave pixels that no longer match
    // it.
    p.setRenderHint(QPainter::Antialiasing, false);
    QLinearGradient g(0, 4, 0, kNavHeight);
    if (highlight) {
        g.setColorAt(0, QColor(74, 144, 226));
        g.setColorAt(1, QColor(28, 92, 170));
    } else {
        g.setColorAt(0, QColor(70, 74, 84));
        g.setColorAt(1, QColor(46, 49, 57));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    // The shape runs from y 4 to 42 on a canvas 38 high, so its lower rounded corners fall outside
    // and the tab's foot looks square.
    p.drawRoundedRect(QRect(2, 4, kNavWidth - 4, kNavHeight), 4, 4);
    p.setPen(highlight ? QColor(120, 180, 240) : QColor(90, 94, 104));
    p.drawLine(5, 4, kNavWidth - 6, 4);
    // The painter must let go of the image before it is passed on.
    p.end();
    return vskin::OnKeyColor(img);
}

} // namespace

void RegisterMainSkin()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const NavPage& page : NavPages()) {
            vskin::RegisterBitmap(page.nBmpHighlight, [] { return NavButton(true); });
            vskin::RegisterBitmap(page.nBmpNormal, [] { return NavButton(false); });
        }
        vskin::RegisterBitmap(IDB_NAV_BAR, [] {
            return Gradient(64, 38, QColor(46, 49, 57), QColor(36, 38, 45), QColor(28, 92, 170));
        });
        vskin::RegisterBitmap(IDB_MENU_BAR, [] { return Gradient(64, 22, QColor(60, 63, 72), QColor(46, 49, 57)); });
        vskin::RegisterBitmap(IDB_MENU_BTN, [] { return Gradient(50, 22, QColor(60, 63, 72), QColor(46, 49, 57)); });
        vskin::RegisterBitmap(IDB_MENU_BTN_HOVER, [] { return Gradient(50, 22, QColor(84, 88, 100), QColor(62, 66, 76)); });
    });
}

} // namespace vmain
