// Skinned report lists of the settings pages: CListCtrlCl (alternating grey rows 24 pixels high,
// gradient header, fixed columns; tells its page to hide or show in-place editors while it
// scrolls) and CMyList on CListCtrlEx (white and grey rows, bitmap header, columns fixable).
#pragma once
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeWidget>

constexpr unsigned WM_LIST_EDITORS_SHOW = 2242; // wParam 0 show the in-place editors, 1 hide them

class CHeaderCtrlCl : public QHeaderView {
    Q_OBJECT
public:
    explicit CHeaderCtrlCl(QWidget* parent = nullptr);
    QStringList m_headings;
    QString m_strAlign; // per column: '0' left, '1' centre, '2' right
    int m_R = 171, m_G = 199, m_B = 235, m_nGradient = 8;
    float m_fHeight = 1.0f;
    int m_nFontHeight = 15, m_nFontWidth = 0;
    QColor m_color = Qt::black;
    // Colour of pixel row y of a header item.
    QColor RowColor(int y) const;

protected:
    void paintSection(QPainter* p, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* e) override;
    QSize sizeHint() const override;
};

class CListCtrlCl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CListCtrlCl(QWidget* parent = nullptr);
    int InsertColumn(int column, const QString& heading, int format, int width);
    void SetHeaderBkColor(int r, int g, int b, int gradient);
    void SetHeaderHeight(float factor) { m_pHeader->m_fHeight = factor; }
    void SetRowHeight(int height);
    void SetFontSize(int height, int width);
    int GetRowHeight() const { return m_nRowHeight; }
    CHeaderCtrlCl* Header() const { return m_pHeader; }
    // 0 left, 1 right, 2 centre (the list column formats).
    enum { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };

signals:
    // 0 show the page's in-place editors again, 1 hide them.
    void ListEditorsShow(int hide);

protected:
    void drawRow(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
    void scrollContentsBy(int dx, int dy) override;

private:
    CHeaderCtrlCl* m_pHeader;
    int m_nRowHeight = 0;
};

class CSkinHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit CSkinHeaderCtrl(QWidget* parent = nullptr);
    QPixmap m_bmpLeft, m_bmpMid, m_bmpRight;
    QColor m_color = Qt::black;
    bool m_bFixed = false;

protected:
    void paintSection(QPainter* p, const QRect& rect, int logicalIndex) const override;
};

class CListCtrlEx : public QTreeWidget {
    Q_OBJECT
public:
    explicit CListCtrlEx(QWidget* parent = nullptr);
    // Only when all three are non-zero.
    void SetHeaderBitmaps(int left, int middle, int right);
    void SetHeaderTextColor(const QColor& c);
    CSkinHeaderCtrl* Header() const { return m_pHeader; }

protected:
    CSkinHeaderCtrl* m_pHeader;
};

class CMyList : public CListCtrlEx {
    Q_OBJECT
public:
    explicit CMyList(QWidget* parent = nullptr);
    void FixColumnWidth(bool fix);
    // Background of a row: white for odd rows, (221, 224, 225) for even rows.
    static QColor RowColor(int row);

protected:
    void drawRow(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override;
};
