// Base of the main window: the skinned dialog with all three title buttons, resizing from the
// window's edges and corners and a minimum size of 1000 x 650.
#pragma once
#include "ColorTitleDlg.h"

class CMainBaseDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    explicit CMainBaseDlg(UINT nIDTemplate, QWidget* parent = nullptr);
    ~CMainBaseDlg() override;

    int OnNcHitTest(QPoint screenPt) override;
    // Edge or corner being dragged (hit code), 0 when none.
    int GetSizingHit() const { return m_nSizingHit; }

protected:
    BOOL OnInitDialog() override;
    void OnSize() override;
    void OnNcLButtonDown(int hitCode, QPoint screenPt) override;
    void OnSetCursor(int hitCode);

    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int m_nSizingHit = 0;
    QRect m_rcSizeStart;
};
