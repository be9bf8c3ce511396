// Page 1 of the channel window: where an analyser fetches the video of the channel (the stream
// device, directly or through a stream-media server). It edits the channel model's live 492-byte
// stream-source record in place; a successful write copies it to the model's backup, Resume copies
// the backup back. A connection test logs in to the stream device on a worker thread.
#pragma once
#include "ChanPages.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <thread>

class QCheckBox;
class QLineEdit;
class CIChanRuleCfgDlg;

constexpr unsigned WM_STREAM_TEST_RESULT = 2227;

// Offsets of the stream-source record.
namespace streamsrc {
constexpr int kSize = 492;
constexpr int kServerUse = 4, kServerIp = 8, kServerPort = 152, kServerProto = 154;
constexpr int kDevIp = 224, kDevPort = 368, kDevChan = 370, kDevProto = 371, kStreamKind = 372;
constexpr int kUser = 444, kPassword = 476;
QString Text(const std::uint8_t* cfg, int offset, int width);
void SetText(std::uint8_t* cfg, int offset, int width, const QString& text);
std::uint16_t Word(const std::uint8_t* cfg, int offset);
void SetWord(std::uint8_t* cfg, int offset, std::uint16_t v);
} // namespace streamsrc

class CIChanStreamCfg : public CChanPage {
    Q_OBJECT
public:
    CIChanStreamCfg();
    ~CIChanStreamCfg() override;
    BOOL CreateStreamWnd(const CCreateWndInfo* info);
    void LayoutStreamCtrls();
    void InitStreamCfg(std::int32_t login, int channel, const CDeviceInfo* dev, std::uint8_t* streamSrcCfg);
    BOOL SaveStreamCfg(std::int32_t login, int channel, CIChanRuleCfgDlg* rulePage);
    BOOL ResumeStreamCfg(std::int32_t login, int channel, int, CIChanRuleCfgDlg* rulePage);

    void OnBnClickedStreamTest();
    bool IsTesting() const { return m_test.joinable(); }
    // Stops a running test: it posts nothing more; returns when the thread has ended.
    void CancelTest();

    std::uint8_t* m_pStreamSrcCfg = nullptr;

signals:
    // A test result as shown in the tips window (kind 0 failed, 2 succeeded).
    void StreamTestResult(int kind, const QString& text);

private:
    void GetStreamCfgFromCtrls();
    bool CheckStreamCfg();
    void ApplyStreamDefaults();
    void OnSubStream();
    void OnRecordFile();
    void OnStreamServer();
    void OnPortChanged(QLineEdit* edit, int offset);
    void OnChannelChanged();
    void OnUserChanged();
    void OnTestDone(int kind, const QString& text, bool last);

    QLineEdit* m_pAddress = nullptr;
    QLineEdit* m_pUser = nullptr;
    QLineEdit* m_pPassword = nullptr;
    QLineEdit* m_pPort = nullptr;
    QLineEdit* m_pChannel = nullptr;
    QLineEdit* m_pServerIp = nullptr;
    QLineEdit* m_pServerPort = nullptr;
    QLineEdit* m_pRecordFile = nullptr;
    QCheckBox* m_pSubStream = nullptr;
    QCheckBox* m_pServer = nullptr;
    QCheckBox* m_pRecord = nullptr;
    bool m_bFilling = false;
    std::thread m_test;
    std::atomic<bool> m_bCancel{false};
};
