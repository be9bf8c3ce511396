// Base of the library's small modal popups: a tiled caption band with the title in white bold
// text, a three-line dark border open at the top, and a bitmap close button with normal, hover
// and pressed images. Drags by its caption; never resizes.
#pragma once
#include <QDialog>
#include <QPixmap>

class CIntelCustomDlg : public QDialog {
    Q_OBJECT
public:
    CIntelCustomDlg(int templateId, QWidget* parent);
    virtual void SetTitleText(const QString& text);
    const QString& GetTitleText() const { return m_strTitle; }
    QRect GetCaptionRect() const { return m_rcCaption; }
    QRect GetCloseRect() const { return m_rcClose; }
    int GetCaptionHeight() const { return m_nCaptionHeight; }
    // Image state of the close button: 0 normal, 1 hover, 2 pressed.
    int GetCloseState() const { return m_nCloseState; }

protected:
    virtual bool OnInitDialog();
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    int ClientTop() const { return m_nCaptionHeight + 3; }

    bool m_bCloseButton = true;

private:
    QPixmap m_bmpClose[3];
    QRect m_rcCaption;
    QRect m_rcClose;
    QString m_strTitle;
    int m_nCaptionHeight = 22;
    int m_nCloseState = 0;
    bool m_bPressClose = false;
    bool m_bDragging = false;
    bool m_bInitDone = false;
    QPoint m_ptDragOffset;
};
