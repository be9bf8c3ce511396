/*
 * Asks for a rule file, hands the import or export to a worker thread and lists its progress.
 * OnInitDialog builds the controls, gets the path and starts the run; SetIntelRuleParam has to be
 * called before that, because the title, the default path and the run all read the mode and device
 * ID. Dialog and worker share a CIntelRuleRun: its callback posts each line to the UI thread
 * through the owner pointer, which StopIntelRuleThread clears under the mutex. A close request
 * passes RefuseClose first, and done stops the run before the base class finishes the dialog.
 */
#include "IntelRuleDlg.h"
#include "CtrlId.h"
#include "FileChooser.h"
#include "IntelRuleManager.h"
#include "SysSetting.h"
#include "ThreadProc.h"
#include "UtilFunction.h"
#include "xLog.h"
#include <vplat/msgbox.h>
#include <vplat/thread.h>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <mutex>
#include <thread>

// What the worker owns: the engine and a link to the dialog that the dialog cuts when it goes. The
// worker never touches a widget: its lines are queued to the dialog's thread.
struct CIntelRuleRun : CIntelRuleHost {
    CIntelRuleManager manager;
    int mode = 0;
    QString devID;
    QString path;
    // Negative leaves the manager's own wait untouched; 0 or more replaces it in
    // DoProcessIntelRule.
    int retryWaitMs = -1;
    std::mutex mu;
    CIntelRuleDlg* owner = nullptr; // under mu
    std::unique_ptr<CWorkerThread> thread;

    static void OnIntelRuleProgress(int, int percent, int status, QString text, void* user)
    {
        auto* run = static_cast<CIntelRuleRun*>(user);
        if (!run)
            return;
        // Holding the lock across the post keeps the dialog alive between the test of owner and
        // invokeMethod, since its destructor needs the same lock to clear owner. The call is only
        // queued, so the worker does not hold the lock while the UI thread adds the row.
        std::lock_guard<std::mutex> l(run->mu);
        if (CIntelRuleDlg* dlg = run->owner)
            QMetaObject::invokeMethod(dlg, [dlg, percent, status, text] { dlg->AddProgressItem(percent, status, text); },
                                      Qt::QueuedConnection);
    }

    // Does the work of one run. A mode other than the two tested below does nothing, and that
    // includes the 0 that m_nMode starts with.
    void DoProcessIntelRule() override
    {
        manager.Reset();
        manager.SetDevID(devID);
        manager.SetCallBack(&CIntelRuleRun::OnIntelRuleProgress, this);
        if (retryWaitMs >= 0)
            manager.m_nKeyRetryWaitMs = retryWaitMs;
        if (mode == CIntelRuleDlg::MODE_EXPORT)
            manager.ExportIntelRule(path);
        else if (mode == CIntelRuleDlg::MODE_IMPORT)
            manager.ImportIntelRule(path);
    }
};

CIntelRuleDlg::CIntelRuleDlg(QWidget* parent)
    : CColorTitleDlg(IDD, parent)
{
    resize(540, 380);
}

// Covers a dialog destroyed without done having run; after done, m_pRun is already empty and the
// call returns at once.
CIntelRuleDlg::~CIntelRuleDlg()
{
    StopIntelRuleThread();
}

void CIntelRuleDlg::SetIntelRuleParam(int nMode, const QString& strDevID)
{
    m_nMode = nMode;
    m_strDevID = strDevID;
}

// Uses fixed offsets from the client area. The table starts 72 below its top and is 82 shorter
// than it, which leaves a margin of 10 at the bottom.
void CIntelRuleDlg::InitCtrls()
{
    const QRect rc = GetClientRect();
    m_progress = new QProgressBar(this);
    SetCtrlId(m_progress, IDC_PROGRESS);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setFormat(QStringLiteral("已完成 %p%"));
    m_progress->setGeometry(rc.left() + 10, rc.top() + 10, rc.width() - 20, 22);
    m_btnShowDetail = new QPushButton(QStringLiteral("显示详情<<"), this);
    SetCtrlId(m_btnShowDetail, IDC_BTN_SHOW_DETAIL);
    m_btnShowDetail->setAutoDefault(false);
    m_btnShowDetail->setGeometry(rc.left() + 10, rc.top() + 40, 100, 24);
    m_listProgress = new QTableWidget(this);
    SetCtrlId(m_listProgress, IDC_LIST_PROGRESS);
    m_listProgress->setColumnCount(2);
    m_listProgress->setHorizontalHeaderLabels({QStringLiteral("编号"), QStringLiteral("内容")});
    m_listProgress->setColumnWidth(0, 70);
    m_listProgress->setColumnWidth(1, 420);
    m_listProgress->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listProgress->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listProgress->setShowGrid(true);
    m_listProgress->verticalHeader()->hide();
    m_listProgress->setGeometry(rc.left() + 10, rc.top() + 72, rc.width() - 20, rc.height() - 82);
    connect(m_btnShowDetail, &QPushButton::clicked, this, &CIntelRuleDlg::OnBnClickedShowDetail);
    setWindowTitle(m_nMode == MODE_EXPORT ? QStringLiteral("智能规则导出") : QStringLiteral("智能规则导入"));
}

BOOL CIntelRuleDlg::OnInitDialog()
{
    CColorTitleDlg::OnInitDialog();
    InitCtrls();
    if (!SelectRuleFile()) {
        // Queued, so that the dialog ends from the event loop after OnInitDialog has returned, not
        // in the middle of its own setup.
        QMetaObject::invokeMethod(this, [this] { EndDialog(IDCANCEL); }, Qt::QueuedConnection);
        return TRUE;
    }
    if (!StartIntelRuleThread()) {
        const QString text = QStringLiteral("智能配置参数导入导出操作失败(失败原因:开启线程出错)");
        vmsgbox::Show(this, text);
        CxLog::GetInstance().Log(text, LOG_EXCEPTION, "IntelRuleDlg", "CIntelRuleDlg::OnInitDialog", __LINE__);
        QMetaObject::invokeMethod(this, [this] { EndDialog(IDCANCEL); }, Qt::QueuedConnection);
    }
    return TRUE;
}

BOOL CIntelRuleDlg::SelectRuleFile()
{
    CIntelRuleManager names;
    names.SetDevID(m_strDevID);
    const QString defaultPath = names.GetDefaultFileName();
    const QString folder = CSysSetting::GetInstance()->GetIntelCfgPath();
    CUtilFunction::CreateMultiLevelDir(folder);
    vfilechooser::Request req;
    req.filter = QStringLiteral("xml文件 (*.xml)");
    if (m_nMode == MODE_IMPORT) {
        const QFileInfo fi(defaultPath);
        // An import starts at the device's default file if that exists as a file, otherwise in the
        // folder created above.
        req.initialPath = fi.exists() && !fi.isDir() ? defaultPath : folder;
    } else {
        req.save = true;
        req.initialPath = defaultPath;
        req.defaultSuffix = QStringLiteral("xml");
    }
    const QString path = vfilechooser::Choose(this, req);
    if (path.isEmpty())
        return FALSE;
    m_strFilePath = path;
    return TRUE;
}

BOOL CIntelRuleDlg::StartIntelRuleThread()
{
    StopIntelRuleThread();
    auto run = std::make_shared<CIntelRuleRun>();
    run->mode = m_nMode;
    run->devID = m_strDevID;
    run->path = m_strFilePath;
    run->retryWaitMs = m_nKeyRetryWaitMs;
    run->owner = this;
    // The thread gets a bare pointer to the run, so a shared_ptr has to keep the run alive until
    // the thread ends. The fields above are filled before Resume because the worker reads them
    // without a lock.
    run->thread = std::make_unique<CWorkerThread>(&IntelRuleProcThread, static_cast<CIntelRuleHost*>(run.get()));
    if (!run->thread->Resume())
        return FALSE;
    // Stored only once the thread has started: after a failed start m_pRun stays empty and
    // IsWorkDone returns true.
    m_pRun = run;
    return TRUE;
}

BOOL CIntelRuleDlg::StopIntelRuleThread()
{
    std::shared_ptr<CIntelRuleRun> run = std::move(m_pRun);
    if (!run)
        return TRUE;
    {
        std::lock_guard<std::mutex> l(run->mu);
        run->owner = nullptr; // no line reaches this dialog any more
    }
    // The lock must be released before this wait. A worker reporting a line would otherwise block
    // on mu, and the wait could not succeed before its limit of 5000 ms.
    if (run->thread->Wait(kStopWaitMs))
        return TRUE;
    // Never killed: the run owns everything it uses and ends on its own; a file it still writes
    // appears whole or not at all.
    run->manager.RequestStop();
    CxLog::GetInstance().Log(QStringLiteral("智能配置导入导出处理线程未在 %1 毫秒内结束").arg(kStopWaitMs),
                             LOG_EXCEPTION, "IntelRuleDlg", "CIntelRuleDlg::StopIntelRuleThread", __LINE__);
    // The lambda's copy of the shared_ptr keeps the run and its thread object alive until the
    // worker has ended, even when the dialog is long gone.
    std::thread([run] { run->thread->Wait(INFINITE); }).detach();
    return TRUE;
}

bool CIntelRuleDlg::IsWorkDone() const
{
    return !m_pRun || !m_pRun->thread->IsRunning();
}

void CIntelRuleDlg::AddProgressItem(int nPercent, int nStatus, const QString& strText)
{
    if (!m_listProgress)
        return;
    if (m_listProgress->rowCount() >= kMaxRows)
        m_listProgress->removeRow(0);
    const int row = m_listProgress->rowCount();
    m_listProgress->insertRow(row);
    auto* num = new QTableWidgetItem(
        style()->standardIcon(nStatus == 1 ? QStyle::SP_MessageBoxInformation : QStyle::SP_MessageBoxCritical),
        QString::number(row + 1));
    num->setData(Qt::UserRole, nStatus);
    m_listProgress->setItem(row, 0, num);
    m_listProgress->setItem(row, 1, new QTableWidgetItem(strText));
    m_listProgress->scrollToItem(num);
    m_progress->setValue(nPercent);
}

void CIntelRuleDlg::OnBnClickedShowDetail()
{
    const bool show = m_listProgress->isHidden();
    m_listProgress->setVisible(show);
    m_btnShowDetail->setText(show ? QStringLiteral("显示详情<<") : QStringLiteral("显示详情>>"));
    const QWidget* edge = show ? static_cast<QWidget*>(m_listProgress) : m_btnShowDetail;
    // QRect::bottom() is the last row inside, hence the + 1. With rc.top() at 30 the button spans
    // 70 to 93, so the client part ends at 93 + 1 + 15 = 109; the last term adds the border below
    // the client area.
    resize(width(), edge->geometry().bottom() + 1 + 15 + (height() - GetClientRect().bottom() - 1));
    update();
}

bool CIntelRuleDlg::RefuseClose()
{
    // At 100 % closing is allowed even if the thread has not quite ended; done then waits for it.
    if (IsWorkDone() || !m_progress || m_progress->value() >= 100)
        return false;
    vmsgbox::Show(this, m_nMode == MODE_IMPORT ? QStringLiteral("智能配置参数导入操作正在进行中,请稍候...")
                                               : QStringLiteral("智能配置参数导出操作正在进行中,请稍候..."));
    CxLog::GetInstance().Log(QStringLiteral("智能配置参数导入导出操作正在进行中，关闭窗口失败"), LOG_EXCEPTION,
                             "IntelRuleDlg", "CIntelRuleDlg::OnClose", __LINE__);
    return true;
}

void CIntelRuleDlg::reject()
{
    if (!RefuseClose())
        CColorTitleDlg::reject();
}

void CIntelRuleDlg::closeEvent(QCloseEvent* e)
{
    if (RefuseClose()) {
        e->ignore();
        return;
    }
    CColorTitleDlg::closeEvent(e);
}

void CIntelRuleDlg::done(int r)
{
    StopIntelRuleThread();
    CColorTitleDlg::done(r);
}
