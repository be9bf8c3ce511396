/*
 * Draws the bitmaps of the resource pages in code and registers them under their ids, and offers
 * two helpers that dress controls with them. RegisterResSkin hands vskin one drawing function per
 * id; those functions call the shape builders for strips, tabs and buttons, which in turn call a
 * glyph function or paint a coloured dot. Shapes with rounded corners start on a keyed canvas and
 * end in OnKeyColor, while strips are plain opaque images. The registration has to come before a
 * control asks for one of these ids.
 */
#include "ResSkin.h"
#include "BtnST.h"
#include "SkinRes.h"
#include "CtrlId.h"
#include "xStatic.h"
#include <QLinearGradient>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <functional>
#include <mutex>

namespace vres {
namespace {

// The gradient runs only from top to bottom, so all columns are alike and a picture 64 pixels wide
// can fill a wider strip. The line is drawn last, over the gradient's bottom row.
QImage Strip(int w, int h, QColor top, QColor bottom, QColor line)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(img.rect(), g);
    p.setPen(line);
    p.drawLine(0, h - 1, w - 1, h - 1);
    return img;
}

// A tab with rounded top corners on the key colour.
QImage Tab(bool selected)
{
    const int w = 96, h = 29;
    QImage img = vskin::KeyedCanvas(w, h);
    QPainter p(&img);
    // The gradient starts at 2, where the tab's shape begins, since the two rows above it stay in
    // the key colour.
    QLinearGradient g(0, 2, 0, h);
    if (selected) {
        g.setColorAt(0, QColor(250, 250, 250));
        g.setColorAt(1, QColor(230, 230, 230));
    } else {
        g.setColorAt(0, QColor(120, 150, 190));
        g.setColorAt(1, QColor(80, 108, 150));
    }
    p.setPen(selected ? QColor(150, 150, 150) : QColor(60, 80, 120));
    p.setBrush(g);
    // The rectangle reaches below the image (from 2 to beyond 29), so the lower rounded corners
    // and the bottom edge are cut off and the tab looks open towards the page.
    p.drawRoundedRect(QRect(1, 2, w - 3, h + 4), 4, 4);
    p.end();
    return vskin::OnKeyColor(img);
}

// A square icon button: a frame and a glyph, lighter under the mouse.
QImage IconButton(bool hover, const std::function<void(QPainter&)>& glyph)
{
    const int s = 22;
    QImage img = vskin::KeyedCanvas(s, s);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QColor(90, 110, 140));
    p.setBrush(hover ? QColor(225, 238, 252) : QColor(240, 240, 240));
    // With antialiasing on, a one-pixel pen centred on half coordinates covers whole pixels, so
    // the frame stays sharp. The side of s - 1 keeps it inside the image: from 0.5 to 21.5 for 22
    // pixels.
    p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), 3, 3);
    // The glyph receives the painter with the frame's pen and brush still set, so a glyph function
    // has to set what it uses itself.
    glyph(p);
    p.end();
    return vskin::OnKeyColor(img);
}

// A wide button whose caption the program draws over it.
QImage CaptionButton(bool hover, QColor mark)
{
    const int w = 108, h = 23;
    QImage img = vskin::KeyedCanvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, hover ? QColor(255, 255, 255) : QColor(246, 246, 246));
    g.setColorAt(1, hover ? QColor(210, 228, 248) : QColor(214, 214, 214));
    p.setPen(QColor(130, 130, 130));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(mark);
    // The dot is centred in height: 7 plus half of 9 gives 11.5, half of 23. It ends at x = 15,
    // and a caption should begin to the right of that.
    p.drawEllipse(QRectF(6, 7, 9, 9));
    p.end();
    return vskin::OnKeyColor(img);
}

// A toolbar button of 90 x 20: a light face with its picture (a glyph drawn for 22 pixels, shown
// at 16) at the left; the caption the program draws begins after it.
QImage ToolButton(bool hover, const std::function<void(QPainter&)>& glyph)
{
    const int w = 90, h = 20;
    QImage img = vskin::KeyedCanvas(w, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    QLinearGradient g(0, 0, 0, h);
    g.setColorAt(0, hover ? QColor(255, 255, 255) : QColor(248, 248, 248));
    g.setColorAt(1, hover ? QColor(206, 226, 248) : QColor(216, 216, 216));
    p.setPen(hover ? QColor(90, 130, 180) : QColor(140, 140, 140));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), 3, 3);
    // Translating before scaling keeps the offset in button pixels. The 22-pixel glyph box then
    // covers x 3 to 19 and y 2 to 18, leaving two rows free above and below. Pen widths shrink
    // too: 2.5 becomes about 1.8.
    p.translate(3, 2);
    p.scale(16.0 / 22.0, 16.0 / 22.0);
    glyph(p);
    p.end();
    return vskin::OnKeyColor(img);
}

void Plus(QPainter& p)
{
    // Glyph coordinates refer to a 22 x 22 box with its centre at (11, 11). IconButton draws them
    // at that size and ToolButton scales them down, so a new glyph has to keep to the same box.
    p.setPen(QPen(QColor(30, 130, 50), 2.5));
    p.drawLine(QPointF(11, 5), QPointF(11, 17));
    p.drawLine(QPointF(5, 11), QPointF(17, 11));
}

void Pen(QPainter& p)
{
    p.setPen(QPen(QColor(40, 80, 160), 2.5));
    p.drawLine(QPointF(6, 16), QPointF(16, 6));
    p.setPen(QPen(QColor(40, 80, 160), 1));
    p.drawLine(QPointF(5, 17), QPointF(8, 17));
}

void Cross(QPainter& p)
{
    p.setPen(QPen(QColor(200, 40, 40), 2.5));
    p.drawLine(QPointF(6, 6), QPointF(16, 16));
    p.drawLine(QPointF(16, 6), QPointF(6, 16));
}

// An arrow into a tray (import) or out of it (export).
void Tray(QPainter& p, bool in)
{
    const QColor c = in ? QColor(30, 110, 190) : QColor(30, 150, 90);
    p.setPen(QPen(QColor(90, 90, 90), 2));
    p.drawPolyline(QPolygonF({QPointF(4, 13), QPointF(4, 18), QPointF(18, 18), QPointF(18, 13)}));
    p.setPen(QPen(c, 2.5));
    p.drawLine(QPointF(11, 3), QPointF(11, 14));
    // The shaft is the same both ways; the head decides the direction. For import the tip is at 14
    // and the barbs end at 9, above it, so the arrow points down; for export the tip is at 3 and
    // the barbs end at 8, so it points up.
    const double tip = in ? 14 : 3, back = in ? 9 : 8;
    p.drawLine(QPointF(11, tip), QPointF(7, back));
    p.drawLine(QPointF(11, tip), QPointF(15, back));
}

// These two fix the direction, because the tool table takes plain functions with a painter as
// their only parameter.
void ArrowIn(QPainter& p) { Tray(p, true); }
void ArrowOut(QPainter& p) { Tray(p, false); }

void Refresh(QPainter& p)
{
    p.setPen(QPen(QColor(40, 150, 170), 2.5));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // arc starts at 60 degrees and spans 280, which leaves a gap of 80 degrees at the right; the
    // triangle sits at the arc's start as the arrow head.
    p.drawArc(QRectF(5, 5, 12, 12), 60 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 150, 170));
    p.drawPolygon(QPolygonF({QPointF(13, 2), QPointF(18, 6), QPointF(12, 8)}));
}

void Funnel(QPainter& p)
{
    p.setPen(QPen(QColor(200, 130, 20), 1.5));
    p.setBrush(QColor(240, 190, 80));
    p.drawPolygon(QPolygonF({QPointF(3, 4), QPointF(19, 4), QPointF(13, 11), QPointF(13, 18), QPointF(9, 16),
                             QPointF(9, 11)}));
}

void Record(QPainter& p)
{
    p.setPen(QPen(QColor(90, 90, 90), 1.5));
    p.setBrush(QColor(250, 250, 250));
    p.drawRoundedRect(QRectF(3, 6, 12, 10), 2, 2);
    p.setBrush(QColor(90, 90, 90));
    p.drawPolygon(QPolygonF({QPointF(15, 10), QPointF(19, 7), QPointF(19, 15), QPointF(15, 12)}));
    // Without a pen the red dot gets no grey rim.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 50, 40));
    p.drawEllipse(QRectF(6.5, 8.5, 5, 5));
}

} // namespace

void RegisterResSkin()
{
    static std::once_flag once;
    // Repeated calls, such as one from each page's constructor, register nothing twice. If the
    // function throws, call_once leaves the flag unset and the next call tries again.
    std::call_once(once, [] {
        vskin::RegisterBitmap(IDB_RES_TAB_SEL, [] { return Tab(true); });
        vskin::RegisterBitmap(IDB_RES_TAB, [] { return Tab(false); });
        // The heights 28 and 27 of the two view strips equal TOP_STRIP_HEIGHT and
        // BOTTOM_STRIP_HEIGHT in CResCfgDlg; change them together.
        vskin::RegisterBitmap(IDB_RES_TOP_STRIP, [] {
            return Strip(64, 28, QColor(96, 124, 164), QColor(64, 88, 126), QColor(160, 160, 160));
        });
        vskin::RegisterBitmap(IDB_RES_BOTTOM_STRIP, [] {
            return Strip(64, 27, QColor(214, 214, 214), QColor(190, 190, 190), QColor(170, 170, 170));
        });
        vskin::RegisterBitmap(IDB_PAGE_TITLE, [] {
            return Strip(64, 29, QColor(248, 248, 248), QColor(212, 216, 222), QColor(160, 160, 160));
        });
        vskin::RegisterBitmap(IDB_DEV_SEPARATOR, [] {
            QImage img(8, 22, QImage::Format_RGB32);
            img.fill(QColor(226, 230, 236));
            QPainter p(&img);
            p.setPen(QColor(150, 150, 150));
            // A grey line with a white one beside it reads as an engraved groove.
            p.drawLine(3, 2, 3, 19);
            p.setPen(QColor(255, 255, 255));
            p.drawLine(4, 2, 4, 19);
            return img;
        });
        const struct {
            UINT id;
            void (*glyph)(QPainter&);
        } icons[] = {{IDB_ADD_REGION, &Plus}, {IDB_MODIFY_REGION, &Pen}, {IDB_DEL_REGION, &Cross}};
        for (const auto& icon : icons) {
            // The function pointer is copied into the lambda because the table is local to this
            // block; a reference to it would dangle if the function were called later. The hover
            // picture takes the next id, so the id after each one in the table must stay free for
            // it.
            vskin::RegisterBitmap(icon.id, [g = icon.glyph] { return IconButton(false, g); });
            vskin::RegisterBitmap(icon.id + 1, [g = icon.glyph] { return IconButton(true, g); });
        }
        const struct {
            UINT normal, hover;
            void (*glyph)(QPainter&);
        } tools[] = {{IDB_CFG_NODE, IDB_CFG_NODE + 1, &Plus},
                     {IDB_MODIFY_NODE, IDB_MODIFY_NODE + 1, &Pen},
                     {IDB_DEL_NODE, IDB_DEL_NODE + 1, &Cross},
                     {IDB_RECORD_DVR, IDB_RECORD_DVR + 1, &Record},
                     {IDB_BLIST_IMPORT, IDB_BLIST_IMPORT_HOT, &ArrowIn},
                     {IDB_BLIST_EXPORT, IDB_BLIST_EXPORT + 1, &ArrowOut},
                     {IDB_BLIST_REFRESH, IDB_BLIST_REFRESH + 1, &Refresh},
                     {IDB_BLIST_CONDITION, IDB_BLIST_CONDITION + 1, &Funnel}};
        // Here the table names both ids, since the import button's hover picture has a constant of
        // its own.
        for (const auto& t : tools) {
            vskin::RegisterBitmap(t.normal, [g = t.glyph] { return ToolButton(false, g); });
            vskin::RegisterBitmap(t.hover, [g = t.glyph] { return ToolButton(true, g); });
        }
        vskin::RegisterBitmap(IDB_BLIST_SEPARATOR, [] {
            QImage img(6, 20, QImage::Format_RGB32);
            // Filled with the key colour, unlike the device separator, which brings its own opaque
            // background.
            img.fill(QColor::fromRgb(vskin::kKeyColor));
            QPainter p(&img);
            p.setPen(QColor(150, 150, 150));
            p.drawLine(2, 1, 2, 18);
            p.setPen(QColor(255, 255, 255));
            p.drawLine(3, 1, 3, 18);
            return img;
        });
        // The dots repeat the glyph colours for like actions: green as in Plus for adding, blue as
        // in Pen for modifying, red as in Cross for deleting.
        const struct {
            UINT id;
            QColor mark;
        } captions[] = {{IDB_ADD_USER, QColor(30, 130, 50)},
                        {IDB_MODIFY_USER, QColor(40, 80, 160)},
                        {IDB_DEL_USER, QColor(200, 40, 40)},
                        {IDB_ENABLE_USER, QColor(30, 160, 90)},
                        {IDB_DISABLE_USER, QColor(120, 120, 120)},
                        {IDB_USER_RIGHTS, QColor(200, 130, 20)},
                        {IDB_DEV_ADD, QColor(30, 130, 50)},
                        {IDB_DEV_MODIFY, QColor(40, 80, 160)},
                        {IDB_DEV_DEL, QColor(200, 40, 40)},
                        {IDB_DEV_REFRESH, QColor(40, 150, 170)},
                        {IDB_DEV_ARM, QColor(220, 60, 40)},
                        {IDB_DEV_DISARM, QColor(120, 120, 120)},
                        {IDB_DEV_REMOTE, QColor(90, 60, 170)},
                        {IDB_DEV_INTEL, QColor(200, 130, 20)},
                        {IDB_DEV_IMPORT, QColor(30, 110, 190)},
                        {IDB_DEV_EXPORT, QColor(30, 160, 90)},
                        {IDB_DEV_UPGRADE, QColor(170, 60, 140)}};
        for (const auto& c : captions) {
            vskin::RegisterBitmap(c.id, [m = c.mark] { return CaptionButton(false, m); });
            vskin::RegisterBitmap(c.id + 1, [m = c.mark] { return CaptionButton(true, m); });
        }
    });
}

void SetToolCaption(CButtonST* btn, const QString& text, int left, int nSize)
{
    constexpr int kWeight = 400;
    // COLORREF holds blue in the high byte, so the hover colour is red 12, green 115, blue 194.
    constexpr COLORREF kNormal = 0x000000, kHover = 0xC2730C;
    // The caption font's line, centred in the button (the kit's own vertical centring puts it
    // three pixels lower, onto the lower edge of a button this low).
    btn->SetCaption(text, FALSE, FALSE, kWeight, nSize, kNormal, kHover, left, 0);
    // The first SetCaption call gives the button its font, which has to be in place before it can
    // be measured. A 20-pixel button with a 14-pixel line gets a top of 3; a line taller than the
    // button gives 0 instead of a negative offset. The button needs its final height before this
    // function is called.
    const int top = std::max(0, (btn->height() - QFontMetrics(btn->GetCaptionFont()).height()) / 2);
    btn->SetCaption(text, FALSE, FALSE, kWeight, nSize, kNormal, kHover, left, top);
}

CxStatic* NewPageTitle(QWidget* parent, int nCtrlId, const QString& text)
{
    // The parent owns the title, so the caller does not delete it, but still has to place it, as
    // no geometry is set here.
    auto* title = new CxStatic(parent);
    SetCtrlId(title, nCtrlId);
    title->SetBkBitmap(IDB_PAGE_TITLE);
    if (!text.isEmpty())
        title->setText(text);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return title;
}

} // namespace vres
