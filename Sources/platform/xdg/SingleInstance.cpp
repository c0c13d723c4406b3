#include "platform/xdg/SingleInstance.h"

#include "platform/AppPaths.h"
#include "platform/Logging.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QElapsedTimer>
#include <QLocalSocket>

#include <optional>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> peerUid(const QLocalSocket& socket)
{
    const qintptr fd = socket.socketDescriptor();
    if (fd < 0)
        return std::nullopt;
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials.uid;
}

bool isOurs(const QLocalSocket& socket)
{
    const auto uid = peerUid(socket);
    return uid && *uid == ::getuid();
}

} // namespace

SingleInstance::SingleInstance(QString name, QString folder, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_folder(std::move(folder))
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat st {};
        if (::lstat(QFile::encodeName(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::getuid() && (st.st_mode & 077) == 0)
            return runtime;
        qCWarning(lcPlatform, "XDG_RUNTIME_DIR %s is not a private folder of this user; using the application's own",
                  qPrintable(runtime));
    }
    const QString own = AppPaths::privateTemporaryFolder();
    if (own.isEmpty())
        qCWarning(lcPlatform, "No private folder for the single-instance socket");
    return own;
}

QString SingleInstance::socketPath() const
{
    // Without a folder the path would fall into the file system's root, open to others.
    if (!QDir::isAbsolutePath(m_folder))
        return QString();
    return m_folder + QLatin1Char('/') + m_name;
}

namespace {

// An exclusive lock on a file beside the socket, taken with a bound: a copy that hangs
// holding it must not stop every later launch.
class ClaimLock {
public:
    ClaimLock(const QString& path, int timeoutMs)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return;
        QElapsedTimer waited;
        waited.start();
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK || waited.elapsed() >= timeoutMs) {
                qCWarning(lcPlatform, "Single-instance lock not taken; claiming without it");
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            ::usleep(20000);
        }
    }
    ~ClaimLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int m_fd = -1;
};

} // namespace

bool SingleInstance::claim()
{
    return claimLocked(false);
}

bool SingleInstance::takeOver()
{
    return claimLocked(true);
}

void SingleInstance::expectHandOver(bool expected)
{
    m_expectHandOver = expected;
}

bool SingleInstance::claimLocked(bool handOver)
{
    const QString path = socketPath();
    if (path.isEmpty()) {
        // Running without the guard is safer than a socket others could reach.
        qCWarning(lcPlatform, "Single-instance socket disabled: no private folder");
        return true;
    }
    // A copy handing over holds this while the socket changes hands: a launch meanwhile
    // waits here, then finds the copy that took it.
    const ClaimLock lock(path + QStringLiteral(".lock"), 3000);
    bool askedToHandOver = false;
    while (true) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (!probe.waitForConnected(500))
            break;
        if (!isOurs(probe)) {
            qCWarning(lcPlatform, "Single-instance socket %s belongs to another user; ignoring it", qPrintable(path));
            probe.abort();
            break;
        }
        if (handOver && !askedToHandOver) {
            // The copy that started this one closes its socket, then this connection.
            askedToHandOver = true;
            probe.write("hand-over\n");
            probe.waitForBytesWritten(500);
            if (probe.state() != QLocalSocket::UnconnectedState)
                probe.waitForDisconnected(5000);
            continue;
        }
        probe.write("reopen\n");
        probe.waitForBytesWritten(500);
        probe.disconnectFromServer();
        return false;
    }
    return listenNow();
}

bool SingleInstance::sendDictationCommand(const QByteArray& word)
{
    const QString path = socketPath();
    if (path.isEmpty())
        return false;
    QLocalSocket peer;
    peer.connectToServer(path);
    if (!peer.waitForConnected(500))
        return false;
    if (!isOurs(peer)) {
        qCWarning(lcPlatform, "Single-instance socket %s belongs to another user; ignoring it", qPrintable(path));
        peer.abort();
        return false;
    }
    peer.write("dictation " + word + '\n');
    peer.flush();
    const bool written = peer.bytesToWrite() == 0 || peer.waitForBytesWritten(500);
    peer.disconnectFromServer();
    return written;
}

bool SingleInstance::listenNow()
{
    const QString path = socketPath();
    // Nobody of ours answered: a socket file left by a crashed copy may still be there.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qCWarning(lcPlatform, "Single-instance socket unavailable: %s", qPrintable(m_server->errorString()));
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (m_server) {
            QLocalSocket* socket = m_server->nextPendingConnection();
            if (!socket)
                break;
            // Kept by this object: a hand-over ends the server while the socket still talks.
            socket->setParent(this);
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            if (!isOurs(*socket)) {
                qCWarning(lcPlatform, "Single-instance message from another user refused");
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                const QByteArray line = socket->readAll();
                if (line.startsWith("reopen")) {
                    Q_EMIT reopenRequested();
                } else if (line.startsWith("dictation ")) {
                    Q_EMIT dictationCommandReceived(line.mid(10).trimmed());
                } else if (line.startsWith("hand-over") && m_expectHandOver && m_server) {
                    m_expectHandOver = false;
                    // The socket file goes before the asking copy makes its own.
                    QLocalServer* server = m_server;
                    m_server = nullptr;
                    server->close();
                    server->deleteLater();
                    socket->disconnectFromServer();
                    Q_EMIT handedOver();
                    return;
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

void SingleInstance::release()
{
    if (!m_server)
        return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
}
