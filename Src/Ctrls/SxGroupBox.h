// A group box that paints its own etched frame (two lines, shadow and highlight colours) and its
// title left, right or centred, leaving a gap in the top line for the title.
#pragma once
#include <vplat/wintypes.h>
#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QRect>

class CSxGroupBox : public QGroupBox {
    Q_OBJECT
public:
    // Title alignment (button style bits) and the extended style bits that move the frame.
    static constexpr DWORD BS_LEFT = 0x100;
    static constexpr DWORD BS_RIGHT = 0x200;
    static constexpr DWORD BS_CENTER = 0x300;
    static constexpr DWORD WS_EX_DLGMODALFRAME = 0x1;
    static constexpr DWORD WS_EX_NOTITLE_MASK = 0xC0;
    static constexpr DWORD WS_EX_CLIENTEDGE = 0x200;
    static constexpr DWORD WS_EX_STATICEDGE = 0x20000;
    static constexpr int kEdge = 2;   // system edge size
    static constexpr int kBorder = 1; // system border size

    explicit CSxGroupBox(const QString& title, QWidget* parent = nullptr, DWORD style = 0, DWORD exStyle = 0);
    ~CSxGroupBox() override;

    // Reads title, alignment and the no-title bits again, and recomputes the frame.
    void PreSubclassWindow();
    void SetStyles(DWORD style, DWORD exStyle);
    const QRect& GetFrameRect() const { return m_rcFrame; }
    int GetAlign() const { return m_nAlign; }

    // Frame rectangle for a window rectangle and extended style.
    static QRect CalcFrameRect(const QRect& window, DWORD exStyle);
    // Start and end of the title gap in the top line.
    static void TitleSpan(int align, int left, int right, int titleWidth, int margin, int* x0, int* x1);

    QColor m_clrLine1, m_clrLine2, m_clrLine1Disabled, m_clrLine2Disabled;
    bool m_bNoTitle = false;
    int m_nLineWidth = 1;
    QColor m_clrText = QColor(0, 0, 0);
    QFont m_pFont;
    QString m_strTitle;
    int m_nAlign = 0x100;
    int m_nTitleMargin = 8;
    int m_nTitleOffset = 0;
    QRect m_rcFrame;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    DWORD m_dwStyle;
    DWORD m_dwExStyle;
};
