// Bitmap push button: a normal bitmap and a bitmap for the mouse over it (by resource number, with
// a transparent colour), a tooltip, and a caption the program draws over the bitmap in its own
// font and colours.
#pragma once
#include <vplat/wintypes.h>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QString>

using COLORREF = DWORD; // 0x00BBGGRR

// A COLORREF as a colour.
inline QColor ColorFromRef(COLORREF c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

class CButtonST : public QPushButton {
    Q_OBJECT
public:
    explicit CButtonST(QWidget* parent = nullptr);
    ~CButtonST() override;

    // nBitmapIn: shown while the mouse is over the button (and while pressed); nBitmapOut: shown
    // otherwise (0: the In bitmap). Colours are the transparent colours of the bitmaps. Returns 0.
    DWORD SetBitmaps(UINT nBitmapIn, COLORREF crTransColorIn, UINT nBitmapOut = 0, COLORREF crTransColorOut = 0);
    void SetTooltipText(const QString& text);
    // Resizes the button to its bitmap.
    void SizeToContent();
    bool IsHover() const { return m_bMouseOver; }
    // Hovered again only when the window is active and the cursor is over the button.
    void RefreshHover();

    // Caption drawn by the program; returns the hover colour, 0 when the font cannot be made.
    COLORREF SetCaption(const QString& text, BOOL bCenterH, BOOL bCenterV, int nWeight, int nSize,
                        COLORREF crNormal, COLORREF crHover, int nLeft, int nTop);
    const QString& GetCaptionText() const { return m_strCaption; }
    const QRect& GetCaptionRect() const { return m_rcCaption; }
    const QFont& GetCaptionFont() const { return m_fontCaption; }
    bool HasCaption() const { return m_bCaption; }
    // Caption rectangle in a client rectangle for a text extent.
    static QRect CalcCaptionRect(const QRect& client, QSize extent, bool bCenterH, bool bCenterV, int nLeft, int nTop);

    QPoint m_ptPressedOffset = QPoint(1, 1);

protected:
    void DrawCaption(QPainter& p);
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    void PlaceCaption();

    QPixmap m_bmpIn, m_bmpOut;
    bool m_bMouseOver = false;
    QString m_strCaption;
    QFont m_fontCaption;
    QRect m_rcCaption;
    bool m_bCaption = false;
    COLORREF m_crCaptionNormal = 0;
    COLORREF m_crCaptionHover = 0;
    bool m_bCenterH = false, m_bCenterV = false;
    int m_nCaptionLeft = 0, m_nCaptionTop = 0;
};
