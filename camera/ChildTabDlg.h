// Base of the five tab pages of the camera settings window: a page made from its template as a
// child of the tab control, on the warm light grey of the window.
#pragma once
#include <vplat/wintypes.h>
#include <QColor>
#include <QWidget>

class CChildTabDlg : public QWidget {
    Q_OBJECT
public:
    explicit CChildTabDlg(UINT nIDTemplate);
    ~CChildTabDlg() override;

    UINT GetTemplateId() const { return m_nIDTemplate; }
    // Makes the page window as a child of parent and runs its start-up. FALSE when it cannot be made.
    virtual BOOL Create(UINT nIDTemplate, QWidget* parent);
    // The page window exists (Create succeeded).
    bool IsCreated() const { return m_bCreated; }
    // Runs when the settings window goes away, for a created page only.
    virtual void OnDestroy() {}
    // Copies the page's controls into the edit copies of the camera records.
    virtual void SaveParam() = 0;

    static QColor PageColor() { return QColor(244, 243, 238); }

protected:
    virtual BOOL OnInitDialog() { return TRUE; }

private:
    UINT m_nIDTemplate;
    bool m_bCreated = false;
};
