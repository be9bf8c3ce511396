// The pager under a result list: first, previous, next and last page, the page text
// "第%d/%d页", a list of page numbers and a jump button. It counts pages only; its owner reads
// and shows the page it is told.
#pragma once
#include <vplat/wintypes.h>
#include <QWidget>

class CButtonST;
class CxStatic;
class QComboBox;

class CPageNotify {
public:
    virtual ~CPageNotify() = default;
    // The page to show, 1-based.
    virtual void OnPageChanged(int nPage) { (void)nPage; }
};

class CPageCtrlDlg : public QWidget {
    Q_OBJECT
public:
    enum {
        IDD = 174,
        IDC_BTN_FIRST = 1178,
        IDC_BTN_PREV = 1179,
        IDC_BTN_NEXT = 1180,
        IDC_BTN_LAST = 1181,
        IDC_PAGE_TEXT = 1182,
        IDC_BACKGROUND = 1183,
        IDC_BTN_JUMP = 1188,
        IDC_PAGE_COMBO = 1078,
    };

    explicit CPageCtrlDlg(QWidget* parent = nullptr);
    ~CPageCtrlDlg() override;

    // Fills the page list with 1 .. page count and selects the first.
    void ResetPageList();
    // Shows "第%d/%d页" with the current page and the page count.
    void UpdatePageText();
    void AdjustLayout();

    CPageNotify* m_pNotify = nullptr;
    int m_nPageCount = 0;
    int m_nCurPage = 0;

    CButtonST* m_BtnFirst = nullptr;
    CButtonST* m_BtnPrev = nullptr;
    CButtonST* m_BtnNext = nullptr;
    CButtonST* m_BtnLast = nullptr;
    CButtonST* m_BtnJump = nullptr;
    CxStatic* m_PageText = nullptr;
    CxStatic* m_Background = nullptr;
    QComboBox* m_PageCombo = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnFirst();
    void OnPrev();
    void OnNext();
    void OnLast();
    void OnJump();
    void OnComboChanged(int index);
    // Tells the owner and shows the new page text.
    void PageChanged();
    static void FocusMainWindow();
};
