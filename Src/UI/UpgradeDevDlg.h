// Firmware upgrade of one logged-in device: sends the chosen file through the device library,
// polls the upgrade's state and progress, and offers a reboot once it succeeded.
#pragma once
#include "ColorTitleDlg.h"
#include <QTimer>

class QLineEdit;
class QPushButton;
class QToolButton;
class CxStatic;

class CUpgradeDevDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 297 };
    enum { IDC_EDT_FILE = 1126, IDC_BTN_UPGRADE = 1054, IDC_STC_STATE = 1269, IDC_BTN_REBOOT = 1270 };
    static constexpr UINT TIMER_UPGRADE = 2000;
    static constexpr int kPollMs = 200;
    // Largest firmware file the device library sends.
    static constexpr qint64 kMaxFirmwareBytes = (32LL << 20) - 4;

    explicit CUpgradeDevDlg(QWidget* parent = nullptr);
    ~CUpgradeDevDlg() override;

    void OnEnChangeFile();
    void OnBnClickedBtnUpgrade();
    void OnBnClickedBtnReBootDev();
    void OnTimer(UINT nIDEvent);
    void OnBrowse();
    BOOL IsPolling() const { return m_timer.isActive(); }
    QString StateText() const;

    // A file the device library can send: a regular, readable, non-empty file of at most maxBytes.
    // Empty when fine, else the reason.
    static QString CheckInputFile(const QString& path, qint64 maxBytes);

    LONG m_lLoginID = -1;
    LONG m_lUpgradeHandle = -1;
    QLineEdit* m_edtFile = nullptr;
    QToolButton* m_btnBrowse = nullptr;
    CxStatic* m_stcState = nullptr;
    QPushButton* m_btnUpgrade = nullptr;
    QPushButton* m_btnReboot = nullptr;

protected:
    BOOL OnInitDialog() override;
    void done(int r) override;

private:
    QTimer m_timer;
};
