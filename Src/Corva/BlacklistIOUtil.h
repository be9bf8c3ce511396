// Moves the blacklist of one channel of a face analysis server to and from a blacklist exchange file
// (a SQLite file with the tables BlacklistInfo and BlacklistPic). One object serves one run on a
// worker thread and reports each step through a callback with a percentage and a text.
#pragma once
#include <telvane.h>
#include <vplat/wintypes.h>
#include <QString>
#include <memory>

struct sqlite3;

// Mode (1 import, 2 export), percentage 0-100, ok flag (1 information, 0 failure), text, user data.
using BlacklistIOCallBack = void (*)(int nMode, int nPercent, BOOL bOk, const QString& strText, void* pUserData);

class CBlacklistIOUtil {
public:
    static constexpr int kPicBufferSize = 6400;
    static constexpr int kModelBufferSize = 2000;

    CBlacklistIOUtil();
    ~CBlacklistIOUtil();
    CBlacklistIOUtil(const CBlacklistIOUtil&) = delete;
    CBlacklistIOUtil& operator=(const CBlacklistIOUtil&) = delete;

    BOOL ExportBlacklist(int nChannel, const QString& strDevID, const QString& strFilePath);
    BOOL ImportBlacklist(const QString& strDevID, int nChannel, const QString& strFilePath);

    ZOLT_BLIST_FIND_COND m_FindCond{};
    BlacklistIOCallBack m_pfnCallBack = nullptr;
    void* m_pUserData = nullptr;

    int m_nTotal = 0;
    double m_dStep = 0.0;
    int m_nProcessed = 0;
    int m_nPercent = 0;
    int m_nMode = 0;
    int m_nSucceeded = 0;

    BOOL CreateBlacklistFile();
    BOOL OpenBlacklistFile();
    BOOL CreateTable();
    int GetExportBlacklistCount(int nChannel, LONG lLoginID);
    int GetImportBlacklistCount();
    BOOL GetRegisterPicture(LONG lLoginID, DWORD dwRegisterID);
    BOOL InsertBlacklist(const ZOLT_BLIST_RECORD& rec);
    BOOL InsertBlacklistPic(long long nBlacklistID);
    BOOL GetBlacklistPic(long long nBlacklistID);
    BOOL RegisterBlacklist(LONG lLoginID, int nChannel);
    BOOL InitPicBuffer();
    void NotifyState(BOOL bOk, const QString& strText);
    void UpdateProgress();

private:
    void LogDbError(const char* op);
    void CloseFile();

    struct Buffers;
    std::unique_ptr<Buffers> m_pPicBlock;
    sqlite3* m_FileDB = nullptr;
    QString m_strFilePath;
};
