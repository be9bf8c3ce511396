/*
 * Acquire takes the lock file first and opens the local socket after that, so the lock alone
 * decides who is first. A later start that finds the lock held can call SignalRunningInstance; the
 * connection itself is the signal, and the server never reads the bytes. The returned object owns
 * both and must live as long as the instance is to count as running.
 */
#include "SingleInstance.h"
#include "xLog.h"
#include <vplat/msgwindow.h>
#include <vplat/paths.h>
#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace {
// Longest socket path the system takes, with some room.
constexpr int kMaxSocketPath = 100;
}

CSingleInstance::~CSingleInstance()
{
    // The socket goes before the lock: on Unix, closing removes the socket file, which could
    // otherwise belong to a successor that already got the lock.
    if (m_pServer)
        m_pServer->close();
    m_pServer.reset();
    if (m_pLock)
        m_pLock->unlock();
}

QString CSingleInstance::LockFilePath(const QString& strName)
{
    return vpaths::Join(vpaths::TempDir(), strName + QStringLiteral(".lock"));
}

QString CSingleInstance::ServerName(const QString& strName)
{
    const QString dir = vpaths::TempDir();
    QString path = vpaths::Join(dir, strName);
    // Counted in UTF-8 bytes, as the system does; a Chinese character takes three. The hash
    // depends on the name alone, so both processes arrive at the same short path.
    if (path.toUtf8().size() > kMaxSocketPath) {
        const QByteArray hash = QCryptographicHash::hash(strName.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
        path = vpaths::Join(dir, QStringLiteral("vsg-") + QString::fromLatin1(hash));
    }
    return path;
}

std::unique_ptr<CSingleInstance> CSingleInstance::Acquire(const QString& strName, Result* pResult)
{
    auto set = [pResult](Result r) {
        if (pResult)
            *pResult = r;
    };
    // Without a private temporary folder there is no safe place for the lock.
    if (vpaths::TempDir().isEmpty()) {
        set(RESULT_FAILED);
        return nullptr;
    }
    std::unique_ptr<CSingleInstance> inst(new CSingleInstance);
    inst->m_pLock = std::make_unique<QLockFile>(LockFilePath(strName));
    // A lock left by a process that is gone is taken over; age alone never makes it stale.
    inst->m_pLock->setStaleLockTime(0);
    // Does not wait. Only LockFailedError means a live holder; other errors, such as a missing
    // permission, give RESULT_FAILED.
    if (!inst->m_pLock->tryLock(0)) {
        const bool running = inst->m_pLock->error() == QLockFile::LockFailedError;
        set(running ? RESULT_RUNNING : RESULT_FAILED);
        return nullptr;
    }

    const QString server = ServerName(strName);
    // Only allowed with the lock held, or it would cut off a running instance.
    QLocalServer::removeServer(server);   // a socket file left by a crashed run
    inst->m_pServer = std::make_unique<QLocalServer>();
    inst->m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    // Not fatal: the lock still makes this the first instance, but later starts cannot reach it.
    if (!inst->m_pServer->listen(server)) {
        XLOG(LOG_WARNING, QStringLiteral("CSingleInstance::Acquire() listen fail,%1").arg(inst->m_pServer->errorString()));
    } else {
        QLocalServer* srv = inst->m_pServer.get();
        QObject::connect(srv, &QLocalServer::newConnection, srv, [srv] {
            while (QLocalSocket* sock = srv->nextPendingConnection()) {
                // Connected before the disconnect below, which may emit the signal at once.
                QObject::connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
                sock->disconnectFromServer();
                // The running main window restores itself.
                PostMessage(vmsg::GetMainWindow(), WM_SHOW_RUNNING_INSTANCE, 0, 0);
            }
        });
    }
    set(RESULT_FIRST);
    return inst;
}

bool CSingleInstance::SignalRunningInstance(const QString& strName, int nTimeoutMs)
{
    QLocalSocket sock;
    sock.connectToServer(ServerName(strName));
    if (!sock.waitForConnected(nTimeoutMs))
        return false;
    sock.write("show\n");
    // The timeout applies to each wait, so the default can add up to about 4 seconds. The result
    // is ignored because connecting was enough.
    sock.waitForBytesWritten(nTimeoutMs);
    sock.disconnectFromServer();
    return true;
}
