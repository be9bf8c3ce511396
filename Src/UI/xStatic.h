// Label of the main window's bars: a background bitmap stretched over the label and an optional
// text in its own colour.
#pragma once
#include <vplat/wintypes.h>
#include <QColor>
#include <QImage>
#include <QLabel>

class CxStatic : public QLabel {
    Q_OBJECT
public:
    explicit CxStatic(QWidget* parent = nullptr);
    ~CxStatic() override;

    void SetBkBitmap(UINT nBitmap);
    void SetTextColor(const QColor& color);
    QColor GetTextColor() const { return m_crText; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage m_bmpBk;
    QColor m_crText = QColor(0, 0, 0);
};
