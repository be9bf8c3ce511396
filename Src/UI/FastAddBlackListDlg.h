// Registers many persons on the blacklist of the face analysis server serving one monitoring point.
// The operator builds a list of entries (typed in with the entry editor, or read from an .xls
// spreadsheet), then starts the registration: a worker sends one fast registration per entry with
// the entry's data and its picture file and reports each result, which the dialog writes into the
// list with the progress.
#pragma once
#include "BlacklistInfo.h"
#include "ColorTitleDlg.h"
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class CBlacklistInfoDlg;
class CListCtrlEx;
class CxStatic;
class QPushButton;
class QTimer;
struct CFastAddRun;
struct CSheetImport;

// The animated picture beside the progress: turns while the registration runs, a tick when done.
class CPictureEx : public QWidget {
public:
    explicit CPictureEx(QWidget* parent = nullptr);
    void PlayBusy();
    void ShowDone();
    bool IsBusy() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QTimer* m_pTimer = nullptr;
    int m_nAngle = 0;
    bool m_bDone = false;
};

class CFastAddBlackListDlg : public CColorTitleDlg {
    Q_OBJECT
public:
    enum {
        IDD = 287,
        IDC_LIST = 1264,
        IDC_PROGRESS_TEXT = 1384,
        IDC_ANIMATION = 1383,
        IDC_ADD = 1325,
        IDC_EDIT = 1266,
        IDC_DELETE = 1328,
        IDC_CLEAR = 1382,
        IDC_IMPORT = 1380,
        IDC_START = 1305,
    };
    enum { COL_CERT_NUMBER = 7, COL_RESULT = 12, COLUMNS = 13 };
    enum { IMAGE_OK = 0, IMAGE_FAILED = 1, IMAGE_BUSY = 2 };
    static constexpr unsigned kStopWaitMs = 5000;

    explicit CFastAddBlackListDlg(QWidget* parent = nullptr);
    ~CFastAddBlackListDlg() override;

    // Set by the opener; the changed flag is read back (TRUE once any entry was registered).
    int m_nUnitID = -1;
    BOOL m_bChanged = FALSE;

    void OnCommand(unsigned nID);
    void OnAdd();
    void OnEdit();
    void OnDelete();
    void OnClear();
    // The spreadsheet (empty: a file dialog asks). The workbook is read on a thread of its own
    // under the wait cursor, with the buttons disabled; its rows are appended when the read ends.
    void OnImport(const QString& path = QString());
    // A spreadsheet is being read.
    bool IsImporting() const { return m_pImport != nullptr; }
    void OnStart();

    void AppendEntry(const CBlacklistInfo& entry);
    const CBlacklistInfo* EntryAt(int row) const;
    // The tooltip of a cell of the list (at most 255 characters).
    QString ToolTipText(int row, int col) const;
    // A worker exists and has not finished its rows.
    bool IsRunning() const;

    // Runs the entry editor modally (tests replace it); returns IDOK or IDCANCEL.
    std::function<int(CBlacklistInfoDlg&)> m_fnRunInfoDlg;

    CListCtrlEx* m_List = nullptr;
    CxStatic* m_lblProgress = nullptr;
    CPictureEx* m_pAnimation = nullptr;
    QPushButton* m_btnAdd = nullptr;
    QPushButton* m_btnEdit = nullptr;
    QPushButton* m_btnDelete = nullptr;
    QPushButton* m_btnClear = nullptr;
    QPushButton* m_btnImport = nullptr;
    QPushButton* m_btnStart = nullptr;
    int m_nProcessed = 0;
    int m_nRegistered = 0;
    int m_nTotal = 0;
    double m_dPercentPerEntry = 0.0;

    // Reports of the worker, on the UI thread.
    void OnRowStarted(int row);
    void OnRowDone(int row, bool ok, const QString& result);
    void OnRunEnded();

protected:
    BOOL OnInitDialog() override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    void WriteRow(int row, const CBlacklistInfo& entry);
    void DeleteRow(int row);
    void UpdateButtons();
    void UpdateProgressText();
    void StopWorker();
    void LayoutControls();
    // The end of a spreadsheet read, on the UI thread.
    void OnImportRead(unsigned serial, const QString& path, int result, const std::vector<CBlacklistInfo>& entries,
                      const std::vector<QString>& refused);
    // Ends a spreadsheet read under way (its rows are not appended).
    void StopImport();
    std::shared_ptr<CFastAddRun> m_pRun;
    std::unique_ptr<CSheetImport> m_pImport;
    bool m_bClosing = false;
};
