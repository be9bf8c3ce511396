/*
 * Builds the fixed-size close prompt in code and carries the operator's choice into the shared
 * CSysSetting. DoModal loads the stored mode into the controls before the event loop starts, the
 * click handlers keep m_nQuitMode and both radio buttons in step, and OnOK alone writes the
 * settings back. Cancelling leaves CSysSetting untouched, although m_nQuitMode may already hold
 * the clicked value.
 */
#include "NotifyQuitDlg.h"
#include "CtrlId.h"
#include "SysSetting.h"
#include <vplat/msgbox.h>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

CNotifyQuitDlg::CNotifyQuitDlg(QWidget* parent)
    : QDialog(parent)
{
    setProperty("templateId", int(IDD));
    setWindowTitle(QStringLiteral("设置"));
    setFixedSize(300, 170);

    auto* group = new QGroupBox(QStringLiteral("关闭按钮执行的操作"), this);
    group->setGeometry(12, 10, 276, 78);
    // Both buttons are handled by hand: a stored mode other than 0 or 1 leaves both unchecked.
    m_pRadMinimize = new QRadioButton(QStringLiteral("最小化到托盘区"), group);
    m_pRadMinimize->setAutoExclusive(false);
    SetCtrlId(m_pRadMinimize, IDC_RAD_MINIMIZE);
    m_pRadMinimize->setGeometry(16, 22, 240, 22);
    m_pRadExit = new QRadioButton(QStringLiteral("直接退出程序"), group);
    m_pRadExit->setAutoExclusive(false);
    SetCtrlId(m_pRadExit, IDC_RAD_EXIT);
    m_pRadExit->setGeometry(16, 48, 240, 22);

    m_pChkNoPrompt = new QCheckBox(QStringLiteral("下次不再显示提示框，按照本次设置执行"), this);
    SetCtrlId(m_pChkNoPrompt, IDC_CHK_NO_PROMPT);
    m_pChkNoPrompt->setGeometry(14, 96, 280, 22);

    m_pBtnOK = new QPushButton(QStringLiteral("确定"), this);
    SetCtrlId(m_pBtnOK, IDC_BTN_OK);
    m_pBtnOK->setGeometry(120, 132, 80, 26);
    m_pBtnOK->setDefault(true);
    m_pBtnCancel = new QPushButton(QStringLiteral("取消"), this);
    SetCtrlId(m_pBtnCancel, IDC_BTN_CANCEL);
    m_pBtnCancel->setGeometry(208, 132, 80, 26);
    // Keeps Enter on the OK button; an auto-default button takes over as default once it has the
    // focus.
    m_pBtnCancel->setAutoDefault(false);

    connect(m_pRadMinimize, &QRadioButton::clicked, this, &CNotifyQuitDlg::OnBnClickedMinimize);
    connect(m_pRadExit, &QRadioButton::clicked, this, &CNotifyQuitDlg::OnBnClickedExit);
    connect(m_pBtnOK, &QPushButton::clicked, this, &CNotifyQuitDlg::OnOK);
    connect(m_pBtnCancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
}

CNotifyQuitDlg::~CNotifyQuitDlg() = default;

int CNotifyQuitDlg::DoModal()
{
    OnInitDialog();
    const int r = exec();
    // Escape ends exec with 0 (Rejected), which is folded into IDCANCEL here.
    return r == IDOK ? IDOK : IDCANCEL;
}

void CNotifyQuitDlg::OnInitDialog()
{
    // Without a settings instance the member keeps its value, initially 1, so minimising is
    // preselected.
    if (CSysSetting* pSetting = CSysSetting::GetInstance())
        m_nQuitMode = pSetting->m_nQuitMode;
    m_pRadMinimize->setChecked(m_nQuitMode == 1);
    m_pRadExit->setChecked(m_nQuitMode == 0);
    m_pChkNoPrompt->setChecked(m_bNoPrompt != 0);
}

void CNotifyQuitDlg::OnBnClickedMinimize()
{
    m_nQuitMode = 1;
    // With auto-exclusion off, clicking the checked button would uncheck it, so both states are
    // set again here.
    m_pRadMinimize->setChecked(true);
    m_pRadExit->setChecked(false);
}

void CNotifyQuitDlg::OnBnClickedExit()
{
    m_nQuitMode = 0;
    m_pRadExit->setChecked(true);
    m_pRadMinimize->setChecked(false);
}

void CNotifyQuitDlg::OnOK()
{
    m_bNoPrompt = m_pChkNoPrompt->isChecked() ? 1 : 0;
    if (CSysSetting* pSetting = CSysSetting::GetInstance()) {
        pSetting->m_nQuitMode = m_nQuitMode;
        // The flags are opposites: a ticked box gives m_bNoPrompt 1 and m_bNotifyQuit 0.
        pSetting->m_bNotifyQuit = m_bNoPrompt ? 0 : 1;
    }
    done(IDOK);
}
