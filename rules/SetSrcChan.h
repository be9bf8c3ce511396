// The stream device chooser: a small popup in which the operator sets where an analysis channel
// fetches its video (stream device, optionally through a stream-media server). It edits a private
// copy of the stream-source record its opener lends it, tests the login to the stream device on a
// worker thread, and on OK hands the copy back only when something changed.
#pragma once
#include "IntelCustomDlg.h"

#include <QColor>
#include <QString>
#include <atomic>
#include <cstdint>
#include <thread>

class QCheckBox;
class QComboBox;
class QLineEdit;
class CTips;
class CXPButton;

constexpr unsigned WM_SRC_TEST_RESULT = 2228;

class CSetSrcChan : public CIntelCustomDlg {
    Q_OBJECT
public:
    enum { IDD = 1093, IDC_TEST = 1414, IDC_SERVER = 1407, IDC_SERVER_PORT = 1354 };
    explicit CSetSrcChan(QWidget* parent = nullptr);
    ~CSetSrcChan() override;
    int DoModal();

    // Set by the opener before the dialog starts.
    std::uint8_t* m_pStreamSrcCfg = nullptr;
    QColor m_crBk = QColor(0xCC, 0xCC, 0xCC);
    QColor m_crBk2 = QColor(0xE4, 0xE4, 0xE4);
    // Read by the opener afterwards: 1 when the lent record was replaced.
    std::uint8_t m_byChanged = 0;

    void OnOK();
    void OnBnClickedTest();
    void OnBnClickedServer();
    bool IsTesting() const { return m_test.joinable(); }
    CTips* Tips() const { return m_pTips; }
    // The default password of a new source (the library's setting).
    static QString DefaultPassword();

signals:
    // A test result as added to the tips window (0 failed, 2 succeeded).
    void SrcTestResult(int kind, const QString& text);

protected:
    bool OnInitDialog() override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool QuickChecks();
    bool FullChecks();
    // The address control's value as "%u.%u.%u.%u"; empty for a blank control.
    static QString AddressText(const QLineEdit* edit);
    void ShowServerCtrls(bool show);
    void OnServerPortChanged();
    void OnTestDone(int kind, const QString& text);
    void CancelTest();

    std::uint8_t m_copy[492]{};
    QLineEdit* m_pAddress = nullptr;
    QLineEdit* m_pUser = nullptr;
    QLineEdit* m_pPassword = nullptr;
    QLineEdit* m_pPort = nullptr;
    QLineEdit* m_pChannel = nullptr;
    QComboBox* m_pDevProto = nullptr;
    QCheckBox* m_pSubStream = nullptr;
    QCheckBox* m_pServer = nullptr;
    QLineEdit* m_pServerIp = nullptr;
    QLineEdit* m_pServerPort = nullptr;
    QComboBox* m_pServerProto = nullptr;
    CTips* m_pTips = nullptr;
    bool m_bFilling = false;
    std::thread m_test;
    std::atomic<bool> m_bCancel{false};
};
