// The application object: its stores, the start-up and login gate, and the shutdown.
#include "VisagioApp.h"
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include "DeviceManager.h"
#include "LoginDlg.h"
#include "MessageBoxX.h"
#include "RecordFile.h"
#include "RegisterDlg.h"
#include "RgnUnitManager.h"
#include "SDKError.h"
#include "SingleInstance.h"
#include "SysSetting.h"
#include "UserManager.h"
#include "UtilFunction.h"
#include "VisagioDlg.h"
#include "xLog.h"
#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <telvane.h>
#include <telvane_bounds.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vplat/msgbox.h>
#include <vplat/msgwindow.h>
#include <vplat/paths.h>
#include <vplat/termination.h>

CVisagioApp theApp;

int g_bAutoLogin = 0;
const UINT WM_SHOW_RUNNING_INSTANCE = vmsg::RegisterWindowMessage(QStringLiteral(VISAGIO_INSTANCE_NAME));
const UINT WM_TASKBAR_CREATED = vmsg::RegisterWindowMessage(QStringLiteral("TaskbarCreated"));

CVisagioApp::CVisagioApp()
{
    // The capture history query copies its rows into the result cache.
    m_IPCSnapStore.SetCache(&m_CacheStore);
    // Capture picture files are filed under the sending device's address, reduced to characters
    // that are safe in a file name.
    m_IPCSnapStore.SetDeviceAddressFn([](const QString& strDevID) {
        CDevicePtr device = CDeviceManager::GetInstance()->GetDeviceByID(strDevID);
        return device ? CRecordFile::SafeFileName(device->GetDevIP().trimmed()) : QString();
    });
    // The lower layers reach the resource store only through what is handed to them here.
    CDeviceManager::SetResStore(&m_ResStore);
    CRgnUnitManager::SetResStore(&m_ResStore);
    CUserManager::SetResStore(&m_ResStore);
    CUtilFunction::SetPlaceNames(&m_ResStore);
}

CVisagioApp::~CVisagioApp() = default;

namespace {

// The session's end reaches the program as the application's quit request: it ends the program
// in order instead of closing (and so hiding or prompting) its windows.
class CSessionQuitFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (obj == QCoreApplication::instance() && e->type() == QEvent::Quit) {
            theApp.EndOnRequest(0);
            return true;
        }
        return false;
    }
};

} // namespace

void CVisagioApp::WatchTermination()
{
    if (!m_pTermWatch) {
        m_pTermWatch = std::make_unique<vterm::CTerminationWatch>(std::initializer_list<int>{SIGTERM, SIGINT, SIGHUP});
        QObject::connect(m_pTermWatch.get(), &vterm::CTerminationWatch::requested,
                         [this](int nSignal) { EndOnRequest(nSignal); });
    }
    if (!m_pQuitFilter && QCoreApplication::instance()) {
        m_pQuitFilter = std::make_unique<CSessionQuitFilter>();
        QCoreApplication::instance()->installEventFilter(m_pQuitFilter.get());
    }
}

void CVisagioApp::StopWatchingTermination()
{
    m_pTermWatch.reset();
    m_pQuitFilter.reset();
}

void CVisagioApp::EndOnRequest(int nSignal)
{
    if (m_bEndRequested)
        return;
    m_bEndRequested = TRUE;
    XLOG(LOG_MESSAGE, nSignal ? QStringLiteral("收到结束信号 %1,程序退出").arg(nSignal)
                              : QStringLiteral("桌面会话结束,程序退出"));
    // Whatever waits for the operator over the main window is answered "cancel" first, so that
    // every modal loop above the main window's own ends.
    for (int guard = 0; guard < 64; ++guard) {
        QWidget* w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        if (!w || w == m_pMainDlg)
            break;
        if (auto* dlg = qobject_cast<QDialog*>(w))
            dlg->reject();
        if (w->isVisible())
            w->hide();
    }
    if (m_pMainDlg)
        m_pMainDlg->EndProgram();
}

BOOL CVisagioApp::OpenDatabases()
{
    if (!m_ResStore.OpenConnection())
        return FALSE;
    if (!m_CacheStore.OpenConnection())
        return FALSE;
    if (!m_IPCSnapStore.OpenConnection())
        return FALSE;
    return TRUE;
}

int CVisagioApp::ExitInstance()
{
    ReleaseResources();
    StopWatchingTermination();
    return 0;
}

void CVisagioApp::ReleaseResources()
{
    if (m_bSDKInit) {
        ZOLT_Cleanup();
        m_bSDKInit = FALSE;
    }
    CRgnUnitManager::DeleteInstance();
    CDeviceManager::DeleteInstance();
    // Its destructor writes every setting to the profile.
    CSysSetting::DestroyInstance();
    ReleaseSDKErrorMap();
    // Pictures of people handed to the desktop's viewer are not left behind the run.
    CUtilFunction::RemoveShownPictures();
    m_pInstanceLock.reset();
}

BOOL CVisagioApp::InitInstance()
{
    // The program ends only through the main window, never because a window was closed.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
    InstallMessageBoxX();
    m_bEndRequested = FALSE;
    WatchTermination();

    // One instance per session: a second start shows the running one and ends here.
    CSingleInstance::Result result = CSingleInstance::RESULT_FAILED;
    auto lock = CSingleInstance::Acquire(QStringLiteral(VISAGIO_INSTANCE_NAME), &result);
    if (result == CSingleInstance::RESULT_RUNNING) {
        CSingleInstance::SignalRunningInstance(QStringLiteral(VISAGIO_INSTANCE_NAME));
        return FALSE;
    }
    m_pInstanceLock = std::move(lock);

    if (!ZOLT_Init()) {
        vmsgbox::Show(nullptr, QStringLiteral("SDK初始化失败"), QString(), MB_OK);
        return FALSE;
    }
    m_bSDKInit = TRUE;
    // Alarms that the device library's memory cannot hold while they wait go on in unnamed files
    // of the program's cache folder (on disk, private to the user).
    const QString strSpill = vpaths::Join(vpaths::CacheDir(), QStringLiteral("alarms"));
    if (!vpaths::MakePrivateFolder(strSpill) || !telvane::SetSpillFolder(QFile::encodeName(strSpill).constData()))
        XLOG(LOG_WARNING, QStringLiteral("报警缓存目录 %1 不可用, 改用系统临时目录").arg(strSpill));

    if (!OpenDatabases()) {
        XLOG(LOG_EXCEPTION, QStringLiteral("数据库初始化失败"));
        return FALSE;
    }
    InitSDKErrorMap();

    if (!DoLogin() || m_bEndRequested)
        return FALSE;

    {
        CVisagioDlg dlg;
        vmsg::SetMainWindow(dlg.GetSafeHwnd());
        m_pMainDlg = &dlg;
        dlg.DoModal();
        m_pMainDlg = nullptr;
        vmsg::SetMainWindow(0);
    }
    return FALSE;
}

BOOL CVisagioApp::DoLogin()
{
    BOOL bSuperUser = FALSE;
    if (!m_ResStore.QuerySuperUserExist(bSuperUser)) {
        // Never taken as "no super user": that would lead to the registration, which deletes
        // every user.
        XLOG(LOG_EXCEPTION, QStringLiteral("数据库初始化失败"));
        return FALSE;
    }
    if (bSuperUser) {
        CUser user;
        if (m_ResStore.GetAutoLoginUser(user)) {
            CUserManager::SetCurUser(user);
            g_bAutoLogin = 1;
            return TRUE;
        }
        g_bAutoLogin = 0;
        CLoginDlg dlg;
        return dlg.DoModal() == IDOK ? TRUE : FALSE;
    }
    CRegisterDlg dlg;
    return dlg.DoModal() == IDOK ? TRUE : FALSE;
}

namespace {

// Qt texts its installed Chinese catalogue lacks: the kinds the file dialogs' type column shows.
class CAddedQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (!context || !sourceText || std::strcmp(context, "QAbstractFileIconProvider") != 0)
            return QString();
        static const struct {
            const char* source;
            const char* text;
        } texts[] = {
            {"Folder", "文件夹"}, {"Drive", "驱动器"}, {"File", "文件"}, {"Shortcut", "快捷方式"}, {"Unknown", "未知"},
        };
        for (const auto& t : texts) {
            if (std::strcmp(sourceText, t.source) == 0)
                return QString::fromUtf8(t.text);
        }
        return QString();
    }
    bool isEmpty() const override { return false; }
};

} // namespace

namespace {

// The user's LC_ALL as the program found it.
struct CUserLocale {
    bool saved = false;
    bool set = false;
    QByteArray value;
};

CUserLocale& UserLocale()
{
    static CUserLocale locale;
    return locale;
}

} // namespace

void CVisagioApp::UseChineseLocale()
{
    CUserLocale& user = UserLocale();
    if (!user.saved) {
        const char* value = std::getenv("LC_ALL");
        user.saved = true;
        user.set = value != nullptr;
        user.value = value ? QByteArray(value) : QByteArray();
    }
    // Qt takes the system's locale from the environment once, when it is first asked for.
    ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

void CVisagioApp::GiveBackUserLocale()
{
    CUserLocale& user = UserLocale();
    if (!user.saved)
        return;
    // The application object has set the C library's locale from it. Qt takes its system locale
    // here and keeps it for the run; the font configuration takes its languages (which fonts it
    // prefers) once, when Qt first resolves a font: done here too.
    (void)QLocale::system();
    (void)QFontMetrics(QGuiApplication::font()).height();
    if (user.set)
        ::setenv("LC_ALL", user.value.constData(), 1);
    else
        ::unsetenv("LC_ALL");
}

BOOL CVisagioApp::LoadQtTranslations()
{
    static QTranslator* translator = nullptr;
    if (translator)
        return TRUE;
    auto* t = new QTranslator(QCoreApplication::instance());
    if (!t->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return FALSE;
    }
    QCoreApplication::installTranslator(t);
    QCoreApplication::installTranslator(new CAddedQtTexts(QCoreApplication::instance()));
    translator = t;
    return TRUE;
}
