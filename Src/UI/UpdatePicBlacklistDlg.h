// Finds persons registered in the blacklist of face analysis servers on chosen monitoring points
// (conditions of the blacklist condition strip) and edits one of them with a capture's scene picture
// at hand. The search runs on a worker into the result cache; the rows of a page are made on the UI
// thread once it ends, and page by page afterwards.
#pragma once
#include "ColorTitleDlg.h"
#include "PageCtrlDlg.h"
#include "SQLiteCache.h"
#include <telvane.h>
#include <vplat/sync.h>
#include <vplat/thread.h>
#include <QByteArray>
#include <QString>
#include <atomic>
#include <list>
#include <memory>

class CBusyBar;
class CListCtrlEx;
class CQueryBlistParamDlg;
class CxStatic;
class QComboBox;
class QLineEdit;
class QPushButton;

class CUpdatePicBlacklistDlg : public CColorTitleDlg, public CPageNotify {
    Q_OBJECT
public:
    enum {
        IDD = 377,
        IDC_CHANNELS = 1126,
        IDC_BTN_CHOOSE = 1325,
        IDC_COND_AREA = 1390,
        IDC_BTN_QUERY = 1163,
        IDC_BTN_UPDATE = 1328,
        IDC_LIST = 1264,
        IDC_BUSY = 1383,
        IDC_RECORD_COUNT = 1186,
        IDC_PAGE_SIZE_LABEL = 1187,
        IDC_PAGE_SIZE = 1078,
        IDC_PAGE_AREA = 1177,
    };

    explicit CUpdatePicBlacklistDlg(QWidget* parent = nullptr);
    ~CUpdatePicBlacklistDlg() override;

    // Set by the opener before DoModal: the capture's scene picture (copied) and its monitoring point.
    void SetPicture(const BYTE* pData, DWORD nLen);
    void SetSelChannel(const QString& strDevID, int nChanIndex);
    const std::list<int>& GetSelChannels() const { return m_ChanIDs; }

    void OnBnClickedBtnChoose();
    // Button 1163: starts the search (right 0x020 first).
    void OnBnClickedBtnQuery();
    // Button 1328 and a double click on a row: the person editor on the selected person.
    void UpdateSelBlacklist();
    void OnPageChanged(int nPage) override;
    void UpdatePageInfo();
    void UpdateQueryResult();
    void ShowSelChannels();
    // The worker's body (run by UpdatePicBlacklistProcThread with the dialog as its parameter).
    void DoProcessBlacklistQuery();
    bool IsQueryRunning() const;
    // Waits up to ms for the worker to end (its end is shown later, on the UI thread).
    BOOL WaitWorker(DWORD ms);
    // The end of the last search has been shown (rows, pages, buttons).
    bool IsEndShown() const { return m_hEndShown.IsSet(); }

    const CBlacklistItem* ItemAt(int nRow) const;

    QLineEdit* m_pChannels = nullptr;
    QPushButton* m_pBtnChoose = nullptr;
    CQueryBlistParamDlg* m_pCondDlg = nullptr;
    QPushButton* m_pBtnQuery = nullptr;
    QPushButton* m_pBtnUpdate = nullptr;
    CListCtrlEx* m_pList = nullptr;
    CBusyBar* m_pBusy = nullptr;
    CxStatic* m_pRecordCount = nullptr;
    QComboBox* m_pPageSize = nullptr;
    CPageCtrlDlg* m_pPager = nullptr;

    std::atomic<int> m_nTotal{0};
    CAlarmQueryCond m_PageCond;

protected:
    BOOL OnInitDialog() override;
    void OnSize() override;
    void closeEvent(QCloseEvent* e) override;

public:
    // Esc, the close box and WM_CLOSE: asks first while a search runs, then closes at its end.
    void reject() override;

private:
    void SetRunning(bool bRunning);
    void OnQueryEnd();
    void StopQueryThread();
    void FindChanBlacklist(LONG lLoginID, const QString& strDevID, int nChanIndex, const QString& strPoint);
    void InsertBlacklistItem(CBlacklistItem* pItem);
    void RefreshBlacklistItem(int nRow, const CBlacklistItem& item);
    void ClearRows();
    void AskClose();

    std::list<int> m_ChanIDs;
    ZOLT_BLIST_FIND_COND m_Cond{};
    QByteArray m_Picture;
    std::unique_ptr<CWorkerThread> m_pThread;
    CEvent m_hStopEvent{true, false};
    CEvent m_hEndShown{true, true};
    bool m_bClosing = false;
};
