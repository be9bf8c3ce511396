/*
 * A table widget made to work as a report list. Everything that belongs to a row as a whole (item
 * data, image index, check state) is stored in its column 0 item under private roles, and a
 * column's format is stored as the alignment of its header item. The list's paintEvent lays down
 * the row bands, then the delegate draws each cell over them from the list's colours and measures.
 * Insets and the check box rectangle are computed in one place each, so drawing, hit testing and
 * width calculation must go on using those helpers.
 */
#include "ListCtrlEx.h"
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kRoleData = Qt::UserRole;
constexpr int kRoleImage = Qt::UserRole + 1;
// 2 is checked and 1 unchecked; a row never set reads as 0, which also counts as unchecked.
constexpr int kRoleCheck = Qt::UserRole + 2;
const QColor kHeaderBk(233, 234, 236);
const QColor kHeaderLine(207, 209, 213);

Qt::Alignment AlignOf(int nFormat)
{
    switch (nFormat) {
    case LVCFMT_RIGHT: return Qt::AlignRight | Qt::AlignVCenter;
    case LVCFMT_CENTER: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// The reverse of AlignOf, for reading a format back from a header item. Anything neither right nor
// horizontally centred is left.
int FormatOf(Qt::Alignment a)
{
    if (a & Qt::AlignRight)
        return LVCFMT_RIGHT;
    if (a & Qt::AlignHCenter)
        return LVCFMT_CENTER;
    return LVCFMT_LEFT;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Header

CHeaderCtrlEx::CHeaderCtrlEx(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    // A click on a section reports the column (the pages that sort take it from sectionClicked).
    setSectionsClickable(true);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
}

CHeaderCtrlEx::~CHeaderCtrlEx() = default;

int CHeaderCtrlEx::ScaledHeight(int nDefaultHeight, float fFactor)
{
    // The product of the 32-bit factor, truncated: 1.3f is 1.2999999523..., so 20 gives 25.
    return int(double(fFactor) * double(nDefaultHeight));
}

QSize CHeaderCtrlEx::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    const int base = fontMetrics().height() + 6;
    // With a font 14 pixels high the base is 20, and the factor 1.3f makes the header 25 pixels
    // high.
    s.setHeight(ScaledHeight(base, m_fHeightFactor));
    return s;
}

void CHeaderCtrlEx::paintEvent(QPaintEvent* e)
{
    {
        // Covers the strip right of the last column too, where no section is painted. The inner
        // scope ends this painter before the base class opens its own on the same viewport.
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), kHeaderBk);
    }
    QHeaderView::paintEvent(e);
}

void CHeaderCtrlEx::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    painter->save();
    QRect r = rect;
    // Goes by the visual position, so the extra 4 pixels follow whichever column is shown
    // leftmost. Left-aligned text there starts 8 pixels in, in other columns 4.
    if (visualIndex(logicalIndex) == 0)
        r.setLeft(r.left() + 4);
    painter->fillRect(rect, kHeaderBk);
    const QVariant alignVar = model() ? model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole) : QVariant();
    const int fmt = alignVar.isValid() ? FormatOf(Qt::Alignment(alignVar.toInt())) : LVCFMT_LEFT;
    QRect textRect = r;
    if (fmt == LVCFMT_LEFT)
        textRect.setLeft(textRect.left() + 4);
    const QString text = model() ? model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString().left(256) : QString();
    painter->setPen(palette().color(QPalette::WindowText));
    // The base class is not called for a section, so whatever a header should show has to be drawn
    // here.
    painter->drawText(textRect, int(AlignOf(fmt)) | Qt::TextSingleLine,
                      painter->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    painter->setPen(kHeaderLine);
    // The divider stops 3 pixels short of the header's top and bottom.
    painter->drawLine(rect.right(), rect.top() + 3, rect.right(), rect.bottom() - 3);
    painter->restore();
}

// ---------------------------------------------------------------------------------------------
// Delegate

CListCtrlExDelegate::CListCtrlExDelegate(CListCtrlEx* list)
    : QStyledItemDelegate(list), m_pList(list)
{
}

// Shared by paint and HitCheckBox, so the box is hit where it is drawn. For a row at left 0, top
// 60 and height 30, with margin 2 and a 12x12 box, it gives left 4 and top 60 + 9 = 69.
QRect CListCtrlExDelegate::CheckBoxRect(const QRect& rowRect, int nMargin, int nWidth, int nHeight)
{
    return QRect(rowRect.left() + 2 * nMargin, rowRect.top() + (rowRect.height() - nHeight) / 2, nWidth, nHeight);
}

QSize CListCtrlExDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    s.setHeight(m_pList->GetRowHeight());
    return s;
}

void CListCtrlExDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int row = index.row();
    const int col = index.column();
    const bool selected = option.state & QStyle::State_Selected;
    QRect r = option.rect;
    p->save();
    p->setClipRect(r);
    const QColor bk = selected ? m_pList->m_clrSelBk : m_pList->RowBkColor(row);
    QColor text = selected ? m_pList->m_clrSelText : m_pList->RowTextColor(row);
    // A column colour takes precedence over the row's, but a selected row uses the selection's
    // text colour in all columns.
    if (!selected) {
        const QColor c = m_pList->GetColumnTextColor(col);
        if (c.isValid())
            text = c;
    }
    p->fillRect(r, bk);
    // The background above fills the whole cell; from here on r is only the room left for content,
    // and shrinks again when an image is drawn.
    r.setLeft(option.rect.left() + m_pList->CellContentInset(col));

    if (col == 0 && m_pList->HasCheckBoxes()) {
        const QRect box = CheckBoxRect(option.rect, m_pList->m_nMargin, m_pList->m_nCheckWidth, m_pList->m_nCheckHeight);
        p->setPen(QColor(112, 112, 112));
        p->setBrush(Qt::white);
        p->drawRect(box.adjusted(0, 0, -1, -1));
        if (index.data(kRoleCheck).toInt() == 2) {
            QPen pen(QColor(32, 32, 32));
            pen.setWidth(2);
            p->setPen(pen);
            p->drawLine(box.left() + 2, box.top() + 6, box.left() + 5, box.top() + 9);
            p->drawLine(box.left() + 5, box.top() + 9, box.left() + 10, box.top() + 2);
        }
    }

    if (col == 0) {
        // An absent value would convert to 0 and draw the first image, so it is turned into -1
        // explicitly.
        const int image = index.data(kRoleImage).isValid() ? index.data(kRoleImage).toInt() : -1;
        const auto& images = m_pList->GetImageList();
        if (image >= 0 && image < int(images.size())) {
            const int size = CListCtrlEx::kImageSize;
            const QRect ir(r.left() + m_pList->m_nMargin, r.top() + (r.height() - size) / 2, size, size);
            images[size_t(image)].paint(p, ir);
            // QRect::right() is the last pixel inside the image, hence the + 1. Without check
            // boxes and with margin 2, the image covers pixels 6 to 21 of the cell and the text
            // area starts at 24.
            r.setLeft(ir.right() + 1 + CListCtrlEx::kImageTextGap);
        }
    }

    const QString s = index.data(Qt::DisplayRole).toString().left(256);
    const int fmt = m_pList->GetColumnFormat(col);
    QRect tr = r;
    if (fmt == LVCFMT_LEFT)
        tr.setLeft(tr.left() + CListCtrlEx::kLeftTextIndent);
    // Only column 0 is split in two lines; in other columns the text is drawn as one line, line
    // break or not.
    const int split = col == 0 ? s.indexOf(QStringLiteral("\r\n")) : -1;
    if (split >= 0) {
        const int T = p->fontMetrics().height();
        // Centres both lines with 2 pixels to spare. For T = 13 in a row of 30, top is (30 - 26 -
        // 2) / 2 = 1, and the second line starts at 14. T is measured before the bold font is set.
        const int top = r.top() + (r.height() - 2 * T - 2) / 2;
        p->setFont(m_pList->m_fontFirstLine);
        p->setPen(m_pList->m_clrFirstLine);
        const QRect band1(tr.left(), top, tr.width(), T);
        // The elision uses the painter's metrics after setFont, so the cut fits the bold font
        // actually drawn.
        p->drawText(band1, int(AlignOf(fmt)) | Qt::TextSingleLine,
                    p->fontMetrics().elidedText(s.left(split), Qt::ElideRight, band1.width()));
        p->setFont(option.font);
        p->setPen(text);
        const QRect band2(tr.left(), top + T, tr.width(), T);
        p->drawText(band2, int(AlignOf(fmt)) | Qt::TextSingleLine,
                    p->fontMetrics().elidedText(s.mid(split + 2), Qt::ElideRight, band2.width()));
    } else {
        p->setPen(text);
        p->drawText(tr, int(AlignOf(fmt)) | Qt::TextSingleLine, p->fontMetrics().elidedText(s, Qt::ElideRight, tr.width()));
    }
    p->restore();
}

// ---------------------------------------------------------------------------------------------
// List

CListCtrlEx::CListCtrlEx(QWidget* parent)
    : QTableWidget(parent)
{
    m_clrText = QApplication::palette().color(QPalette::Text);
    // Starts from the list's font as it is now; a later setFont on the list does not change the
    // first line's font.
    m_fontFirstLine = font();
    m_fontFirstLine.setFamily(QStringLiteral("宋体"));
    m_fontFirstLine.setPixelSize(12);
    m_fontFirstLine.setWeight(QFont::Bold);
    m_pHeader = new CHeaderCtrlEx(this);
    setHorizontalHeader(m_pHeader);
    m_pHeader->setStretchLastSection(false);
    verticalHeader()->hide();
    // Owned by the list, which is also the delegate's parent, so its m_pList pointer stays valid
    // while cells are painted.
    setItemDelegate(new CListCtrlExDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, m_clrBk);
    pal.setColor(QPalette::Window, m_clrBk);
    setPalette(pal);
    SetRowHeight(30);
}

CListCtrlEx::~CListCtrlEx() = default;

void CListCtrlEx::SetRowHeight(int nHeight)
{
    m_nRowHeight = nHeight;
    if (nHeight > 0) {
        // Must come before the default size is set: Qt bounds that size by the minimum section
        // size, and the style's minimum could be larger than a small row height.
        verticalHeader()->setMinimumSectionSize(1);
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        verticalHeader()->setDefaultSectionSize(nHeight);
    }
}

int CListCtrlEx::InsertColumn(int nCol, const QString& heading, int nFormat, int nWidth)
{
    // The index is clamped, so callers should use the returned one: 99 in a table of three columns
    // becomes 3.
    nCol = std::clamp(nCol, 0, columnCount());
    insertColumn(nCol);
    auto* h = new QTableWidgetItem(heading);
    // This is the only record of the column's format; GetColumnFormat and the cell painting read
    // it back from here.
    h->setTextAlignment(AlignOf(nFormat));
    setHorizontalHeaderItem(nCol, h);
    setColumnWidth(nCol, nWidth);
    return nCol;
}

int CListCtrlEx::CellContentInset(int nCol) const
{
    // With the default margin 2 and box width 12 this is 4 + 12 + 4 = 20. Other columns get 2 when
    // the list has check boxes and 4 when it has none.
    if (nCol == 0 && m_bCheckBoxes)
        return 2 * m_nMargin + m_nCheckWidth + 4;
    return m_bCheckBoxes ? m_nMargin : 2 * m_nMargin;
}

// Adds up the same steps the delegate takes before drawing text, so a change in paint needs the
// same change here. A left-aligned column 0 with images and no check boxes needs 4 + 2 + 16 + 2 +
// 2 = 26 pixels plus the text.
int CListCtrlEx::TextColumnWidth(int nCol, const QString& text) const
{
    int width = CellContentInset(nCol);
    if (nCol == 0 && !m_Images.empty())
        width += m_nMargin + kImageSize + kImageTextGap;
    if (GetColumnFormat(nCol) == LVCFMT_LEFT)
        width += kLeftTextIndent;
    // The text's own width unrounded: a cell a fraction of a pixel short would end it in an
    // ellipsis. A grid line takes the cell's last pixel.
    width += int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text)));
    return width + (showGrid() ? 1 : 0);
}

int CListCtrlEx::GetColumnFormat(int nCol) const
{
    const QTableWidgetItem* h = horizontalHeaderItem(nCol);
    return h ? FormatOf(Qt::Alignment(h->textAlignment())) : LVCFMT_LEFT;
}

int CListCtrlEx::InsertItem(int nItem, const QString& text, int nImage)
{
    nItem = std::clamp(nItem, 0, rowCount());
    // Scrolled away from the top, a row put at or above the top row in view would push every row
    // in view down one place (the row under the pointer would change under a click): the scroll
    // position follows the inserted row instead. At the top the new row shows at the top.
    QScrollBar* bar = verticalScrollBar();
    // Has to be worked out before insertRow, which changes what rowAt(0) finds. With no row at the
    // top rowAt gives -1, and the view is not adjusted.
    const bool bKeepView = bar->value() > bar->minimum() && nItem <= rowAt(0);
    insertRow(nItem);
    // The scroll bar counts rows in per-item mode and pixels otherwise. With row 10 at the top, a
    // row inserted at 0 moves the value from 10 to 11, and the same rows stay in view.
    if (bKeepView)
        bar->setValue(bar->value() + (verticalScrollMode() == ScrollPerItem ? 1 : rowHeight(nItem)));
    auto* item = new QTableWidgetItem(text);
    item->setData(kRoleImage, nImage);
    // No check state (unchecked) and no item data (0) are what an absent value reads as: a row
    // stores them only once they are set, which keeps long lists (the live page's 20000 log rows)
    // small.
    setItem(nItem, 0, item);
    return nItem;
}

BOOL CListCtrlEx::SetItemText(int nItem, int nSubItem, const QString& text)
{
    if (nItem < 0 || nItem >= rowCount() || nSubItem < 0 || nSubItem >= columnCount())
        return FALSE;
    // Changing the existing item keeps its other values; replacing it in column 0 would lose the
    // row's data, image and check state.
    if (QTableWidgetItem* it = item(nItem, nSubItem))
        it->setText(text);
    else
        setItem(nItem, nSubItem, new QTableWidgetItem(text));
    return TRUE;
}

QString CListCtrlEx::GetItemText(int nItem, int nSubItem) const
{
    const QTableWidgetItem* it = item(nItem, nSubItem);
    return it ? it->text() : QString();
}

BOOL CListCtrlEx::SetItemData(int nItem, quint64 data)
{
    // Fails for a row without a column 0 item, since there is nowhere to keep the value.
    QTableWidgetItem* it = item(nItem, 0);
    if (!it)
        return FALSE;
    it->setData(kRoleData, data);
    return TRUE;
}

quint64 CListCtrlEx::GetItemData(int nItem) const
{
    const QTableWidgetItem* it = item(nItem, 0);
    // 0 is returned for a missing row and for data never set, so it does not tell the two apart.
    return it ? it->data(kRoleData).toULongLong() : 0;
}

BOOL CListCtrlEx::SetItemImage(int nItem, int nImage)
{
    QTableWidgetItem* it = item(nItem, 0);
    if (!it)
        return FALSE;
    it->setData(kRoleImage, nImage);
    return TRUE;
}

int CListCtrlEx::GetItemImage(int nItem) const
{
    const QTableWidgetItem* it = item(nItem, 0);
    return it ? it->data(kRoleImage).toInt() : -1;
}

BOOL CListCtrlEx::DeleteItem(int nItem)
{
    if (nItem < 0 || nItem >= rowCount())
        return FALSE;
    removeRow(nItem);
    return TRUE;
}

BOOL CListCtrlEx::DeleteAllItems()
{
    // Removes rows only; columns and their header items, and with them the formats, stay.
    setRowCount(0);
    return TRUE;
}

std::vector<int> CListCtrlEx::GetSelectedItems() const
{
    std::vector<int> rows;
    const QModelIndexList sel = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    rows.reserve(size_t(sel.size()));
    for (const QModelIndex& i : sel)
        rows.push_back(i.row());
    // The selection model gives rows in no promised order; GetFirstSelectedItem relies on the
    // sorting to get the topmost.
    std::sort(rows.begin(), rows.end());
    return rows;
}

int CListCtrlEx::GetFirstSelectedItem() const
{
    const std::vector<int> rows = GetSelectedItems();
    return rows.empty() ? -1 : rows.front();
}

int CListCtrlEx::GetSelectedCount() const
{
    return int(GetSelectedItems().size());
}

void CListCtrlEx::SelectItem(int nItem, bool bSelect)
{
    if (nItem < 0 || nItem >= rowCount() || !selectionModel())
        return;
    const QModelIndex idx = model()->index(nItem, 0);
    // Adds to or takes from the present selection without clearing other rows; the Rows flag
    // extends the change to all columns of the row.
    selectionModel()->select(idx, (bSelect ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                      QItemSelectionModel::Rows);
    if (bSelect)
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
}

void CListCtrlEx::EnsureVisible(int nItem)
{
    if (nItem >= 0 && nItem < rowCount())
        scrollTo(model()->index(nItem, 0));
}

void CListCtrlEx::SetCheckBoxes(bool bOn)
{
    m_bCheckBoxes = bOn;
    // Only the drawing changes: check states remain in the items and show again when the boxes are
    // turned back on.
    viewport()->update();
}

BOOL CListCtrlEx::SetCheck(int nItem, BOOL bCheck)
{
    QTableWidgetItem* it = item(nItem, 0);
    if (!it)
        return FALSE;
    it->setData(kRoleCheck, bCheck ? 2 : 1);
    return TRUE;
}

BOOL CListCtrlEx::GetCheck(int nItem) const
{
    const QTableWidgetItem* it = item(nItem, 0);
    // Only 2 counts as checked, and a row that does not exist reads as unchecked.
    return (it && it->data(kRoleCheck).toInt() == 2) ? TRUE : FALSE;
}

bool CListCtrlEx::HitCheckBox(const QPoint& pos) const
{
    if (!m_bCheckBoxes)
        return false;
    const int row = rowAt(pos.y());
    if (row < 0)
        return false;
    // Built from viewport positions, so scrolling in either direction is already taken into
    // account.
    const QRect rowRect(columnViewportPosition(0), rowViewportPosition(row), columnWidth(0), rowHeight(row));
    const QRect box = CListCtrlExDelegate::CheckBoxRect(rowRect, m_nMargin, m_nCheckWidth, m_nCheckHeight);
    const int x = pos.x() - rowRect.left();
    // x in (3, width + 4], y over the box with both edges included.
    return x > 3 && x <= m_nCheckWidth + 4 && pos.y() >= box.top() && pos.y() <= box.top() + m_nCheckHeight;
}

QColor CListCtrlEx::RowBkColor(int nItem) const
{
    // A period of 0 or less falls back to 2, which keeps the modulo from dividing by zero. With a
    // period of 3, rows 0, 3 and 6 get the even colour and those between the odd one.
    const int period = m_nRowPeriod > 0 ? m_nRowPeriod : 2;
    return (nItem % period) == 0 ? m_clrEvenRow : m_clrOddRow;
}

// The row is ignored here; a derived list overrides this to colour rows one by one.
QColor CListCtrlEx::RowTextColor(int) const
{
    return m_clrText;
}

QColor CListCtrlEx::GetColumnTextColor(int nCol) const
{
    auto it = m_ColumnColors.find(nCol);
    // An invalid colour means the column has none of its own, and the delegate then keeps the
    // row's text colour.
    return it == m_ColumnColors.end() ? QColor() : it->second;
}

void CListCtrlEx::mousePressEvent(QMouseEvent* e)
{
    // The toggle and its signal come before the base class handles the press, so a checkToggled
    // handler still sees the selection from before this click.
    if (e->button() == Qt::LeftButton && HitCheckBox(e->position().toPoint())) {
        const int row = rowAt(e->position().toPoint().y());
        const BOOL now = GetCheck(row) ? FALSE : TRUE;
        SetCheck(row, now);
        emit checkToggled(row, now);
    }
    // Also runs for a click on the check box, so that click acts on the selection like one
    // elsewhere in the row.
    QTableWidget::mousePressEvent(e);
}

void CListCtrlEx::paintEvent(QPaintEvent* e)
{
    {
        QPainter p(viewport());
        const QRect area = viewport()->rect();
        p.fillRect(area, m_clrBk);
        // -1 when the list has no row at its top, as when it is empty; the plain background is
        // then all that is filled.
        const int first = rowAt(0);
        if (first >= 0) {
            const QItemSelectionModel* sel = selectionModel();
            for (int row = first; row < rowCount(); ++row) {
                const int y = rowViewportPosition(row);
                if (y > area.bottom())
                    break;
                const bool selected = sel && sel->isRowSelected(row, QModelIndex());
                // Uses the same colours as the delegate, so a band runs on without a seam to the
                // right of the last column.
                p.fillRect(QRect(0, y, area.width(), rowHeight(row)), selected ? m_clrSelBk : RowBkColor(row));
            }
        }
    }
    QTableWidget::paintEvent(e);
}
