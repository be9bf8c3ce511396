// Base of the main window's page views and of the pages inside them: a child page with its
// template id that takes numbered window messages.
#pragma once
#include <vplat/msgwindow.h>
#include <vplat/wintypes.h>
#include <QWidget>

class CChildPageDlg : public QWidget, public CMsgReceiver {
    Q_OBJECT
public:
    explicit CChildPageDlg(UINT nIDTemplate);
    ~CChildPageDlg() override;

    // Creates the page as a hidden child of pParent; TRUE when it exists.
    virtual BOOL Create(QWidget* pParent);
    BOOL IsCreated() const { return m_bCreated; }
    UINT GetTemplateId() const { return m_nIDTemplate; }

    // Lays the page's own controls out after the page was moved.
    virtual void AdjustLayout() {}
    // FALSE for a page whose contents are still to come: its tab stays disabled.
    virtual BOOL IsPageBuilt() const { return TRUE; }

protected:
    // The page itself was shown (bShow TRUE) or hidden; the hiding and showing of a window that
    // holds it (the main window going to the tray) does not count.
    virtual void OnShowWindow(BOOL bShow) { (void)bShow; }

    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    // With the key filter on (the pages of the views), Enter and Escape never reach the window
    // that holds the page.
    void SetKeyFilter(BOOL bOn) { m_bKeyFilter = bOn; }
    void keyPressEvent(QKeyEvent* e) override;

private:
    UINT m_nIDTemplate;
    BOOL m_bCreated = FALSE;
    BOOL m_bShown = FALSE;
    BOOL m_bKeyFilter = FALSE;
};
