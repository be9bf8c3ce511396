// Runs one rule file import or export of a face analysis device on a worker thread, with a
// progress bar and one line per step; it refuses to close while the work runs.
#pragma once
#include "ColorTitleDlg.h"
#include <QString>
#include <memory>

class QProgressBar;
class QPushButton;
class QTableWidget;
struct CIntelRuleRun;

class CIntelRuleDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum { IDD = 325, IDC_LIST_PROGRESS = 1323, IDC_PROGRESS = 1324, IDC_BTN_SHOW_DETAIL = 1325 };
    enum { MODE_IMPORT = 1, MODE_EXPORT = 2 };
    static constexpr unsigned kStopWaitMs = 5000;
    static constexpr int kMaxRows = 10000;

    explicit CIntelRuleDlg(QWidget* parent = nullptr);
    ~CIntelRuleDlg() override;

    void SetIntelRuleParam(int nMode, const QString& strDevID);
    BOOL SelectRuleFile();
    BOOL StartIntelRuleThread();
    BOOL StopIntelRuleThread();
    // A progress line (UI thread): row number, icon by status, text; the bar takes the percent.
    void AddProgressItem(int nPercent, int nStatus, const QString& strText);
    void OnBnClickedShowDetail();
    // The worker has ended (or never started).
    bool IsWorkDone() const;
    // Escape and the close button: refused while the work runs below 100 %.
    void reject() override;
    // Wait between the analysis library's key retries for the next run (tests shorten it).
    int m_nKeyRetryWaitMs = -1;

    QString m_strDevID;
    int m_nMode = 0;
    QString m_strFilePath;
    QTableWidget* m_listProgress = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_btnShowDetail = nullptr;

protected:
    BOOL OnInitDialog() override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

private:
    void InitCtrls();
    // Shows why the dialog stays open while the work runs below 100 %.
    bool RefuseClose();
    std::shared_ptr<CIntelRuleRun> m_pRun;
};
