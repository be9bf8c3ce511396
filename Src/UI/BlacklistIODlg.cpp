/*
 * Runs one blacklist import or export on a worker thread and shows its progress. SetParam has to
 * come before OnInitDialog, which settles the file, copies all parameters into a run object and
 * starts the thread. Reports travel from the engine through OnReport as queued calls to AddDetail.
 * The run is held by shared_ptr, and its owner pointer is the one link back to the dialog;
 * StopWorker cuts it, so a worker that outlasts the dialog keeps valid data and has nobody to
 * report to.
 */
#include "BlacklistIODlg.h"
#include "BlacklistIOUtil.h"
#include "FileChooser.h"
#include "ThreadProc.h"
#include "xLog.h"
#include <vplat/msgbox.h>
#include <vplat/thread.h>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QTableWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <mutex>
#include <thread>

// What the worker owns: the engine and a link to the dialog that the dialog cuts when it goes. The
// worker never touches a widget: its reports are queued to the dialog's thread.
struct CBlacklistIORun : CBlacklistIOHost {
    CBlacklistIOUtil io;
    int mode = 0;
    QString devID;
    int channel = 0;
    QString path;
    std::mutex mu;
    CBlacklistIODlg* owner = nullptr; // under mu
    std::unique_ptr<CWorkerThread> thread;

    static void OnReport(int, int percent, BOOL ok, const QString& text, void* user)
    {
        auto* run = static_cast<CBlacklistIORun*>(user);
        // The lock is held until the call is queued, so StopWorker cannot clear owner, and the
        // dialog cannot go, between the test and the post. Calls still queued when the dialog is
        // destroyed are dropped by Qt, because the dialog is their context object.
        std::lock_guard<std::mutex> l(run->mu);
        if (CBlacklistIODlg* dlg = run->owner)
            QMetaObject::invokeMethod(dlg, [dlg, percent, ok, text] { dlg->AddDetail(percent, ok, text); },
                                      Qt::QueuedConnection);
    }

    void DoProcessBlacklistIO() override
    {
        // The callback and its user pointer must be set before the export or import starts, since
        // OnReport casts that pointer back to the run.
        io.m_pfnCallBack = &CBlacklistIORun::OnReport;
        io.m_pUserData = this;
        if (mode == 2)
            io.ExportBlacklist(channel, devID, path);
        else if (mode == 1)
            io.ImportBlacklist(devID, channel, path);
    }
};

CBlacklistIODlg::CBlacklistIODlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    resize(560, 330);
}

CBlacklistIODlg::~CBlacklistIODlg() { StopWorker(); }

void CBlacklistIODlg::SetParam(int nMode, const QString& strDevID, int nChannel, const ZOLT_BLIST_FIND_COND* pCond)
{
    m_nMode = nMode;
    m_strDevID = strDevID;
    m_nChannel = nChannel;
    // A null condition leaves an earlier m_FindCond in place; this flag is what keeps it from
    // being handed to the engine.
    m_bHasCond = pCond != nullptr;
    if (pCond)
        m_FindCond = *pCond;
}

BOOL CBlacklistIODlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    // An empty client rectangle is replaced by the area below a 30 pixel title. At 560 x 330 the
    // bar then sits at y = 40 and the list at y = 100 with a height of 215.
    const QRect rc = GetClientRect().isEmpty() ? QRect(0, 30, width(), height() - 30) : GetClientRect();
    m_pProgress = new QProgressBar(this);
    m_pProgress->setProperty("ctrlId", int(IDC_PROGRESS));
    m_pProgress->setRange(0, 100);
    m_pProgress->setFormat(QStringLiteral("已完成 %p%"));
    m_pProgress->setGeometry(rc.left() + 10, rc.top() + 10, rc.width() - 20, 22);
    m_btnDetails = new QPushButton(QStringLiteral("显示详情<<"), this);
    m_btnDetails->setProperty("ctrlId", int(IDC_SHOW_DETAILS));
    m_btnDetails->setGeometry(rc.left() + 10, rc.top() + 40, 100, 22);
    // The detail list: "编号" and "内容", the information or error icon before the number, full-row
    // selection and grid lines.
    m_pDetails = new QTableWidget(0, 2, this);
    m_pDetails->setProperty("ctrlId", int(IDC_DETAILS));
    m_pDetails->setGeometry(rc.left() + 10, rc.top() + 70, rc.width() - 20, rc.height() - 85);
    m_pDetails->setHorizontalHeaderLabels({QStringLiteral("编号"), QStringLiteral("内容")});
    m_pDetails->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Both columns keep their widths (a longer text ends in an ellipsis); the list does not widen
    // "内容" over its free width.
    m_pDetails->horizontalHeader()->setStretchLastSection(false);
    m_pDetails->setColumnWidth(0, 80);
    m_pDetails->setColumnWidth(1, 370);
    m_pDetails->verticalHeader()->hide();
    m_pDetails->verticalHeader()->setDefaultSectionSize(20);
    m_pDetails->setIconSize(QSize(16, 16));
    m_pDetails->setShowGrid(true);
    m_pDetails->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pDetails->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pDetails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_pDetails->setWordWrap(false);
    connect(m_btnDetails, &QPushButton::clicked, this, [this] {
        // isHidden looks at the list's own hide flag, so the answer does not depend on whether the
        // dialog itself is on screen.
        const bool show = m_pDetails->isHidden();
        m_pDetails->setVisible(show);
        m_btnDetails->setText(show ? QStringLiteral("显示详情<<") : QStringLiteral("显示详情>>"));
        const QWidget* edge = show ? static_cast<QWidget*>(m_pDetails) : m_btnDetails;
        // The height follows the lowest widget still shown, plus a margin of 15 and whatever lies
        // below the client area. With a client area from y = 30 to the bottom of a 330 high
        // dialog, hiding the list gives 91 + 15 + 1 = 107, and showing it gives 314 + 15 + 1 = 330
        // again.
        resize(width(), edge->geometry().bottom() + 15 + (height() - GetClientRect().bottom()));
    });
    setWindowTitle(m_nMode == 2 ? QStringLiteral("黑名单导出") : QStringLiteral("黑名单导入"));

    if (m_strFilePath.isEmpty()) {
        // The dialog adds the extension to a name typed without one, so its overwrite question is
        // about the file that is then written.
        vfilechooser::Request req;
        req.save = m_nMode == 2;
        req.filter = QStringLiteral("db文件 (*.db)");
        req.defaultSuffix = QStringLiteral("db");
        m_strFilePath = vfilechooser::Choose(this, req);
    }
    if (m_strFilePath.isEmpty()) {
        // The end is queued so that OnInitDialog returns first and the dialog closes from the
        // event loop.
        QMetaObject::invokeMethod(this, [this] { EndDialog(IDCANCEL); }, Qt::QueuedConnection);
        return TRUE;
    }
    // A run left from an earlier initialization is cut off before m_pRun is replaced.
    StopWorker();
    auto run = std::make_shared<CBlacklistIORun>();
    run->mode = m_nMode;
    run->devID = m_strDevID;
    run->channel = m_nChannel;
    run->path = m_strFilePath;
    run->owner = this;
    if (m_bHasCond)
        run->io.m_FindCond = m_FindCond;
    // The thread gets a bare pointer that holds no share in the run. Some shared_ptr must
    // therefore live until the thread ends: first m_pRun, later the waiting thread in StopWorker.
    run->thread = std::make_unique<CWorkerThread>(&BlacklistProcThread, static_cast<CBlacklistIOHost*>(run.get()));
    // On failure the run is never put into m_pRun, so IsWorkDone answers true and closeEvent does
    // not hold the dialog open.
    if (!run->thread->Resume()) {
        const QString text = QStringLiteral("黑名单导入导出操作失败(失败原因:开启线程出错)");
        CxLog::GetInstance().Log(text, LOG_EXCEPTION, __FILE__, "CBlacklistIODlg::OnInitDialog", __LINE__);
        vmsgbox::Show(this, text);
        QMetaObject::invokeMethod(this, [this] { EndDialog(IDCANCEL); }, Qt::QueuedConnection);
        return TRUE;
    }
    m_pRun = run;
    return TRUE;
}

bool CBlacklistIODlg::IsWorkDone() const { return !m_pRun || !m_pRun->thread->IsRunning(); }

void CBlacklistIODlg::AddDetail(int nPercent, BOOL bOk, const QString& text)
{
    // m_nRows counts reports, not table rows, so the numbers go on rising after old lines are
    // dropped. From report 10002 on, the bottom row, which is the oldest, goes before each insert.
    if (m_nRows > kMaxRows)
        m_pDetails->removeRow(m_pDetails->rowCount() - 1);
    m_pDetails->insertRow(0);
    auto* number = new QTableWidgetItem(
        style()->standardIcon(bOk ? QStyle::SP_MessageBoxInformation : QStyle::SP_MessageBoxCritical),
        QString::number(m_nRows + 1));
    number->setData(Qt::UserRole, bOk ? 0 : 1);   // image 0 information, 1 error
    m_pDetails->setItem(0, 0, number);
    m_pDetails->setItem(0, 1, new QTableWidgetItem(text));
    ++m_nRows;
    m_pProgress->setValue(nPercent);
}

void CBlacklistIODlg::closeEvent(QCloseEvent* e)
{
    // Closing is refused only while the thread runs and the bar is below 100. At 100 the dialog
    // may close although the thread is still finishing; StopWorker then deals with the rest.
    if (!IsWorkDone() && m_pProgress->value() < 100) {
        vmsgbox::Show(this, m_nMode == 1 ? QStringLiteral("黑名单导入操作正在进行中,请稍候...")
                                         : QStringLiteral("黑名单导出操作正在进行中,请稍候..."));
        CxLog::GetInstance().Log(QStringLiteral("黑名单导入导出操作正在进行中，关闭窗口失败"), LOG_EXCEPTION, __FILE__,
                                 "CBlacklistIODlg::OnClose", __LINE__);
        e->ignore();
        return;
    }
    CColorTitleDlg::closeEvent(e);
}

void CBlacklistIODlg::StopWorker()
{
    // Moving the pointer out empties m_pRun, so a second call returns at once.
    std::shared_ptr<CBlacklistIORun> run = std::move(m_pRun);
    if (!run)
        return;
    {
        // Taking the lock waits for a report that is just being queued. It is released before the
        // wait below, as a worker blocked on it in OnReport could not end.
        std::lock_guard<std::mutex> l(run->mu);
        run->owner = nullptr; // no report reaches this dialog any more
    }
    // This blocks the calling thread for up to kStopWaitMs, 5 seconds.
    if (run->thread->Wait(kStopWaitMs))
        return;
    // The run goes to its end on its own; it owns everything it uses.
    CxLog::GetInstance().Log(QStringLiteral("黑(白)名单导入导出处理线程未在 %1 毫秒内结束").arg(kStopWaitMs),
                             LOG_EXCEPTION, __FILE__, "CBlacklistIODlg::OnDestroy", __LINE__);
    // The lambda's copy of run keeps the engine, the parameters and the thread object alive until
    // the worker has ended; without it they would be freed on return while still in use.
    std::thread([run] { run->thread->Wait(INFINITE); }).detach();
}
