// Runs one import or export of a monitoring point's blacklist between the face analysis server and
// a blacklist exchange file on a worker thread, with a progress bar and one detail line per step;
// it does not close while the work runs.
#pragma once
#include "ColorTitleDlg.h"
#include <telvane.h>
#include <QString>
#include <memory>

class QTableWidget;
class QProgressBar;
class QPushButton;
struct CBlacklistIORun;

class CBlacklistIODlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 359, IDC_PROGRESS = 1324, IDC_DETAILS = 1323, IDC_SHOW_DETAILS = 1325 };
    static constexpr int kMaxRows = 10000;
    static constexpr DWORD kStopWaitMs = 5000;

    explicit CBlacklistIODlg(QWidget* parent = nullptr);
    ~CBlacklistIODlg() override;

    // Mode 1 import, 2 export; an export's condition (null: none).
    void SetParam(int nMode, const QString& strDevID, int nChannel, const ZOLT_BLIST_FIND_COND* pCond = nullptr);
    // The file the dialog asks for (tests set it; empty: a file dialog asks, Cancel ends the dialog).
    QString m_strFilePath;

    // The worker has ended (or never started).
    bool IsWorkDone() const;
    // Adds a detail line and moves the bar (UI thread).
    void AddDetail(int nPercent, BOOL bOk, const QString& text);

    QProgressBar* m_pProgress = nullptr;
    QTableWidget* m_pDetails = nullptr;   // columns "编号" and "内容", newest row first
    QPushButton* m_btnDetails = nullptr;
    int m_nRows = 0;
    int m_nMode = 0;

protected:
    BOOL OnInitDialog() override;
    void closeEvent(QCloseEvent* e) override;

private:
    void StopWorker();
    std::shared_ptr<CBlacklistIORun> m_pRun;
    QString m_strDevID;
    int m_nChannel = 0;
    ZOLT_BLIST_FIND_COND m_FindCond{};
    bool m_bHasCond = false;
};
