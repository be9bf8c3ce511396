// Base of the program's own windows: a frameless dialog whose title bar (icon, caption, the
// minimise, maximise/restore and close buttons) and two-pixel frame are painted from skin bitmap
// 266 over a light grey client area. The title band is window rows 0 .. m_nCaptionHeight - 1;
// child controls belong in GetClientRect() (the contents rectangle).
#pragma once
#include "TitleGeometry.h"
#include <vplat/msgbox.h>
#include <vplat/wintypes.h>
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWindow>

class QMenu;
class QMouseEvent;

class CColorTitleDlg : public QDialog {
    Q_OBJECT
public:
    explicit CColorTitleDlg(UINT nIDTemplate, QWidget* parent = nullptr);
    ~CColorTitleDlg() override;

    UINT GetTemplateId() const { return m_nIDTemplate; }

    // Runs OnInitDialog (once) and the dialog modally; returns the button id that ended it
    // (IDOK for accept(), IDCANCEL for reject() or a close, else the value given to EndDialog).
    int DoModal();
    void EndDialog(int result) { done(result); }
    // Runs OnInitDialog now if it has not run yet (a modeless window runs it when first shown).
    void EnsureInitDialog();
    // The first show runs OnInitDialog before anything is shown.
    void setVisible(bool visible) override;

    // Style bits WS_MINIMIZEBOX / WS_MAXIMIZEBOX decide the title buttons (default: close only).
    DWORD GetStyle() const { return m_dwStyle; }
    void ModifyStyle(DWORD remove, DWORD add);

    QRect GetClientRect() const;
    int GetCaptionHeight() const { return m_nCaptionHeight; }
    int GetHoverButton() const { return m_nHoverButton; }
    bool IsActiveTitle() const { return m_bActive; }
    const vtitle::TitleRects& GetTitleRects() const { return m_rects; }
    const QFont& GetCaptionFont() const { return m_fontCaption; }
    QMenu* GetSystemMenu() const { return m_pSysMenu; }

    // The frame answer for a point in screen coordinates.
    virtual int OnNcHitTest(QPoint screenPt);
    // The window's top-left corner on the screen. While a mouse event is handled it is the one the
    // event gives (its screen position minus its window position): the toolkit's record of the
    // window's position can lag behind where the window manager has put the window (maximised at
    // start, full screen and back), and a title bar tested against that record misses its buttons.
    QPoint WindowOrigin() const { return m_bEventOrigin ? m_ptEventOrigin : pos(); }
    // A choice of the window menu (SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE, SC_CLOSE).
    virtual void OnSysCommand(UINT nID);

protected:
    // Derived dialogs call the base first.
    virtual BOOL OnInitDialog();
    // Lays the title buttons out from the style.
    virtual void OnSize();
    // Paints the title band, borders and frame.
    virtual void OnNcPaint(QPainter& painter);
    virtual void OnActivate(bool active);
    // Press of the left button outside the client area (hit code of OnNcHitTest).
    virtual void OnNcLButtonDown(int hitCode, QPoint screenPt);
    // Release of a press that began outside the client area: acts on the title button at pt.
    virtual void OnNcLButtonUp(QPoint screenPt);
    // Double click of the left button outside the client area: on the caption (not on the icon or
    // a button) a window with a maximise box is maximised, or restored when it is maximised.
    virtual void OnNcLButtonDblClk(int hitCode, QPoint screenPt);
    void OnNcMouseMove(QPoint screenPt);
    // Opens the window menu at a screen point.
    void ShowSystemMenu(QPoint screenPt);
    // Moves the dialog so that it stands centred over the window that opens it (its parent's
    // window) where that window is: a maximised opener fills its screen's work area and a
    // full-screen one its screen, whatever the toolkit still records of their places. The dialog
    // stays inside the work area of the opener's screen. Nothing without a shown opener.
    void PlaceOverOpener();
    // The opener's frame: where the opener is recorded, within the margins its window has now.
    static QRect OpenerFrame(const QWidget& owner);

    // Window move that follows the mouse while the left button is held.
    void BeginMove(QPoint screenPt);
    bool IsMoving() const { return m_bMoving; }

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

    void DrawTitleButtons(QPainter& p);
    void ClickTitleButton(int button);

    // Holds the window origin of one mouse event while it is handled (handlers nest).
    class CEventOrigin {
    public:
        CEventOrigin(CColorTitleDlg* dlg, const QMouseEvent* e);
        ~CEventOrigin();

    private:
        CColorTitleDlg* m_pDlg;
        bool m_bPrevious;
        QPoint m_ptPrevious;
    };

    UINT m_nIDTemplate;
    DWORD m_dwStyle = WS_SYSMENU;
    QIcon m_hIcon;
    QImage m_bmpSkin;
    int m_nHoverButton = 0;
    int m_nCaptionHeight = vtitle::kCaptionHeight;
    bool m_bActive = true;
    vtitle::TitleRects m_rects;
    QFont m_fontCaption;
    QColor m_brBkgnd = QColor(230, 230, 230);

    // Mouse state of a press outside the client area.
    bool m_bNcPress = false;   // a press is held
    bool m_bMoving = false;    // and moves the window
    QPoint m_ptPress;          // screen position of the press
    QPoint m_ptStartPos;       // window position at the press

private:
    // Puts the toolkit's record of the window's place where the window manager has the window,
    // from the presses that reach the window (see ColorTitleDlg.cpp).
    void WatchWindowPlace();
    // After a modal window closed: the first move, press or leave of the mouse ends the hover of
    // the controls the mouse is not on (see ColorTitleDlg.cpp).
    void WatchLeavesAfterModal();

    QPointer<QWindow> m_pWatchedWindow;
    QPointer<QObject> m_pLeavesAfterModal;
    bool m_bEventOrigin = false;
    QPoint m_ptEventOrigin;
    bool m_bInitDone = false;
    QMenu* m_pSysMenu = nullptr;
};
