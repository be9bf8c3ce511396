// The close prompt: minimise to the tray or exit, once or for good.
#pragma once
#include <vplat/wintypes.h>
#include <QDialog>

class QCheckBox;
class QRadioButton;
class QPushButton;

class CNotifyQuitDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 350 };
    enum {
        IDC_CHK_NO_PROMPT = 1352,
        IDC_RAD_MINIMIZE = 1354,
        IDC_RAD_EXIT = 1355,
        IDC_BTN_OK = 1,
        IDC_BTN_CANCEL = 2,
    };

    explicit CNotifyQuitDlg(QWidget* parent = nullptr);
    ~CNotifyQuitDlg() override;

    // Shows the prompt modally; IDOK or IDCANCEL.
    int DoModal();

    void OnBnClickedMinimize();
    void OnBnClickedExit();
    void OnOK();

    BOOL m_bNoPrompt = 0;
    int m_nQuitMode = 1;   // 1 minimise to the tray, 0 exit

private:
    void OnInitDialog();

    QCheckBox* m_pChkNoPrompt = nullptr;
    QRadioButton* m_pRadMinimize = nullptr;
    QRadioButton* m_pRadExit = nullptr;
    QPushButton* m_pBtnOK = nullptr;
    QPushButton* m_pBtnCancel = nullptr;
};
