// The library's skinned base dialog: always template 5000 and no parent; a frameless dialog whose
// title band, caption and close button and its two-pixel frame are painted from skin bitmap 5009
// over a warm light grey client area. It sets no window icon of its own; a press where the icon
// would stand opens the window menu.
#pragma once
#include "TitleGeometry.h"
#include <vplat/msgbox.h>
#include <vplat/wintypes.h>
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QPoint>

class QMenu;

class CColorTitleDlg : public QDialog {
    Q_OBJECT
public:
    CColorTitleDlg();
    ~CColorTitleDlg() override;

    static constexpr UINT IDD = 5000;
    // The title buttons stand at y 3 .. 23, the caption begins at x 10.
    static constexpr int kButtonTop = 3;
    static constexpr int kTitleX = 10;
    UINT GetTemplateId() const { return IDD; }

    // Runs OnInitDialog and the dialog modally, then destroys the window's contents (OnDestroy);
    // returns IDOK or IDCANCEL (or the value given to EndDialog).
    int DoModal();
    void EndDialog(int result) { done(result); }
    // Runs OnDestroy once (also from the destructor when DoModal did not).
    void DestroyWindow();
    // Runs the start-up without the modal loop (a window shown modelessly); the result of
    // OnInitDialog, FALSE when it ran already.
    BOOL InitDialog();

    QRect GetClientRect() const { return contentsRect(); }
    int GetCaptionHeight() const { return m_nCaptionHeight; }
    const vtitle::TitleRects& GetTitleRects() const { return m_rects; }
    // The window menu, built the first time it opens (null before).
    QMenu* GetSystemMenu() const { return m_pSysMenu; }
    // A choice of the window menu (SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE, SC_CLOSE).
    virtual void OnSysCommand(UINT nID);
    const QFont& GetCaptionFont() const { return m_fontCaption; }
    bool IsActiveTitle() const { return m_bActive; }
    // Background of the client area, RGB(244, 243, 238).
    static QColor BackgroundColor() { return QColor(244, 243, 238); }

protected:
    // Derived dialogs call the base first. FALSE ends the start-up (the dialog has ended itself).
    virtual BOOL OnInitDialog();
    // Called once when the window goes away; derived dialogs call the base last.
    virtual void OnDestroy();

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

    QImage m_bmpSkin;
    QFont m_fontCaption;
    int m_nCaptionHeight = vtitle::kCaptionHeight;
    vtitle::TitleRects m_rects;
    bool m_bActive = true;
    int m_nHoverButton = 0;

    // Opens the window menu at a screen point.
    void ShowSystemMenu(QPoint screenPt);

private:
    void OnNcPaint(QPainter& p);
    QMenu* m_pSysMenu = nullptr;
    bool m_bInitDone = false;
    bool m_bDestroyed = false;
    bool m_bNcPress = false;    // a press on the title band: the window follows the mouse
    bool m_bBtnPress = false;   // a press on the close button: its release acts on it
    QPoint m_ptPress;
    QPoint m_ptStartPos;
};
