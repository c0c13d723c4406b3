/*
 * Answers RemoteDesktop calls arriving as raw D-Bus messages, in two stages: a method reply naming
 * a request object, then a Response signal on that object from a later turn of the event loop. A
 * client creates a session, selects devices, starts it and sends key codes, and the set of open
 * sessions decides whether the later steps succeed. The restore token given with the device
 * selection is kept per session until Start, which uses it to decide whether a dialog is counted.
 * join() must succeed before calls can arrive by the portal's name.
 */
#include "support/FakeRemoteDesktopPortal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>
#include <QUuid>

namespace {

constexpr char portalName[] = "org.freedesktop.portal.Desktop";
constexpr char portalPath[] = "/org/freedesktop/portal/desktop";
constexpr char remoteDesktop[] = "org.freedesktop.portal.RemoteDesktop";

// Turns a unique bus name into one path element by dropping the leading colon and replacing dots,
// which object paths don't allow: ":1.42" becomes "1_42".
QString escapedSender(const QString& uniqueName)
{
    QString sender = uniqueName.mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sender;
}

// Accepts a session handle as an object path or as a plain string, so both forms lead to the same
// key in the session set.
QString pathOf(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

FakeRemoteDesktopPortal::FakeRemoteDesktopPortal(const QString& busAddress, unsigned version)
    : m_version(version),
      m_connectionName(QStringLiteral("fake-portal-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_bus(QDBusConnection::connectToBus(busAddress, m_connectionName))
{
}

FakeRemoteDesktopPortal::~FakeRemoteDesktopPortal()
{
    leave();
}

bool FakeRemoteDesktopPortal::join()
{
    if (!m_bus.isConnected())
        return false;
    // The object is registered before the name, so a client that sees the name appear already
    // finds something to call. SubPath also brings in calls to the session paths below the
    // portal's own, which Close needs.
    return m_bus.registerVirtualObject(QLatin1String(portalPath), this, QDBusConnection::SubPath) &&
           m_bus.registerService(QLatin1String(portalName));
}

void FakeRemoteDesktopPortal::leave()
{
    // Makes a second call harmless, such as the destructor's after a test has already called
    // leave().
    if (!m_bus.isConnected())
        return;
    m_bus.unregisterService(QLatin1String(portalName));
    m_bus.unregisterObject(QLatin1String(portalPath), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(m_connectionName);
    // disconnectFromBus() only drops the name; the connection lives on while a QDBusConnection
    // refers to it. Reassigning the member releases this one and leaves it disconnected.
    m_bus = QDBusConnection(m_connectionName);
}

void FakeRemoteDesktopPortal::closeSessions()
{
    for (const QString& session : std::as_const(m_sessions))
        m_bus.send(QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"),
                                              QStringLiteral("Closed")));
    // From here on the closed handles count as unknown: Start answers 2 and key codes get an
    // error.
    m_sessions.clear();
}

QString FakeRemoteDesktopPortal::introspect(const QString&) const
{
    return {};
}

// Builds the path from the caller's name and its handle_token, so the client can work it out and
// subscribe before calling. Sender ":1.42" with token "t1" gives a path ending in
// "/request/1_42/t1".
QString FakeRemoteDesktopPortal::requestPath(const QDBusMessage& message, const QVariantMap& options) const
{
    return QLatin1String(portalPath) + QStringLiteral("/request/") + escapedSender(message.service()) +
           QLatin1Char('/') + options.value(QStringLiteral("handle_token")).toString();
}

void FakeRemoteDesktopPortal::respond(const QString& path, uint response, const QVariantMap& results)
{
    // After the method's reply, as the real portal answers once the user has.
    QTimer::singleShot(0, this, [this, path, response, results] {
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        signal << response << results;
        m_bus.send(signal);
    });
}

// Returns true once a message has been replied to; false leaves it to QtDBus to report it as not
// handled. Argument counts are checked before any argument is indexed.
bool FakeRemoteDesktopPortal::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QList<QVariant> args = message.arguments();
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
        message.member() == QLatin1String("Get") && args.size() == 2 &&
        args[0].toString() == QLatin1String(remoteDesktop)) {
        const QString property = args[1].toString();
        QVariant value;
        if (property == QLatin1String("version"))
            value = uint(m_version);
        else if (property == QLatin1String("AvailableDeviceTypes"))
            value = uint(availableDevices);
        else
            return false;
        // Properties.Get returns a variant, so the value needs the QDBusVariant wrapper; without
        // it the reply would have a bare uint signature.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        return true;
    }
    if (message.interface() == QLatin1String("org.freedesktop.portal.Session") &&
        message.member() == QLatin1String("Close")) {
        m_sessions.remove(message.path());
        connection.send(message.createReply());
        return true;
    }
    if (message.interface() != QLatin1String(remoteDesktop))
        return false;

    const QString member = message.member();
    if (member == QLatin1String("CreateSession") && args.size() == 1) {
        const QVariantMap options = qdbus_cast<QVariantMap>(args[0]);
        const QString request = requestPath(message, options);
        const QString session = QLatin1String(portalPath) + QStringLiteral("/session/") +
                                escapedSender(message.service()) + QLatin1Char('/') +
                                options.value(QStringLiteral("session_handle_token")).toString();
        m_sessions.insert(session);
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        // The real portal hands the handle back as a string.
        respond(request, 0, {{QStringLiteral("session_handle"), session}});
        return true;
    }
    if (member == QLatin1String("SelectDevices") && args.size() == 2) {
        const QString session = pathOf(args[0]);
        const QVariantMap options = qdbus_cast<QVariantMap>(args[1]);
        selectOptions.append(options);
        const QString request = requestPath(message, options);
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        // Holds an empty string when no token was sent, which Start treats as no token. Selecting
        // again for the same session replaces the earlier one.
        m_sessionTokens.insert(session, options.value(QStringLiteral("restore_token")).toString());
        // An unknown session still gets a normal method reply; the failure shows only as response
        // 2 in the signal.
        respond(request, m_sessions.contains(session) ? 0 : 2, {});
        return true;
    }
    if (member == QLatin1String("Start") && args.size() == 3) {
        handleStart(message);
        return true;
    }
    if (member == QLatin1String("NotifyKeyboardKeycode") && args.size() == 4) {
        // The error is sent as the reply itself, since this method has no request object to signal
        // on, and the key is not recorded.
        if (!m_sessions.contains(pathOf(args[0]))) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                     QStringLiteral("No such session")));
            return true;
        }
        keys.append({args[2].toInt(), args[3].toUInt()});
        connection.send(message.createReply());
        return true;
    }
    return false;
}

// Replies first, then settles the outcome: response 0 for allowed, 1 for refused, 2 for an unknown
// session, or no signal at all for Answer::never.
void FakeRemoteDesktopPortal::handleStart(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    const QString session = pathOf(args[0]);
    const QVariantMap options = qdbus_cast<QVariantMap>(args[2]);
    const QString request = requestPath(message, options);
    m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    if (!m_sessions.contains(session)) {
        respond(request, 2, {});
        return;
    }
    // A token it issued is good once, and spares the user the question.
    const QString token = m_sessionTokens.value(session);
    // Example: a persisting Start issues "token-1". A later session bringing it is restored, uses
    // it up and, if it persists too, receives "token-2". Bringing "token-1" once more counts as a
    // new dialog.
    const bool restored = m_version >= 2 && !token.isEmpty() && issuedTokens.contains(token);
    if (restored)
        issuedTokens.removeAll(token);
    Answer answer = Answer::allow;
    // A restored session skips startAnswer, so it is allowed even when the test has set refuse or
    // never.
    if (!restored) {
        ++dialogsShown;
        answer = startAnswer;
    }
    if (answer == Answer::never) {
        pendingRequests.append(request);
        return;
    }
    if (answer == Answer::refuse) {
        respond(request, 1, {});
        return;
    }
    QVariantMap results{{QStringLiteral("devices"), uint(1)}};
    // Read from the latest SelectDevices call; with none made, nothing persists and no token is
    // handed out.
    const bool persist =
        !selectOptions.isEmpty() && selectOptions.last().value(QStringLiteral("persist_mode")).toUInt() != 0;
    if (m_version >= 2 && persist) {
        const QString next = QStringLiteral("token-%1").arg(++m_tokenCounter);
        issuedTokens.append(next);
        results.insert(QStringLiteral("restore_token"), next);
    }
    respond(request, 0, results);
}
