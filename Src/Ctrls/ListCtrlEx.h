// The program's report list: rows of 30 pixels in two alternating very light greys, a blue
// selection, a flat grey header 1.3 times the normal height, optional check boxes drawn by the
// list, level icons in column 0 and two-line cells ("first\r\nsecond": the first line bold blue).
//
// A table widget (model/view) whose cells are painted by CListCtrlExDelegate. Rows are addressed
// by index as in a report list: InsertItem puts a row at an index, the item data is an unsigned
// 64-bit value per row, the check state is the state image (1 unchecked, 2 checked).
#pragma once
#include <vplat/wintypes.h>
#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <map>
#include <vector>

// Column formats.
enum ListColumnFormat { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };

class CHeaderCtrlEx : public QHeaderView {
    Q_OBJECT
public:
    explicit CHeaderCtrlEx(QWidget* parent = nullptr);
    ~CHeaderCtrlEx() override;

    // The header's height for a default height: truncated product with the 32-bit factor.
    static int ScaledHeight(int nDefaultHeight, float fFactor = 1.3f);

    float m_fHeightFactor = 1.3f;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

class CListCtrlEx : public QTableWidget {
    Q_OBJECT
public:
    explicit CListCtrlEx(QWidget* parent = nullptr);
    ~CListCtrlEx() override;

    // Columns and rows.
    int InsertColumn(int nCol, const QString& heading, int nFormat = LVCFMT_LEFT, int nWidth = 80);
    int GetColumnCount() const { return columnCount(); }
    void SetColumnWidth(int nCol, int nWidth) { setColumnWidth(nCol, nWidth); }
    int GetColumnFormat(int nCol) const;
    // Where a cell's content starts after its left edge: past the margins, and in column 0 past
    // the check box when the list has them.
    int CellContentInset(int nCol) const;
    // The width a column needs to show this text whole on one line in the list's font (with the
    // cell's insets, room for a row image in column 0 when the list has images, and a grid line).
    int TextColumnWidth(int nCol, const QString& text) const;
    static constexpr int kImageSize = 16;       // a row image in column 0
    static constexpr int kImageTextGap = 2;     // between the image and the text
    static constexpr int kLeftTextIndent = 2;   // a left-aligned text's indent
    // Inserts a row at nItem (clamped to 0..count) with the text of column 0 and an image index
    // (-1: none); returns its index. A list scrolled away from its top keeps the rows in view
    // where they are when the row goes at or above the top row in view.
    int InsertItem(int nItem, const QString& text, int nImage = -1);
    BOOL SetItemText(int nItem, int nSubItem, const QString& text);
    QString GetItemText(int nItem, int nSubItem) const;
    BOOL SetItemData(int nItem, quint64 data);
    quint64 GetItemData(int nItem) const;
    BOOL SetItemImage(int nItem, int nImage);
    int GetItemImage(int nItem) const;
    BOOL DeleteItem(int nItem);
    BOOL DeleteAllItems();
    int GetItemCount() const { return rowCount(); }

    // Selection.
    std::vector<int> GetSelectedItems() const;   // ascending
    int GetFirstSelectedItem() const;            // -1 when none
    int GetSelectedCount() const;
    void SelectItem(int nItem, bool bSelect = true);
    void ClearSelection() { clearSelection(); }
    void EnsureVisible(int nItem);

    // Check boxes (the extended check-box style).
    void SetCheckBoxes(bool bOn);
    bool HasCheckBoxes() const { return m_bCheckBoxes; }
    BOOL SetCheck(int nItem, BOOL bCheck);
    BOOL GetCheck(int nItem) const;
    // Whether a click at this viewport point hits the check box of its row.
    bool HitCheckBox(const QPoint& pos) const;

    // Images of column 0.
    void SetImageList(const std::vector<QIcon>& images) { m_Images = images; viewport()->update(); }
    const std::vector<QIcon>& GetImageList() const { return m_Images; }

    void SetRowHeight(int nHeight);
    int GetRowHeight() const { return m_nRowHeight; }
    void SetGridLines(bool bOn) { setShowGrid(bOn); }

    // Colours. A derived list gives a row its own text colour through RowTextColor.
    QColor RowBkColor(int nItem) const;
    virtual QColor RowTextColor(int nItem) const;
    void SetColumnTextColor(int nCol, const QColor& c) { m_ColumnColors[nCol] = c; }
    QColor GetColumnTextColor(int nCol) const;

    CHeaderCtrlEx* GetHeaderCtrl() const { return m_pHeader; }

    // Row colours: rows whose index modulo m_nRowPeriod is 0 use the even colour.
    int m_nRowPeriod = 2;
    QColor m_clrOddRow = QColor(249, 250, 251);
    QColor m_clrEvenRow = QColor(243, 245, 246);
    QColor m_clrSelText = QColor(0, 0, 0);
    QColor m_clrText;
    QColor m_clrSelBk = QColor(56, 145, 219);
    QColor m_clrBk = QColor(249, 250, 251);
    int m_nCheckWidth = 12;
    int m_nCheckHeight = 12;
    int m_nMargin = 2;
    QFont m_fontFirstLine;
    QColor m_clrFirstLine = QColor(21, 116, 208);

signals:
    // A row's check box was toggled by a click.
    void checkToggled(int nItem, bool bChecked);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    // Fills the list background and every visible row band over the full width first.
    void paintEvent(QPaintEvent* e) override;

private:
    CHeaderCtrlEx* m_pHeader = nullptr;
    int m_nRowHeight = 30;
    bool m_bCheckBoxes = false;
    std::vector<QIcon> m_Images;
    std::map<int, QColor> m_ColumnColors;
};

// Paints one cell of a CListCtrlEx.
class CListCtrlExDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CListCtrlExDelegate(CListCtrlEx* list);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Rectangle of the drawn check box in a row's band (viewport coordinates).
    static QRect CheckBoxRect(const QRect& rowRect, int nMargin, int nWidth, int nHeight);

private:
    CListCtrlEx* m_pList;
};
