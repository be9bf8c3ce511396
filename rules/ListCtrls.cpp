/*
 * Draws two families of list widgets and their column headers on top of Qt's tree and header
 * views. In the first, the list hands headings, alignment codes and colours to its header, which
 * paints a vertical gradient, and the list paints its rows entirely itself. In the second, the
 * header takes its text from the model and its background from bitmaps, and the derived list adds
 * only striped rows beneath Qt's normal drawing. Each list creates its header in its constructor
 * and writes the header's members directly, so a change is visible only after a repaint.
 */
#include "ListCtrls.h"
#include "RsSkin.h"

#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>

CHeaderCtrlCl::CHeaderCtrlCl(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsMovable(false);
    setSectionResizeMode(QHeaderView::Fixed);
    setStretchLastSection(false);
}

// Each colour part falls by the gradient per pixel row: a base of 200 with gradient 3 gives 170 at
// y = 10. The floor of 0 is needed because QColor is invalid with negative parts.
QColor CHeaderCtrlCl::RowColor(int y) const
{
    return QColor(qMax(0, m_R - y * m_nGradient), qMax(0, m_G - y * m_nGradient), qMax(0, m_B - y * m_nGradient));
}

// The factor enlarges the style's height and the result is cut to whole pixels: 21 becomes 25.
QSize CHeaderCtrlCl::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    s.setHeight(int(s.height() * 1.2));
    return s;
}

// The gradient starts one pixel right of the section's edge, leaving a thin line between columns.
// A section without a heading gets the background only.
void CHeaderCtrlCl::paintSection(QPainter* p, const QRect& rect, int logical) const
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        p->setPen(RowColor(y - rect.top()));
        p->drawLine(rect.left() + 1, y, rect.right(), y);
    }
    if (logical < 0 || logical >= m_headings.size())
        return;
    QFont f(QStringLiteral("SimSun"));
    f.setPixelSize(m_nFontHeight);
    p->setFont(f);
    p->setPen(m_color);
    // Codes are '0' left, '1' centre and '2' right; a column without a code is centred. Left and
    // right text keeps 3 pixels from the edge.
    const QChar a = logical < m_strAlign.size() ? m_strAlign.at(logical) : QChar('1');
    Qt::Alignment align = Qt::AlignHCenter;
    QRect r = rect;
    if (a == QChar('0')) {
        align = Qt::AlignLeft;
        r.adjust(3, 0, 0, 0);
    } else if (a == QChar('2')) {
        align = Qt::AlignRight;
        r.adjust(0, 0, -3, 0);
    }
    p->drawText(r, align | Qt::AlignVCenter, m_headings.at(logical));
}

void CHeaderCtrlCl::paintEvent(QPaintEvent* e)
{
    QPainter p(viewport());
    // The width covered by sections, less the scroll offset: length 300 scrolled by 50 in a 400
    // pixel viewport leaves a strip of 150 from x = 250.
    const int used = length() - offset();
    QRect rest(used, 0, viewport()->width() - used, viewport()->height());
    if (rest.width() > 0)
        for (int y = 0; y < rest.height(); ++y) {
            p.setPen(RowColor(y));
            p.drawLine(rest.left(), y, rest.right(), y);
        }
    // The painter must end first, because the base class opens its own on the same viewport and Qt
    // allows one at a time.
    p.end();
    QHeaderView::paintEvent(e);
}

CListCtrlCl::CListCtrlCl(QWidget* parent)
    : QTreeWidget(parent)
    , m_pHeader(new CHeaderCtrlCl(this))
{
    setHeader(m_pHeader);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    // QTreeWidget starts with one column; without this, the first InsertColumn would make it two.
    setColumnCount(0);
}

// Called for columns 0, 1, 2 in turn, heading, code and width land at the same index. The count is
// raised before the width is set, as the section must exist by then.
int CListCtrlCl::InsertColumn(int column, const QString& heading, int format, int width)
{
    m_pHeader->m_headings.insert(qMin(column, int(m_pHeader->m_headings.size())), heading);
    m_pHeader->m_strAlign.append(format == LVCFMT_LEFT ? QChar('0') : format == LVCFMT_RIGHT ? QChar('2') : QChar('1'));
    setColumnCount(columnCount() + 1);
    setColumnWidth(column, width);
    return column;
}

void CListCtrlCl::SetHeaderBkColor(int r, int g, int b, int gradient)
{
    m_pHeader->m_R = r;
    m_pHeader->m_G = g;
    m_pHeader->m_B = b;
    m_pHeader->m_nGradient = gradient;
    m_pHeader->viewport()->update();
}

void CListCtrlCl::SetRowHeight(int height)
{
    m_nRowHeight = height;
    setStyleSheet(height > 0 ? QStringLiteral("QTreeView::item { height: 24px; }") : QString());
    doItemsLayout();
}

void CListCtrlCl::SetFontSize(int height, int width)
{
    m_pHeader->m_nFontHeight = height;
    m_pHeader->m_nFontWidth = width;
}

// The base class is not called, so Qt's selection highlight and item delegates play no part; icon
// and centred text share the cell.
void CListCtrlCl::drawRow(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const
{
    p->fillRect(opt.rect, index.row() % 2 == 0 ? QColor(209, 209, 209) : QColor(228, 228, 228));
    for (int c = 0; c < columnCount(); ++c) {
        const QRect cell(columnViewportPosition(c), opt.rect.top(), columnWidth(c), opt.rect.height());
        const QModelIndex ci = index.sibling(index.row(), c);
        const QIcon icon = qvariant_cast<QIcon>(ci.data(Qt::DecorationRole));
        if (!icon.isNull())
            icon.paint(p, cell);
        p->setPen(palette().color(QPalette::Text));
        p->drawText(cell, Qt::AlignCenter, ci.data(Qt::DisplayRole).toString());
    }
    // Emitted for every painted row, so directly connected slots run inside painting and should be
    // quick. The cast is needed because drawRow is const.
    emit const_cast<CListCtrlCl*>(this)->ListEditorsShow(0);
}

void CListCtrlCl::scrollContentsBy(int dx, int dy)
{
    // Sent before the content moves, so that slots act while the old positions still hold; the
    // repainted rows then emit 0.
    emit ListEditorsShow(1);
    QTreeWidget::scrollContentsBy(dx, dy);
}

CSkinHeaderCtrl::CSkinHeaderCtrl(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsMovable(false);
}

void CSkinHeaderCtrl::paintSection(QPainter* p, const QRect& rect, int logical) const
{
    const QBrush pattern = m_bmpMid.isNull() ? QBrush(QColor(200, 200, 204)) : QBrush(m_bmpMid);
    p->fillRect(rect, pattern);
    if (!m_bmpLeft.isNull() && visualIndex(logical) == 0)
        p->drawPixmap(rect.left(), rect.top(), m_bmpLeft);
    // rect.right() is the last pixel inside the section, so the right bitmap has room for two
    // pixel columns.
    if (!m_bmpRight.isNull())
        p->drawPixmap(rect.right() - 1, rect.top(), m_bmpRight);
    QFont f(QStringLiteral("Sans Serif"));
    f.setPixelSize(14);
    p->setFont(f);
    p->setPen(m_color);
    const QString text = model() ? model()->headerData(logical, Qt::Horizontal).toString() : QString();
    const QRect r = rect.adjusted(2, 2, -2, -2);
    // The text is shortened to the width inside the 2 pixel margins: a 100 pixel section leaves
    // 96.
    p->drawText(r, Qt::AlignCenter | Qt::TextSingleLine, p->fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
}

CListCtrlEx::CListCtrlEx(QWidget* parent)
    : QTreeWidget(parent)
    , m_pHeader(new CSkinHeaderCtrl(this))
{
    setHeader(m_pHeader);
    setRootIsDecorated(false);
}

void CListCtrlEx::SetHeaderBitmaps(int left, int middle, int right)
{
    // All three ids are required; a single 0 keeps the present look.
    if (!left || !middle || !right)
        return;
    m_pHeader->m_bmpLeft = RsBitmap(left);
    m_pHeader->m_bmpMid = RsBitmap(middle);
    m_pHeader->m_bmpRight = RsBitmap(right);
    m_pHeader->viewport()->update();
}

void CListCtrlEx::SetHeaderTextColor(const QColor& c)
{
    m_pHeader->m_color = c;
}

CMyList::CMyList(QWidget* parent)
    : CListCtrlEx(parent)
{
}

// Works one way: false does not undo an earlier true. Fixed mode stops the user from dragging
// widths, while code can still set them.
void CMyList::FixColumnWidth(bool fix)
{
    if (!fix)
        return;
    m_pHeader->m_bFixed = true;
    m_pHeader->setSectionResizeMode(QHeaderView::Fixed);
}

QColor CMyList::RowColor(int row)
{
    return row % 2 ? QColor(Qt::white) : QColor(221, 224, 225);
}

void CMyList::drawRow(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const
{
    // The stripe has to be filled first, since the base class then draws the cells over it.
    p->fillRect(opt.rect, RowColor(index.row()));
    QTreeWidget::drawRow(p, opt, index);
}
