// Base of the main window's page views: a child page with its template id that takes numbered
// window messages.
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

private:
    UINT m_nIDTemplate;
    BOOL m_bCreated = FALSE;
};
