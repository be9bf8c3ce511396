// What the two history pages of the query view share: the title strips, the monitoring point
// tree, the time range and the page strip with its page size list; the query condition built
// from them, its paging, and the state the progress box shows while a page's worker searches.
#pragma once
#include "ChildPageDlg.h"
#include "PageCtrlDlg.h"
#include "ProgressDlg.h"
#include "SQLiteCache.h"
#include <vplat/sync.h>
#include <QString>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

class CDevice;
class CxStatic;
class QComboBox;
class QDateTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

class CQueryPageDlg : public CChildPageDlg, public CStateNotifyManager {
    Q_OBJECT
public:
    using CChildPageDlg::CChildPageDlg;

    // The progress box's two lines, as the worker last set them.
    QString GetStateTitle() override;
    QString GetStateText() override;
    // The progress box ends while the worker runs: the worker is told to stop and waited for a
    // while.
    void StopProcess() override;
    // A worker of this page still runs (the progress box stopped waiting for it): the page waits
    // for its end before it reads the cache or starts another query.
    bool IsWorkerEnding() const { return m_pEndWait && m_pEndWait->IsEnding(); }

    // How many points of one failure the box that ends a query names before it counts them.
    static constexpr int kNamedPoints = 5;

    // The paging of the condition and the pager from the records found and the page size chosen:
    // page 1 of as many as the records fill, or page 0 of 0 when none were found.
    void UpdatePageInfo();

    // Controls (open to the tests as they are to the operator).
    QTreeWidget* m_pTree = nullptr;
    QDateTimeEdit* m_pStart = nullptr;
    QDateTimeEdit* m_pEnd = nullptr;
    QComboBox* m_pPageSize = nullptr;
    CxStatic* m_pRecordCount = nullptr;
    CPageCtrlDlg* m_pPager = nullptr;

    CAlarmQueryCond m_QueryCond;
    int m_nFoundCount = 0;

protected:
    // Expands or collapses a tree item only on its expand button, ticks on a click; then the page's
    // own filter.
    bool eventFilter(QObject* watched, QEvent* e) override;

    // The chosen time range as OLE dates; FALSE (logged and told with strFailText) when it starts
    // after it ends.
    BOOL GetTimeRange(double& dtStart, double& dtEnd, const QString& strFailText);
    // Device and channel of every ticked monitoring point.
    std::vector<std::pair<QString, int>> GetCheckedChanKeys();
    // Sets the progress box's lines (a null pointer keeps that line).
    void SetState(const QString* pTitle, const QString* pText);
    // A new query: both lines empty and no point failed yet.
    void ResetState();
    // A point a worker searches: its server, and its name in the worker's lines (the monitoring
    // point's name; the server's name and channel when the tree holds no point of the channel).
    struct CQueryPoint {
        QString devID;
        QString server;
        QString name;
    };
    // The point on a channel of a server; a monitoring point titles the progress box
    // ("正在检索 <name>:").
    CQueryPoint BeginPoint(const CDevice& server, int nChanIndex);
    // A point the worker could not read (not online, search refused, records broken off): the
    // box's second line, and kept with the point under its server to be told when the query has
    // ended, as the box closes with it.
    void NoteFailure(const QString& text, const CQueryPoint& point);
    // A device library call of the worker failed for a point: format's %1 is the error's text;
    // logged too, with the point's name in front as the worker's other lines of a point have it
    // ("<point> - <failure>").
    void NoteCallFailure(const QString& format, const CQueryPoint& point);
    // Tells the end of a query in a box: emptyText when nothing was found, then each different
    // failure with the servers it befell: one server with its points
    // ("<failure>：<server>(<point>、<point>)", the first few named and the rest counted), several
    // each with the count of its points ("<failure>：<server>(N个监控点)、<server>(N个监控点)"). A
    // query that found nothing because its points could not be read does not pass for an empty
    // result.
    void ShowEndBox(const QString& emptyText);

    // Builds the condition controls above; the tree's viewport reports to this page's event
    // filter. Today 00:00:00 to 23:59:59, 100 to 500 rows a page (100 chosen).
    void InitConditionCtrls();
    // The region tree with a check box on every item.
    void LoadTree();
    // The ids of the ticked monitoring points; a region is descended into whatever its own mark.
    void GetCheckedChanIDs(std::vector<int>& ids);

    CxStatic* m_pTreeTitle = nullptr;
    CxStatic* m_pListTitle = nullptr;
    CxStatic* m_pTimePanel = nullptr;
    CxStatic* m_pStartLabel = nullptr;
    CxStatic* m_pEndLabel = nullptr;
    CxStatic* m_pPageStrip = nullptr;
    CxStatic* m_pPageSizeLabel = nullptr;

    CEvent m_hDoneEvent{true, true};   // set while no worker runs
    std::atomic<int> m_bCancel{0};
    CWorkerEndWait* m_pEndWait = nullptr;

private:
    void CollectChecked(QTreeWidgetItem* pItem, std::vector<int>& ids);

    // One failure text and the points it befell, by server, in the order they failed.
    struct CServerPoints {
        QString devID;
        QString server;
        QStringList points;
    };
    struct CPointFailure {
        QString text;
        std::vector<CServerPoints> servers;
    };

    std::mutex m_csState;
    QString m_strStateTitle;
    QString m_strStateText;
    std::vector<CPointFailure> m_failures;

    enum {
        IDC_TREE = 1000,
        IDC_TREE_TITLE = 1116,
        IDC_LIST_TITLE = 1039,
        IDC_TIME_PANEL = 1164,
        IDC_START_LABEL = 1034,
        IDC_END_LABEL = 1035,
        IDC_PAGE_STRIP = 1177,
        IDC_RECORD_COUNT = 1186,
        IDC_PAGE_SIZE_LABEL = 1187,
        IDC_START_TIME = 1161,
        IDC_END_TIME = 1162,
        IDC_PAGE_SIZE = 1078,
    };
};
