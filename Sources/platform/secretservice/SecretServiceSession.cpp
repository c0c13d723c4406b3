/*
 * Keeps libsecret's process-wide session in step with whichever daemon owns the Secret Service
 * name on the session bus. An owner change first drops the library's session through a function
 * looked up at run time; then, if there is a new owner, keyringAnswers goes out, so a job started
 * from that signal already opens a fresh session. Beside this, static helpers ask the bus for the
 * default collection's lock and sort failure texts, and answered() sends the same signal on a
 * caller's behalf.
 */
#include "platform/secretservice/SecretServiceSession.h"

#include "platform/Logging.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLibrary>

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
constexpr int busBoundMs = 2000;

// libsecret is the library qtkeychain loads for the Secret Service (by this name): the
// same copy, so dropping its service here drops the one the jobs use.
using Disconnect = void (*)();
Disconnect libsecretDisconnect()
{
    // The lookup runs once and its outcome is kept, a null one too: if the library or the symbol
    // cannot be resolved on the first call, every later reset() does nothing.
    static const auto disconnect =
        reinterpret_cast<Disconnect>(QLibrary::resolve(QStringLiteral("secret-1"), 0, "secret_service_disconnect"));
    return disconnect;
}

} // namespace

SecretServiceSession& SecretServiceSession::onStoreThread()
{
    // Lives until the process ends, with the stores' thread.
    static auto* session = new SecretServiceSession;
    return *session;
}

SecretServiceSession::SecretServiceSession()
{
    // Without a session bus no watcher is made; keyringAnswers then comes only through answered().
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    m_watcher = new QDBusServiceWatcher(secretsService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                // A new daemon knows nothing of the old one's session.
                reset();
                // The old session is dropped here as well, but nothing is announced: with no
                // owner, nobody could carry out a refused change.
                if (newOwner.isEmpty()) {
                    qCWarning(lcPlatform, "Secret store: the keyring left the bus");
                    return;
                }
                qCInfo(lcPlatform, "Secret store: the keyring %s the bus",
                       oldOwner.isEmpty() ? "came on" : "changed on");
                Q_EMIT keyringAnswers();
            });
}

SecretServiceSession::CollectionState SecretServiceSession::defaultCollectionState()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return CollectionState::noKeyring;
    // Asked through the default alias, so the collection's real path need not be known. The call
    // blocks this thread for up to busBoundMs.
    QDBusMessage call =
        QDBusMessage::createMethodCall(secretsService, QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage reply = bus.call(call, QDBus::Block, busBoundMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // Nobody owns the name and the bus cannot start anyone for it.
        const QString name = reply.errorName();
        // Error.Spawn.ServiceNotFound, for one, matches the prefix. A time-out matches neither
        // test and counts as unlocked, so a slow keyring is not reported as missing.
        if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
            name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")))
            return CollectionState::noKeyring;
        return CollectionState::unlocked;
    }
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return CollectionState::unlocked;
    // Properties.Get wraps the value in a variant, hence the two steps; a reply of another type
    // unpacks to false, which is unlocked.
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool() ? CollectionState::locked
                                                                                          : CollectionState::unlocked;
}

const QString& SecretServiceSession::noKeyringText()
{
    static const QString text = QStringLiteral("ни одна связка ключей не отвечает. Запусти GNOME Keyring или KWallet");
    return text;
}

bool SecretServiceSession::isStaleSession(const QString& error)
{
    return error.contains(QLatin1String("session does not exist"), Qt::CaseInsensitive) ||
           error.contains(QLatin1String("Error.NoSession"));
}

void SecretServiceSession::reset()
{
    if (Disconnect disconnect = libsecretDisconnect()) {
        disconnect();
        qCInfo(lcPlatform, "Secret store: a new keyring session is opened for the next job");
    }
}

void SecretServiceSession::answered()
{
    Q_EMIT keyringAnswers();
}
