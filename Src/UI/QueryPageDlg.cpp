#include "QueryPageDlg.h"
#include "CtrlId.h"
#include "Device.h"
#include "RgnUnitManager.h"
#include "SDKError.h"
#include "UtilFunction.h"
#include "xLog.h"
#include "xStatic.h"
#include <telvane.h>
#include <vplat/msgbox.h>
#include <QComboBox>
#include <QDate>
#include <QDateTimeEdit>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <algorithm>

namespace {

int UnitIdOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

double OleOf(const QDateTime& t)
{
    // Days since 1899-12-30 in local time.
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    return double(epoch.secsTo(t)) / 86400.0;
}

} // namespace

void CQueryPageDlg::InitConditionCtrls()
{
    auto label = [this](int id, const QString& text) {
        auto* l = new CxStatic(this);
        SetCtrlId(l, id);
        l->setText(text);
        return l;
    };
    m_pTreeTitle = label(IDC_TREE_TITLE, QStringLiteral("监控点选择"));
    m_pListTitle = label(IDC_LIST_TITLE, QStringLiteral("查询结果"));
    for (CxStatic* l : {m_pTreeTitle, m_pListTitle}) {
        l->SetBkBitmap(234);
        l->SetTextColor(QColor(255, 255, 255));
    }
    m_pTimePanel = label(IDC_TIME_PANEL, QString());
    m_pStartLabel = label(IDC_START_LABEL, QStringLiteral("开始时间:"));
    m_pEndLabel = label(IDC_END_LABEL, QStringLiteral("结束时间:"));
    for (CxStatic* l : {m_pTimePanel, m_pStartLabel, m_pEndLabel}) {
        l->setAutoFillBackground(true);
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, QColor(0xBE, 0xBE, 0xBE));
        l->setPalette(pal);
    }
    m_pPageStrip = label(IDC_PAGE_STRIP, QString());
    m_pRecordCount = label(IDC_RECORD_COUNT, QStringLiteral("共0条记录"));
    m_pPageSizeLabel = label(IDC_PAGE_SIZE_LABEL, QStringLiteral("每页显示条数："));
    for (CxStatic* l : {m_pPageStrip, m_pRecordCount, m_pPageSizeLabel})
        l->SetBkBitmap(241);
    m_pTimePanel->lower();
    m_pPageStrip->lower();
    m_pEndWait = new CWorkerEndWait(this, m_hDoneEvent, m_pRecordCount);

    m_pTree = new QTreeWidget(this);
    SetCtrlId(m_pTree, IDC_TREE);
    m_pTree->setHeaderHidden(true);
    m_pTree->setRootIsDecorated(true);
    m_pTree->setExpandsOnDoubleClick(false);
    m_pTree->viewport()->installEventFilter(this);
    QPalette tp = m_pTree->palette();
    tp.setColor(QPalette::Base, QColor(0xE6, 0xE6, 0xE6));
    m_pTree->setPalette(tp);

    const QDate today = QDate::currentDate();
    m_pStart = new QDateTimeEdit(QDateTime(today, QTime(0, 0, 0)), this);
    m_pEnd = new QDateTimeEdit(QDateTime(today, QTime(23, 59, 59)), this);
    for (QDateTimeEdit* e : {m_pStart, m_pEnd}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd   HH:mm:ss"));
        e->resize(170, 22);
    }
    SetCtrlId(m_pStart, IDC_START_TIME);
    SetCtrlId(m_pEnd, IDC_END_TIME);

    m_pPageSize = new QComboBox(this);
    SetCtrlId(m_pPageSize, IDC_PAGE_SIZE);
    for (int n = 100; n <= 500; n += 100)
        m_pPageSize->addItem(QString::number(n), n);
    m_pPageSize->setCurrentIndex(0);
}

void CQueryPageDlg::LoadTree()
{
    if (CRgnUnitManager* pMgr = CRgnUnitManager::GetInstance())
        pMgr->LoadRgnUnitTree(m_pTree);
    for (QTreeWidgetItemIterator it(m_pTree); *it; ++it) {
        (*it)->setFlags(((*it)->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
        (*it)->setCheckState(0, Qt::Unchecked);
    }
}

void CQueryPageDlg::CollectChecked(QTreeWidgetItem* pItem, std::vector<int>& ids)
{
    CRgnUnitManager* pMgr = CRgnUnitManager::GetInstance();
    CRgnUnitPtr unit = pMgr ? pMgr->GetRgnUnitByID(UnitIdOf(pItem)) : CRgnUnitPtr();
    if (!unit)
        return;
    if (unit->IsRegion()) {
        // A region is descended into whatever its own check mark.
        for (int i = 0; i < pItem->childCount(); ++i)
            CollectChecked(pItem->child(i), ids);
    } else if (unit->IsChannel() && pItem->checkState(0) == Qt::Checked) {
        ids.push_back(unit->GetRgnUnitID());
    }
}

void CQueryPageDlg::GetCheckedChanIDs(std::vector<int>& ids)
{
    for (int i = 0; i < m_pTree->topLevelItemCount(); ++i)
        CollectChecked(m_pTree->topLevelItem(i), ids);
}


std::vector<std::pair<QString, int>> CQueryPageDlg::GetCheckedChanKeys()
{
    std::vector<int> ids;
    GetCheckedChanIDs(ids);
    std::vector<std::pair<QString, int>> keys;
    if (CRgnUnitManager* pMgr = CRgnUnitManager::GetInstance()) {
        for (int id : ids) {
            CRgnUnitPtr unit = pMgr->GetRgnUnitByID(id);
            CChannelPtr chan = unit ? unit->GetChannel() : CChannelPtr();
            if (chan)
                keys.emplace_back(chan->GetDevID(), chan->GetChanIndex());
        }
    }
    return keys;
}

BOOL CQueryPageDlg::GetTimeRange(double& dtStart, double& dtEnd, const QString& strFailText)
{
    const QDateTime start = m_pStart->dateTime();
    const QDateTime end = m_pEnd->dateTime();
    if (start.isValid() && end.isValid() && start > end) {
        XLOG(LOG_EXCEPTION, strFailText);
        vmsgbox::Show(this, strFailText);
        return FALSE;
    }
    dtStart = OleOf(start);
    dtEnd = OleOf(end);
    return TRUE;
}

void CQueryPageDlg::UpdatePageInfo()
{
    if (m_pPageSize->currentIndex() < 0)
        return;
    int nPageNo = 0;
    int nPageCount = 0;
    const int nSize = m_pPageSize->currentData().toInt();
    m_QueryCond.m_nPageSize = nSize;
    if (m_nFoundCount > 0 && nSize > 0) {
        nPageNo = 1;
        nPageCount = (m_nFoundCount + nSize - 1) / nSize;
    }
    m_QueryCond.m_nPageNo = nPageNo;
    m_pPager->m_nPageCount = nPageCount;
    m_pPager->m_nCurPage = nPageNo;
    m_pPager->UpdatePageText();
    m_pPager->ResetPageList();
}

bool CQueryPageDlg::eventFilter(QObject* watched, QEvent* e)
{
    if (m_pTree && watched == m_pTree->viewport()) {
        if (e->type() == QEvent::MouseButtonPress) {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() == Qt::LeftButton || me->button() == Qt::RightButton)
                CUtilFunction::OnTreeCheckClick(m_pTree, me->position().toPoint());
        } else if (e->type() == QEvent::MouseButtonDblClick) {
            CUtilFunction::OnTreeDblClick(m_pTree, static_cast<QMouseEvent*>(e)->position().toPoint());
            return true;
        }
    }
    return CChildPageDlg::eventFilter(watched, e);
}

// ---- the progress box's state -----------------------------------------------------------------

void CQueryPageDlg::SetState(const QString* pTitle, const QString* pText)
{
    std::lock_guard lock(m_csState);
    if (pTitle)
        m_strStateTitle = *pTitle;
    if (pText)
        m_strStateText = *pText;
}

void CQueryPageDlg::ResetState()
{
    std::lock_guard lock(m_csState);
    m_strStateTitle.clear();
    m_strStateText.clear();
    m_failures.clear();
}

CQueryPageDlg::CQueryPoint CQueryPageDlg::BeginPoint(const CDevice& server, int nChanIndex)
{
    CQueryPoint point{server.GetDevID(), server.GetDevName(), QString()};
    CRgnUnitManager* pRgnMgr = CRgnUnitManager::GetInstance();
    CRgnUnitPtr unit = pRgnMgr ? pRgnMgr->GetRgnUnitByID(server.GetChanIDByIndex(point.devID, nChanIndex)) : CRgnUnitPtr();
    if (unit && unit->IsChannel()) {
        point.name = unit->GetName();
        const QString title = QStringLiteral("正在检索 %1:").arg(point.name);
        SetState(&title, nullptr);
    } else {
        point.name = QStringLiteral("%1 通道%2").arg(point.server, QString::number(nChanIndex));
    }
    return point;
}

void CQueryPageDlg::NoteFailure(const QString& text, const CQueryPoint& point)
{
    std::lock_guard lock(m_csState);
    m_strStateText = text;
    auto failure = std::find_if(m_failures.begin(), m_failures.end(), [&](const CPointFailure& f) { return f.text == text; });
    if (failure == m_failures.end())
        failure = m_failures.insert(m_failures.end(), CPointFailure{text, {}});
    auto& servers = failure->servers;
    auto server = std::find_if(servers.begin(), servers.end(), [&](const CServerPoints& s) { return s.devID == point.devID; });
    if (server == servers.end())
        server = servers.insert(servers.end(), CServerPoints{point.devID, point.server, {}});
    server->points << point.name;
}

void CQueryPageDlg::NoteCallFailure(const QString& format, const CQueryPoint& point)
{
    const QString text = format.arg(GetSDKErrorText(int(ZOLT_GetLastError())));
    XLOG(LOG_EXCEPTION, QStringLiteral("%1 - %2").arg(point.name, text));
    NoteFailure(text, point);
}

namespace {

QString PointCount(qsizetype n)
{
    return QStringLiteral("%1个监控点").arg(n);
}

// The points of a failure on one server: all of them named when they are few, else the first few
// named and all of them counted.
QString PointList(const QStringList& points, int named)
{
    const QString list = points.mid(0, named).join(QStringLiteral("、"));
    if (points.size() <= named)
        return list;
    return list + QStringLiteral("等") + PointCount(points.size());
}

} // namespace

void CQueryPageDlg::ShowEndBox(const QString& emptyText)
{
    QStringList lines;
    if (m_nFoundCount == 0)
        lines << emptyText;
    {
        // The worker has ended: nothing writes the failures any more.
        std::lock_guard lock(m_csState);
        for (const CPointFailure& f : m_failures) {
            // One server's points are named; of several servers each is named with its count, so
            // that none hides behind the points of another.
            const bool one = f.servers.size() == 1;
            QStringList servers;
            for (const CServerPoints& s : f.servers)
                servers << QStringLiteral("%1(%2)").arg(s.server, one ? PointList(s.points, kNamedPoints) : PointCount(s.points.size()));
            lines << f.text + QStringLiteral("：") + servers.join(QStringLiteral("、"));
        }
    }
    if (!lines.isEmpty())
        vmsgbox::Show(this, lines.join(QLatin1Char('\n')));
}

QString CQueryPageDlg::GetStateTitle()
{
    std::lock_guard lock(m_csState);
    return m_strStateTitle;
}

QString CQueryPageDlg::GetStateText()
{
    std::lock_guard lock(m_csState);
    return m_strStateText;
}

void CQueryPageDlg::StopProcess()
{
    m_bCancel = 1;
    m_hDoneEvent.Wait(GetStopWaitMs());
}
