/*
 * Paints the skinned buttons and caption bars and sends camera movement commands while a button is
 * held. CHoverButton tracks whether the pointer is over it, and the three button classes built on
 * it choose their look from that together with the enabled and pressed states. CXPButton paints
 * itself with gradients, while CPtzButton and CBitmapButtonST pick a picture and hand it to
 * PaintCentred. CGradualStatic is a label that paints its own caption.
 */
#include "Buttons.h"
#include "Predicates.h"
#include "PtzSkin.h"
#include "RsGlobals.h"
#include "RsDevCalls.h"
#include "RsSkin.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <algorithm>

// Records the hover state and asks for a repaint, because the derived classes choose their face
// from it. The base class still gets the event for its own handling.
void CHoverButton::enterEvent(QEnterEvent* e)
{
    m_bHover = true;
    update();
    QPushButton::enterEvent(e);
}

void CHoverButton::leaveEvent(QEvent* e)
{
    m_bHover = false;
    update();
    QPushButton::leaveEvent(e);
}

// Opens its own painter on the widget, so it must be called from paintEvent and while no other
// painter is active there. A picture of 20 pixels in a button of 30 starts at 5; a larger one gets
// a negative offset and is cut evenly on both sides. A missing picture paints nothing.
void CHoverButton::PaintCentred(const QPixmap& pm)
{
    if (pm.isNull())
        return;
    QPainter p(this);
    p.drawPixmap((width() - pm.width()) / 2, (height() - pm.height()) / 2, pm);
}

CXPButton::CXPButton(QWidget* parent)
    : CHoverButton(parent)
{
    // With this attribute Qt repaints the button when the pointer enters or leaves.
    setAttribute(Qt::WA_Hover);
}

CXPButton::CXPButton(const QString& text, QWidget* parent)
    : CHoverButton(text, parent)
{
    setAttribute(Qt::WA_Hover);
}

// Gives the colour of gradient step i, from white at 0 to the darkest shade at 63. Step 63 gives
// 234, 234, 243 for a plain button and 240, 240, 234 for one that is hovered and active. A larger
// divisor keeps a channel lighter, which is what tints the lower edge.
QColor CXPButton::GradientColor(int i, bool hover, bool active)
{
    if (!hover && !active)
        return QColor(255 - i / 3, 255 - i / 3, 255 - i / 5);
    if (!hover)
        return QColor(255 - i / 3, 255 - i / 3, 255 - i / 4);
    if (!active)
        return QColor(255 - i / 4, 255 - i / 4, 255 - i / 5);
    return QColor(255 - i / 4, 255 - i / 4, 255 - i / 3);
}

// For a caption 40 pixels wide and an air of 4 this gives 40 + 2 * 9 = 58, unless minWidth is
// larger.
int CXPButton::WidthForText(int minWidth, int air) const
{
    // The outline and the three-pixel highlight lines on either side, and the room asked for
    // between them and the caption.
    return std::max(minWidth, fontMetrics().horizontalAdvance(text()) + 2 * (5 + air));
}

// The mask cuts the corners off, so they are neither painted nor clickable. It depends on the size
// and has to be rebuilt on each resize.
void CXPButton::resizeEvent(QResizeEvent* e)
{
    QPushButton::resizeEvent(e);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 2.5, 2.5);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CXPButton::FillGradient(QPainter& p, const QRect& rc)
{
    // At least 1, so that an empty rectangle does not cause a division by zero.
    const int h = qMax(1, rc.height());
    for (int y = rc.top(); y <= rc.top() + h + 2 && y <= rc.bottom(); ++y) {
        // Spreads the steps over the height: with 21 rows, row 10 gets 10 * 63 / 21 = 30 and the
        // last row, 20, gets 60.
        int step = (y - rc.top()) * 63 / h;
        if (step > 63)
            step = 63;
        p.setPen(GradientColor(step, ShowsHover(), m_bActive));
        p.drawLine(rc.left(), y, rc.right(), y);
    }
}

// Draws the inner frame in orange while the pointer is over the button and in blue otherwise.
// paintEvent calls it only for hover or focus, so the blue frame means focus.
void CXPButton::DrawHighlightBorder(QPainter& p, const QRect& rc)
{
    QColor l, r, t, b;
    if (ShowsHover()) {
        l = QColor(250, 196, 88), r = QColor(251, 202, 106), t = QColor(252, 210, 121), b = QColor(229, 151, 0);
    } else {
        l = QColor(153, 198, 252), r = QColor(162, 189, 252), t = QColor(162, 201, 255), b = QColor(162, 201, 255);
    }
    p.setPen(QPen(l, 3));
    p.drawLine(rc.left() + 1, rc.bottom() - 1, rc.left() + 1, rc.top() + 1);
    p.setPen(QPen(r, 3));
    p.drawLine(rc.right() - 1, rc.bottom() - 1, rc.right() - 1, rc.top());
    p.setPen(QPen(t, 2));
    p.drawLine(rc.left(), rc.top(), rc.right() - 1, rc.top());
    p.setPen(QPen(b, 2));
    p.drawLine(rc.left(), rc.bottom(), rc.right() - 1, rc.bottom());
}

void CXPButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_bFocused = hasFocus();
    // Must be set before FillGradient, which reads m_bActive to choose the colours. A default
    // button counts as active even without focus.
    m_bActive = m_bFocused || isDown() || isDefault();
    QRect rc = rect().adjusted(2, 2, -2, -2);
    FillGradient(p, rc);
    if (ShowsHover() || m_bFocused)
        DrawHighlightBorder(p, rc);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    // The half pixel inset puts the one pixel outline on pixel centres, which keeps its straight
    // sides sharp under antialiasing.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (m_bFocused && !ShowsHover()) {
        p.setPen(QPen(QColor(60, 60, 60), 1, Qt::DotLine));
        p.drawRect(rc.adjusted(2, 2, -3, -3));
    }
    QRect textRc = rect();
    // Moves the caption by one pixel while the button is held, so that it looks pressed in.
    if (isDown())
        textRc.translate(1, 1);
    p.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : QColor(160, 160, 160));
    p.setFont(font());
    p.drawText(textRc, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

CGradualStatic::CGradualStatic(QWidget* parent)
    : QLabel(parent)
{
    m_font.setFamily(g_bOtherLang ? QStringLiteral("Arial") : QStringLiteral("SimSun"));
    m_font.setPixelSize(15);
}

// Keeps the caption twice: paintEvent draws m_strCaption, while the QLabel text serves the base
// class, for example for its size hint. A plain setText would therefore not change what is drawn.
void CGradualStatic::SetCaptionText(const QString& text)
{
    m_strCaption = text;
    setText(text);
    update();
}

void CGradualStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect rc = rect();
    QLinearGradient g(rc.left() + 1, rc.top() + 1, rc.right() - 1, rc.bottom() - 1);
    g.setColorAt(0, QColor(142, 145, 149));
    g.setColorAt(1, QColor(162, 165, 169));
    p.fillRect(rc.adjusted(1, 1, -1, -1), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(102, 102, 104));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rc).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
    if (!m_strCaption.isEmpty()) {
        p.setFont(m_font);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(16, 2, rc.width() - 16, rc.height() - 2), Qt::AlignLeft | Qt::AlignVCenter, m_strCaption);
    }
}

CPtzButton::CPtzButton(QWidget* parent)
    : CHoverButton(parent)
{
    setAttribute(Qt::WA_Hover);
}

// The order of the tests gives the priority: disabled wins over pressed, and pressed over hover.
int CPtzButton::CurrentFace() const
{
    if (!isEnabled())
        return 3;
    if (isDown())
        return 2;
    return IsHover() ? 1 : 0;
}

void CPtzButton::paintEvent(QPaintEvent*)
{
    PaintCentred(PtzButtonFace(RsGetCtrlId(this), CurrentFace()));
}

// Maps the control id to the command number for the device. An id not listed gives 255, which Send
// passes on unchanged.
int CPtzButton::CommandOfId(int id)
{
    switch (id) {
    case 1400: return 21;
    case 1401: return 23;
    case 1402: return 24;
    case 1403: return 22;
    case 1404: return 11;
    case 1405: return 12;
    default: return 255;
    }
}

// Sends the button's command, with stop 0 to start and 1 to end the movement. On tracking devices
// the parent page takes over if it implements IPtzFollowCam; it must be the direct parent,
// otherwise the command goes to the device below. The speed is used only in that direct call.
void CPtzButton::Send(int stop)
{
    const int command = CommandOfId(RsGetCtrlId(this));
    if (IsLFTrackDevice(g_struDeviceInfo.byDVRType)) {
        if (auto* page = dynamic_cast<IPtzFollowCam*>(parentWidget())) {
            page->PTZControlFollowCam(command, stop);
            return;
        }
    }
    // The configured channel is already the device's own channel number (counted from its start
    // channel): the dome the window was opened on.
    rsdev::PTZControlWithSpeed(g_lLoginID, g_struLoginInfo.nChannel,
                               std::uint32_t(command), std::uint32_t(stop), std::uint32_t(m_nSpeed));
}

// The movement starts before the base class handles the press and emits its signals. Other mouse
// buttons send nothing.
void CPtzButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        Send(0);
    QPushButton::mousePressEvent(e);
}

// Ends the movement started by the press. Qt delivers the release to the widget that took the
// press even if the pointer has left it, so the stop is still sent.
void CPtzButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        Send(1);
    QPushButton::mouseReleaseEvent(e);
}

CBitmapButtonST::CBitmapButtonST(QWidget* parent)
    : CHoverButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setFlat(true);
}

// A picture id of 0 means none was given, and the normal picture stands in for that state.
void CBitmapButtonST::SetBitmaps(int normal, QColor transparent, int hover, int down, int disabled)
{
    m_ids[0] = normal;
    m_ids[1] = hover ? hover : normal;
    m_ids[2] = down ? down : normal;
    m_ids[3] = disabled ? disabled : normal;
    // The cached pictures have the old key colour already cut out, so they are useless once it
    // changes. New ids alone do not require this, as the cache is looked up by id.
    if (transparent != m_transparent)
        m_pictures.clear();
    m_transparent = transparent;
    update();
}

// Takes the size of the normal picture; the other states are centred within it. If the picture
// cannot be loaded, the size stays as it is.
void CBitmapButtonST::SizeToContent()
{
    const QPixmap pm = RsBitmap(m_ids[0]);
    if (!pm.isNull())
        resize(pm.size());
}

int CBitmapButtonST::CurrentBitmap() const
{
    if (!isEnabled())
        return m_ids[3];
    if (isDown())
        return m_ids[2];
    return IsHover() ? m_ids[1] : m_ids[0];
}

// Returns the picture with its key colour made transparent, worked out once per id and then kept.
// A picture that fails to load is not kept, so it is tried again on the next paint.
QPixmap CBitmapButtonST::Picture(int id) const
{
    const auto kept = m_pictures.constFind(id);
    if (kept != m_pictures.constEnd())
        return *kept;
    QPixmap pm = RsBitmap(id);
    if (pm.isNull())
        return pm;
    // In this format a pixel is one 32-bit QRgb value, which the loop below depends on when it
    // treats a scan line as an array.
    QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb key = m_transparent.rgb() & 0xFFFFFF;
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        // Compares the colour without alpha and clears only fully opaque matches, so pixels that
        // are already partly transparent keep their look.
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key && qAlpha(line[x]) == 255)
                line[x] = 0;
    }
    pm = QPixmap::fromImage(img);
    m_pictures.insert(id, pm);
    return pm;
}

void CBitmapButtonST::paintEvent(QPaintEvent*)
{
    PaintCentred(Picture(CurrentBitmap()));
}
