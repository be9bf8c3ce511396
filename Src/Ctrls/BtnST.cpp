/*
 * Paints a push button from two bitmaps, picked by hover, pressed and enabled state, with an
 * optional caption on top. Enter and leave events set the shared hover flag, window activation
 * changes correct it, and painting just reads it. The caption rectangle is cached: it is worked
 * out when the caption is set and again on each resize. With neither bitmap loaded, QPushButton
 * paints itself.
 */
#include "BtnST.h"
#include "SkinRes.h"
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionButton>
#include <algorithm>

CButtonST::CButtonST(QWidget* parent)
    : QPushButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

CButtonST::~CButtonST() = default;

DWORD CButtonST::SetBitmaps(UINT nBitmapIn, COLORREF crTransColorIn, UINT nBitmapOut, COLORREF crTransColorOut)
{
    // COLORREF 0x00BBGGRR -> 0xRRGGBB
    auto rgb = [](COLORREF c) { return QRgb(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF)); };
    m_bmpIn = vskin::GetBitmap(nBitmapIn, rgb(crTransColorIn));
    // Without an Out bitmap both states share the In bitmap, and crTransColorOut is ignored.
    m_bmpOut = nBitmapOut ? vskin::GetBitmap(nBitmapOut, rgb(crTransColorOut)) : m_bmpIn;
    update();
    return 0;
}

void CButtonST::SetTooltipText(const QString& text)
{
    setToolTip(text);
}

void CButtonST::SizeToContent()
{
    // The Out bitmap decides the size when there is one; with no bitmap the button keeps its size.
    const QPixmap& bmp = m_bmpOut.isNull() ? m_bmpIn : m_bmpOut;
    if (!bmp.isNull())
        resize(bmp.size());
}

// nLeft and nTop count only on an axis that is not centred. For a 40x12 text in a 100x30 client at
// 0,0, centring both ways gives 30,9. Centring one way adds a fixed shift: left is 36 for
// horizontal alone, top is 12 for vertical alone.
QRect CButtonST::CalcCaptionRect(const QRect& b, QSize ext, bool cH, bool cV, int nLeft, int nTop)
{
    const int w = ext.width(), h = ext.height();
    int left = nLeft, top = nTop;
    if (cH && cV) {
        left = b.left() + (b.width() - w) / 2;
        top = b.top() + (b.height() - h) / 2;
    } else if (cH) {
        left = b.left() + (b.width() - w) / 2 + 6;
    } else if (cV) {
        top = b.top() + (b.height() - h) / 2 + 3;
    }
    return QRect(left, top, w, h);
}

COLORREF CButtonST::SetCaption(const QString& text, BOOL bCenterH, BOOL bCenterV, int nWeight, int nSize,
                               COLORREF crNormal, COLORREF crHover, int nLeft, int nTop)
{
    // nSize is in tenths of a point, so 85 means 8.5 points; zero or less turns the caption off.
    if (nSize <= 0) {
        m_bCaption = false;
        return 0;
    }
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSizeF(nSize / 10.0);
    f.setWeight(static_cast<QFont::Weight>(std::clamp(nWeight, 1, 1000)));
    m_fontCaption = f;
    m_strCaption = text;
    // The button's own text is cleared, or QPushButton would paint a second caption when there are
    // no bitmaps.
    setText(QString());
    m_bCenterH = bCenterH;
    m_bCenterV = bCenterV;
    m_nCaptionLeft = nLeft;
    m_nCaptionTop = nTop;
    // Needs the font, text, centring flags and offsets stored above, since it measures and places
    // from those members.
    PlaceCaption();
    m_crCaptionNormal = crNormal;
    m_crCaptionHover = crHover;
    m_bCaption = true;
    update();
    return crHover;
}

// The caption rectangle follows the button's size: a button laid out after its caption was set
// (the usual order here) keeps its caption centred and inside.
void CButtonST::PlaceCaption()
{
    const QFontMetrics fm(m_fontCaption);
    m_rcCaption = CalcCaptionRect(rect(), QSize(fm.horizontalAdvance(m_strCaption), fm.height()), m_bCenterH, m_bCenterV,
                                  m_nCaptionLeft, m_nCaptionTop);
}

void CButtonST::resizeEvent(QResizeEvent* e)
{
    QPushButton::resizeEvent(e);
    if (m_bCaption)
        PlaceCaption();
}

void CButtonST::DrawCaption(QPainter& p)
{
    // A copy, so the pressed offset does not build up in the cached rectangle.
    QRect rc = m_rcCaption;
    if (isDown())
        rc.translate(m_ptPressedOffset);
    p.setFont(m_fontCaption);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    // Disabled text looks engraved: a light copy one pixel right and down, then the dark text over
    // it.
    if (!isEnabled()) {
        p.setPen(palette().color(QPalette::Light));
        p.drawText(rc.translated(1, 1), flags, m_strCaption);
        p.setPen(palette().color(QPalette::Dark));
        p.drawText(rc, flags, m_strCaption);
        return;
    }
    p.setPen(ColorFromRef(m_bMouseOver || isDown() ? m_crCaptionHover : m_crCaptionNormal));
    p.drawText(rc, flags, m_strCaption);
}

void CButtonST::paintEvent(QPaintEvent* e)
{
    if (m_bmpIn.isNull() && m_bmpOut.isNull()) {
        QPushButton::paintEvent(e);
    } else {
        QPainter p(this);
        QPixmap bmp = (m_bMouseOver || isDown()) && isEnabled() ? m_bmpIn : m_bmpOut;
        if (!isEnabled() && !bmp.isNull()) {
            // The cast to QRgb below needs 32-bit pixels, which this conversion ensures. Alpha is
            // carried over unchanged, so transparent areas stay transparent in the grey copy.
            QImage grey = bmp.toImage().convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < grey.height(); ++y) {
                QRgb* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
                for (int x = 0; x < grey.width(); ++x) {
                    const int g = qGray(line[x]);
                    line[x] = qRgba(g, g, g, qAlpha(line[x]));
                }
            }
            bmp = QPixmap::fromImage(grey);
        }
        const QPoint at((width() - bmp.width()) / 2, (height() - bmp.height()) / 2);
        p.drawPixmap(at + (isDown() ? m_ptPressedOffset : QPoint()), bmp);
    }
    if (m_bCaption) {
        // The painter or base paint above has ended by now; a widget takes one active painter at a
        // time.
        QPainter p(this);
        DrawCaption(p);
    }
}

void CButtonST::enterEvent(QEnterEvent* e)
{
    m_bMouseOver = true;
    update();
    QPushButton::enterEvent(e);
}

void CButtonST::leaveEvent(QEvent* e)
{
    m_bMouseOver = false;
    update();
    QPushButton::leaveEvent(e);
}

void CButtonST::changeEvent(QEvent* e)
{
    QPushButton::changeEvent(e);
    if (e->type() == QEvent::EnabledChange)
        update();
}

bool CButtonST::event(QEvent* e)
{
    // The base class handles the event first, and its result is returned whatever the hover check
    // finds.
    const bool done = QPushButton::event(e);
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate)
        RefreshHover();
    return done;
}

void CButtonST::RefreshHover()
{
    // While another window (a modal dialog) is active the leave of the mouse never reaches this
    // window: take the hover state from where the cursor is now.
    const bool over = isVisible() && isActiveWindow() && rect().contains(mapFromGlobal(QCursor::pos()));
    // Repaints on a real change alone, so switching windows does not redraw buttons whose hover
    // state stayed the same.
    if (over != m_bMouseOver) {
        m_bMouseOver = over;
        update();
    }
}
