// One running instance per user session: a lock file and a local socket of the same name in the
// user's private temporary folder. A second start connects to the socket, which makes the running
// instance post WM_SHOW_RUNNING_INSTANCE to its main window.
#pragma once
#include "VisagioApp.h"
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

class CSingleInstance : public CInstanceLock {
public:
    enum Result {
        RESULT_FIRST,    // the lock is ours; the socket listens
        RESULT_RUNNING,  // another instance holds the lock
        RESULT_FAILED,   // no lock could be made; the caller goes on as the first instance
    };

    ~CSingleInstance() override;

    // Takes the lock of that name. The object is returned for RESULT_FIRST only.
    static std::unique_ptr<CSingleInstance> Acquire(const QString& strName, Result* pResult);
    // Asks the instance holding the lock to show itself; false when it could not be reached.
    static bool SignalRunningInstance(const QString& strName, int nTimeoutMs = 2000);

    static QString LockFilePath(const QString& strName);
    static QString ServerName(const QString& strName);

private:
    CSingleInstance() = default;
    std::unique_ptr<QLockFile> m_pLock;
    std::unique_ptr<QLocalServer> m_pServer;
};
