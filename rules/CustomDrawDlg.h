// Skinned popups of the library: CCustomDrawDlg paints its own caption band and frame, is cut to
// a rounded shape and drags by its caption band; CMessageBoxEx is the library's message box.
#pragma once
#include <QDialog>
#include <QRect>
#include <QString>

class CXPButton;
class QLabel;

class CCustomDrawDlg : public QDialog {
    Q_OBJECT
public:
    CCustomDrawDlg(int templateId, QWidget* parent);
    virtual void SetTitle(const QString& text);
    const QString& GetTitle() const { return m_strTitle; }
    int GetCaptionHeight() const { return m_nCaptionHeight; }
    QRect GetCaptionRect() const { return m_rcCaption; }
    int GetTemplateId() const { return m_nTemplateId; }
    // Runs OnInitDialog once, then the dialog modally.
    int DoModal();
    void EnsureInitDialog();

protected:
    virtual bool OnInitDialog();
    void Shape();
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    // Top of the client area below the caption band.
    int ClientTop() const { return m_nCaptionHeight + 3; }

    QRect m_rcCaption;
    QString m_strTitle;
    int m_nCaptionHeight;

private:
    int m_nTemplateId;
    bool m_bInitDone = false;
    bool m_bDragging = false;
    QPoint m_ptDragOffset;
};

class CMessageBoxEx : public CCustomDrawDlg {
    Q_OBJECT
public:
    explicit CMessageBoxEx(QWidget* parent = nullptr);

    bool m_bTwoButtons = false;
    unsigned m_nFlags = 0;
    QString m_strText;

    // Placement over the monitors: the rectangles recorded (at most 4).
    static QList<QRect> RecordMonitors(const QList<QRect>& screens);
    // Where the box goes: centred over the owner when the cursor is on the first recorded monitor,
    // else centred on the second.
    static QRect PlaceBox(const QSize& box, const QList<QRect>& monitors, const QPoint& cursor, const QRect& owner);
    // Width of the box for a text width, a picture width and the button width.
    static int BoxWidth(bool twoButtons, int textWidth, int pictureWidth, int buttonWidth);

    CXPButton* OkButton() const { return m_pOk; }
    CXPButton* CancelButton() const { return m_pCancel; }

protected:
    bool OnInitDialog() override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    CXPButton* m_pOk = nullptr;
    CXPButton* m_pCancel = nullptr;
    QLabel* m_pPicture = nullptr;
    QLabel* m_pText = nullptr;
};
