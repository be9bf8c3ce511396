// Page 1 of the channel window: where an analyser fetches the video of the channel (the stream
// device, directly or through a stream-media server). It edits the channel model's live 492-byte
// stream-source record in place; a successful write copies it to the model's backup, Resume copies
// the backup back. A connection test logs in to the stream device on a worker thread.
#pragma once
#include "ChanPages.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <thread>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class CIChanRuleCfgDlg;

constexpr unsigned WM_STREAM_TEST_RESULT = 2227;

// Offsets of the stream-source record.
namespace streamsrc {
constexpr int kSize = 492;
constexpr int kServerUse = 4, kServerIp = 8, kServerPort = 152, kServerProto = 154;
constexpr int kDevIp = 224, kDevPort = 368, kDevChan = 370, kDevProto = 371, kStreamKind = 372;
constexpr int kUser = 444, kPassword = 476;
constexpr int kSrcKind = 374, kDispOutput = 375, kSubScreen = 376;
constexpr int kDevBlock = 224, kDevBlockSize = 268; // the stream-device part of the record
QString Text(const std::uint8_t* cfg, int offset, int width);
void SetText(std::uint8_t* cfg, int offset, int width, const QString& text);
std::uint16_t Word(const std::uint8_t* cfg, int offset);
void SetWord(std::uint8_t* cfg, int offset, std::uint16_t v);
} // namespace streamsrc

// Lookups of the known stream sources, filled when the page is bound for an analysis server with a
// stream-source table; the live views read them to find a decoder source.
extern std::map<QString, int> g_mapSrcIndex; // address -> first row of that address
extern std::map<QString, int> g_mapSrcKind;  // "address_port" -> 1 decoder, 2 encoder
// The front-end source of the decoder channel behind the chosen output and sub-screen (laid out
// like bytes 224..491 of the stream-source record).
extern std::uint8_t g_struDecChanSrc[streamsrc::kDevBlockSize];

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

    // Stream-source table handlers (analysis servers).
    void OnCbnSelchangeStreamSource();
    void OnCbnSelchangeChannel();
    void OnCbnSelchangeSubScreen();
    // Whether the page shows the stream-source table (type 124 with known sources).
    bool IsTableLayout() const;
    bool IsDisplayMode() const;
    // The decoder row and channel chosen with the sub-screen (-1 none).
    int DecoderRow() const { return m_nDecRow; }
    int DecoderChannel() const { return m_nDecChan; }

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
    // The chosen table row, -1 none.
    int ChosenRow() const;
    void PlaceAt(int id, int placeholder, int dy = 0);
    // The encode-joint check before a save of an analysis server: false when the operator cancels.
    // `unreachable` is set when the stream device could not be logged in to.
    bool CheckEncodeJoint(CIChanRuleCfgDlg* rulePage, bool& unreachable);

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
    QComboBox* m_pSource = nullptr;    // 1765
    QComboBox* m_pChanList = nullptr;  // 1562
    QComboBox* m_pSubScreen = nullptr; // 1775
    QPushButton* m_pTest = nullptr;
    std::uint8_t m_dispCfg[128]{};     // display configuration of the chosen decoder output
    int m_nDecRow = -1;
    int m_nDecChan = -1;
    bool m_bFilling = false;
    std::thread m_test;
    std::atomic<bool> m_bCancel{false};
};
