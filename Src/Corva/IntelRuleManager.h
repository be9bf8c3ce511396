// Rule files of a face analysis device (type 177): the analytics control block and, per channel,
// the stream source, draw mode, face capture rules, mask regions and the two face thresholds,
// copied from the device into an XML file (export) and from a file back into a device (import).
// Runs on the rule file dialog's worker thread; every step is reported through the callback.
#pragma once
#include <vplat/wintypes.h>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

class TiXmlDocument;
class TiXmlElement;

// mode (1 import, 2 export), percent, status (1 information, 0 failure), text, user data.
using IntelRuleProgressCallBack = void (*)(int nMode, int nPercent, int nStatus, QString strText, void* pUser);

class CIntelRuleManager {
public:
    enum { MODE_IDLE = 0, MODE_IMPORT = 1, MODE_EXPORT = 2 };
    static constexpr int FACE_SERVER_TYPE = 177;
    // Block sizes and the parts of a channel block.
    static constexpr int CTRL_CFG_SIZE = 148;
    static constexpr int CHAN_BLOCK_SIZE = 1972;
    static constexpr int DRAW_MODE_OFFSET = 0, DRAW_MODE_SIZE = 12;
    static constexpr int STREAM_OFFSET = 12, STREAM_SIZE = 492;
    static constexpr int FACE_SNAP_OFFSET = 504, FACE_SNAP_SIZE = 1108;
    static constexpr int MASK_OFFSET = 1612, MASK_SIZE = 360;
    static constexpr int POLYGON_MAX_POINTS = 10;
    // A rule file is refused before parsing beyond these bounds.
    static constexpr qint64 kMaxFileBytes = 8 << 20;
    static constexpr int kMaxXmlDepth = 16;
    // Key 101 retries while the device's analysis library starts.
    static constexpr int kKeyRetries = 19;
    static constexpr int kKeyRetryWaitMs = 1000;

    CIntelRuleManager();
    virtual ~CIntelRuleManager();
    CIntelRuleManager(const CIntelRuleManager&) = delete;
    CIntelRuleManager& operator=(const CIntelRuleManager&) = delete;

    void SetDevID(const QString& strDevID) { m_strDevID = strDevID; }
    QString GetDevID() const { return m_strDevID; }
    void SetCallBack(IntelRuleProgressCallBack pfn, void* pUser)
    {
        m_pfnProgress = pfn;
        m_pUserData = pUser;
    }
    // Clears callback, device, file, mode and progress, and drops the document.
    void Reset();

    BOOL ImportIntelRule(const QString& strPath);
    BOOL ExportIntelRule(const QString& strPath);
    QString GetDefaultFileName() const;

    BOOL LoadDevCfgFromXml();
    BOOL SaveDevCfgToXml();
    BOOL GetDeviceCtrlCfg(std::uint8_t* pCtrl);
    BOOL SaveDeviceCtrlCfg(const std::uint8_t* pCtrl);
    BOOL GetChanCfgByIndex(int nChannel, std::uint8_t* pBlock);
    BOOL SaveChanCfgByIndex(int nChannel, const std::uint8_t* pBlock);
    BOOL LoadChanCfgFromXml(int nChannel, std::uint8_t* pBlock);
    BOOL SaveChanCfgToXml(int nChannel, const std::uint8_t* pBlock);

    void NotifyProgress(int nStatus, const QString& strText, int nChannel);
    void UpdateProgress(int nChannel);
    int GetProgress() const { return m_nProgress; }
    int GetMode() const { return m_nMode; }

    // Asks a running operation to end early (the waits for the analysis library stop).
    void RequestStop() { m_bStop.store(true); }
    // Wait between key 101 retries (tests shorten it).
    int m_nKeyRetryWaitMs = kKeyRetryWaitMs;

    // Channels written and read by the last operation (for its closing line).
    int m_nChannels = 0;
    int m_nChannelsDone = 0;

    // The file side, as static helpers over TinyXML elements and block bytes. A writer returns
    // FALSE only without a parent; a reader TRUE when it accepted its element.
    static BOOL WriteCtrlCfg(TiXmlElement* pParent, const std::uint8_t* pCtrl);
    BOOL ReadCtrlCfg(TiXmlElement* pParent, std::uint8_t* pCtrl);
    static BOOL WriteChannel(TiXmlElement* pRoot, int nChannel, const std::uint8_t* pBlock, int nFaceScore,
                             int nFaceSimilarity);
    // Reads one Channel element into a zeroed block. Returns 0 on success, else the number of the
    // first group that failed: 1 not found, 2 draw mode, 3 mask regions, 4 face capture,
    // 5 key parameters, 6 stream password that cannot be opened.
    static int ReadChannel(TiXmlElement* pRoot, int nChannel, std::uint8_t* pBlock, int& nFaceScore,
                           int& nFaceSimilarity);
    // Parses a rule file's bytes (bounded, no document type declaration). Null when refused.
    static std::unique_ptr<TiXmlDocument> ParseRuleFile(const QByteArray& bytes);
    // Prints a document with CR LF line ends.
    static QByteArray PrintRuleFile(const TiXmlDocument& doc);

private:
    BOOL LoginIfNeeded();
    void Report(int nStatus, const QString& text, int nChannel, int nLevel, const char* method, int line);
    // Waits the retry time unless a stop was asked; FALSE when stopped.
    BOOL WaitRetry();

    QString m_strDevID;
    std::unique_ptr<TiXmlDocument> m_pXmlDoc;
    IntelRuleProgressCallBack m_pfnProgress = nullptr;
    void* m_pUserData = nullptr;
    int m_nMode = MODE_IDLE;
    int m_nProgress = 0;
    QString m_strFilePath;
    int m_nFaceScore = 0;
    int m_nFaceSimilarity = 0;
    std::atomic<bool> m_bStop{false};
};
