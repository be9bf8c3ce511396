/*
 * Setters store the bitmap or text colour and schedule a repaint; paintEvent then draws everything
 * itself without calling QLabel's painting, so rich text would show as raw markup.
 */
#include "xStatic.h"
#include "SkinRes.h"
#include <QPainter>

CxStatic::CxStatic(QWidget* parent)
    : QLabel(parent)
{
}

CxStatic::~CxStatic() = default;

void CxStatic::SetBkBitmap(UINT nBitmap)
{
    m_bmpBk = vskin::GetBitmapImage(nBitmap);
    update();
}

void CxStatic::SetTextColor(const QColor& color)
{
    m_crText = color;
    update();
}

void CxStatic::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_bmpBk.isNull())
        p.drawImage(rect(), m_bmpBk);
    else
        p.fillRect(rect(), QColor(230, 230, 230));
    if (!text().isEmpty()) {
        p.setPen(m_crText);
        // The inset takes 4 pixels off each side: a label 100 wide leaves 92 for text.
        p.drawText(rect().adjusted(4, 0, -4, 0), int(alignment()) | Qt::TextSingleLine, text());
    }
}
