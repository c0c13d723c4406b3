/*
 * Plays the desktop's shortcut portal on a private D-Bus daemon, with separate connections for the
 * portal, the client and a third sender. start() launches the bus and puts the portal on it;
 * handleMessage() then receives the calls, keeps at most one session with its bound shortcuts, and
 * answers session and list requests through respond(), which pairs a method reply with a Response
 * signal. Other methods send signals to that session's owner as the desktop would, and sync()
 * waits until such signals have reached the client. The `answer` setting chooses between binding,
 * refusal, an error and silence.
 */
#include "support/FakeGlobalShortcutsPortal.h"

#include "support/EventLoopWait.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// One entry of the portal's shortcut list, sent over D-Bus as a structure of a string and a
// string-to-variant map. The two operators below must write and read the fields in the same order.
struct FakeShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const FakeShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, FakeShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro specialises a Qt template and so has to stand at global scope, which is why the
// unnamed namespace is closed around it.
Q_DECLARE_METATYPE(FakeShortcut)

namespace {

// Qt keeps connections by name for the whole process, and connecting under a used name gives back
// the old connection. The counter gives each instance names of its own.
int g_instance = 0;

// Turns a unique bus name into the form used in object paths: ":1.42" loses its colon and becomes
// "1_42".
QString senderElement(const QString& uniqueName)
{
    QString sender = uniqueName.mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return sender;
}

} // namespace

FakeGlobalShortcutsPortal::FakeGlobalShortcutsPortal()
{
    // Must run before a list is sent or decoded: Qt can marshal a custom type only once it is
    // registered, and the list needs its own registration besides the element's.
    qDBusRegisterMetaType<FakeShortcut>();
    qDBusRegisterMetaType<QList<FakeShortcut>>();
    const QString n = QString::number(++g_instance);
    m_portalName = QStringLiteral("zk-fake-portal-") + n;
    m_clientName = QStringLiteral("zk-fake-portal-client-") + n;
    m_otherName = QStringLiteral("zk-fake-portal-other-") + n;
}

FakeGlobalShortcutsPortal::~FakeGlobalShortcutsPortal()
{
    // The connections belong to Qt's process-wide table and would outlive this object, so they are
    // closed by name, while the bus is still running.
    for (const QString& name : {m_portalName, m_clientName, m_otherName})
        QDBusConnection::disconnectFromBus(name);
    if (m_bus.state() != QProcess::NotRunning) {
        // Asks the daemon to stop and kills it only if it is still there after 3 seconds. The last
        // wait lets a killed process be collected before QProcess is destroyed.
        m_bus.terminate();
        if (!m_bus.waitForFinished(3000))
            m_bus.kill();
        m_bus.waitForFinished(3000);
    }
}

// Runs the steps in order and stops at the first that fails, with its reason. With `serve` false
// the bus and both connections exist but nobody owns the portal's name, as on a desktop without a
// portal.
bool FakeGlobalShortcutsPortal::start(bool serve)
{
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    // A bus with no service folders: nothing on it but what the test puts there.
    QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write the bus configuration"));
    // The policy lets any connection own any name, which registerService() below depends on.
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // Closing writes out buffered data; the daemon opens the file by its path right afterwards.
    config.close();
    // --nofork keeps the daemon as the direct child of this QProcess, so the destructor can stop
    // it. --print-address=1 puts the address on standard output, where readLine() picks it up.
    m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_bus.waitForStarted(5000))
        return fail(QStringLiteral("dbus-daemon did not start"));
    // The wait also ends when the daemon exits, so a bad start does not cost the full 10 seconds.
    // The second check then tells an address from an exit without one.
    if (!waitFor([this] { return m_bus.canReadLine() || m_bus.state() == QProcess::NotRunning; }, 10000) ||
        !m_bus.canReadLine())
        return fail(QStringLiteral("dbus-daemon gave no address"));
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    QDBusConnection portal = QDBusConnection::connectToBus(m_address, m_portalName);
    // clientBus() opens the client's connection here as a side effect, so both ends are known to
    // work before start() goes on.
    if (!portal.isConnected() || !clientBus().isConnected())
        return fail(QStringLiteral("cannot reach the private bus"));
    if (!serve)
        return true;
    // SubPath routes calls for all paths below this one to handleMessage() too. Session objects
    // are never registered on their own, so a Close call on one would not arrive without it.
    if (!portal.registerVirtualObject(portalPath, this, QDBusConnection::SubPath))
        return fail(QStringLiteral("cannot put the portal's object on the bus"));
    // The name is taken last, so that a client watching for it finds the object already in place.
    if (!portal.registerService(portalService))
        return fail(QStringLiteral("cannot take the portal's name"));
    return true;
}

QDBusConnection FakeGlobalShortcutsPortal::clientBus() const
{
    // Looks up an existing connection by name and opens none. If the client's connection was
    // closed, the line below makes a new one, which gets a new unique name on the bus.
    QDBusConnection client(m_clientName);
    if (client.isConnected())
        return client;
    return QDBusConnection::connectToBus(m_address, m_clientName);
}

void FakeGlobalShortcutsPortal::pressFromElsewhere(const QString& id)
{
    // Sends the same "Activated" signal as the portal would, from a third connection. Only the
    // sender differs, which lets a test see whether the client checks it.
    QDBusConnection other = QDBusConnection::connectToBus(m_address, m_otherName);
    QDBusMessage signal =
        QDBusMessage::createTargetedSignal(m_sessionOwner, portalPath, shortcutsInterface, QStringLiteral("Activated"));
    signal << QVariant::fromValue(QDBusObjectPath(m_session)) << id << qulonglong(0) << QVariantMap();
    other.send(signal);
}

void FakeGlobalShortcutsPortal::emitShortcut(const char* name, const QString& id)
{
    // Without a session there is no owner to address and no session path to put in the signal.
    if (m_session.isEmpty())
        return;
    QDBusMessage signal =
        QDBusMessage::createTargetedSignal(m_sessionOwner, portalPath, shortcutsInterface, QString::fromLatin1(name));
    signal << QVariant::fromValue(QDBusObjectPath(m_session)) << id << qulonglong(0) << QVariantMap();
    QDBusConnection(m_portalName).send(signal);
}

void FakeGlobalShortcutsPortal::rebindInDesktop(const QString& id, const QString& trigger)
{
    // The stored trigger is changed before the signal is built, because shortcutList() reads it
    // from here. An unknown id changes nothing, but the signal still goes out with the full list.
    for (auto& [boundId, boundTrigger] : m_bound) {
        if (boundId == id)
            boundTrigger = trigger;
    }
    QDBusMessage signal = QDBusMessage::createTargetedSignal(m_sessionOwner, portalPath, shortcutsInterface,
                                                             QStringLiteral("ShortcutsChanged"));
    signal << QVariant::fromValue(QDBusObjectPath(m_session)) << shortcutList();
    QDBusConnection(m_portalName).send(signal);
}

void FakeGlobalShortcutsPortal::disappear()
{
    QDBusConnection portal(m_portalName);
    portal.unregisterObject(portalPath, QDBusConnection::UnregisterTree);
    portal.unregisterService(portalService);
    // With the session gone, emitShortcut() does nothing from here on.
    m_session.clear();
}

bool FakeGlobalShortcutsPortal::sync()
{
    // The bus keeps one sender's messages in order: the answer to a call from the client's
    // connection comes after everything the portal sent before it, and Qt hands the
    // client's objects those earlier messages before it finishes this call.
    for (const QString& name : {m_portalName, m_otherName}) {
        // Order holds for one sender at a time, so each connection that may have sent signals
        // needs a ping of its own. The third one exists only after pressFromElsewhere().
        const QDBusConnection sender(name);
        if (!sender.isConnected())
            continue;
        // Addressed to the connection's unique name, not the portal's, so it also works after
        // disappear() or when nothing is served. The D-Bus library answers Ping itself and
        // handleMessage() is not involved.
        QDBusMessage ping =
            QDBusMessage::createMethodCall(sender.baseService(), QStringLiteral("/"),
                                           QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
        // Asynchronous because both ends live in this process: the wait has to keep events running
        // so that the client's objects get their signals.
        QDBusPendingCallWatcher watcher(clientBus().asyncCall(ping, 5000));
        bool finished = false;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&finished] { finished = true; });
        // Longer than the call's own limit of 5 seconds, so the call ends by reply or error before
        // this wait gives up.
        if (!waitFor([&finished] { return finished; }, 10000))
            return false;
    }
    QCoreApplication::processEvents();
    return true;
}

QVariant FakeGlobalShortcutsPortal::shortcutList() const
{
    QList<FakeShortcut> list;
    // The id doubles as the description, and the bound trigger is reported as its display text.
    for (const auto& [id, trigger] : m_bound)
        list.append({id, {{QStringLiteral("description"), id}, {QStringLiteral("trigger_description"), trigger}}});
    return QVariant::fromValue(list);
}

// Gives the two answers a portal request has: a method reply carrying the request's path, and a
// Response signal on that path with the outcome.
void FakeGlobalShortcutsPortal::respond(const QDBusMessage& call, const QString& requestPath, uint response,
                                        const QVariantMap& results)
{
    QDBusConnection portal(m_portalName);
    QDBusMessage signal = QDBusMessage::createTargetedSignal(
        call.service(), requestPath, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
    signal << response << results;
    const QDBusMessage reply = call.createReply(QVariant::fromValue(QDBusObjectPath(requestPath)));
    // Both orders can be tested, since a client that subscribes only after the reply would miss a
    // signal sent before it. With silence the reply still goes out, so the call succeeds and the
    // client is left waiting for the outcome.
    if (responseBeforeReply) {
        if (answer != Answer::silence)
            portal.send(signal);
        portal.send(reply);
    } else {
        portal.send(reply);
        if (answer != Answer::silence)
            portal.send(signal);
    }
}

// Returning true tells Qt that the message was handled, and each such branch has sent its own
// reply. False leaves Qt to answer with an error.
bool FakeGlobalShortcutsPortal::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    const QString member = message.member();
    const QList<QVariant> arguments = message.arguments();
    // The property's name is not looked at: any property of the shortcuts interface reads as the
    // unsigned number 1. It is wrapped in QDBusVariant because Get returns a variant.
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
        if (arguments.value(0).toString() != shortcutsInterface)
            connection.send(
                message.createErrorReply(QDBusError::UnknownInterface, QStringLiteral("no such interface")));
        else
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
        return true;
    }
    if (message.interface() == QLatin1String("org.freedesktop.portal.Session") && member == QLatin1String("Close")) {
        // Only closing the current session clears state and counts. A Close on another path is
        // answered just the same but changes nothing.
        if (message.path() == m_session) {
            m_session.clear();
            m_bound.clear();
            ++m_closed;
        }
        connection.send(message.createReply());
        return true;
    }
    if (message.interface() != shortcutsInterface)
        return false;
    // For an incoming message service() is the caller's unique name, so paths built from it differ
    // between connections.
    const QString sender = senderElement(message.service());
    if (member == QLatin1String("CreateSession")) {
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(0));
        Created created{message.service(), options.value(QStringLiteral("session_handle_token")).toString(), {}};
        const QVariant shortcuts = options.value(QStringLiteral("shortcuts"));
        // A nested list inside a variant map arrives still encoded as a QDBusArgument; qdbus_cast
        // decodes it with the operator defined above.
        for (const FakeShortcut& s : qdbus_cast<QList<FakeShortcut>>(shortcuts.value<QDBusArgument>()))
            created.shortcuts.append({s.id, s.properties});
        // Recorded before the outcome is chosen, so attempts that end in an error or refusal can
        // be inspected as well.
        m_created.append(created);
        if (answer == Answer::error) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("not for you")));
            return true;
        }
        // A caller ":1.7" with the token "t1" gets a path ending in "/session/1_7/t1".
        const QString session = QStringLiteral("/org/freedesktop/portal/desktop/session/") + sender + QLatin1Char('/') +
                                created.sessionToken;
        // The same caller reusing its token while that session is open gets an error. A different
        // token passes and replaces the old session, since only one is kept.
        if (!m_session.isEmpty() && m_session == session) {
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("session exists")));
            return true;
        }
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') +
                                options.value(QStringLiteral("handle_token")).toString();
        // Unlike the error case, the call itself succeeds here and the refusal travels as response
        // code 2 in the signal. The current session is left alone.
        if (answer == Answer::refuse) {
            respond(message, request, 2, {});
            return true;
        }
        m_session = session;
        m_sessionOwner = message.service();
        // Drops the previous session's shortcuts before new ones are bound. This and the loop
        // below must come before shortcutList() is called for the results.
        m_bound.clear();
        // Other answers that get this far, such as silence, still open a session, but with nothing
        // bound.
        if (answer == Answer::bind) {
            for (const auto& [id, properties] : std::as_const(created.shortcuts)) {
                const QString preferred = properties.value(QStringLiteral("preferred_trigger")).toString();
                // A test can set triggerFor to assign a trigger other than the preferred one;
                // unset, the client's wish is granted.
                m_bound.append({id, triggerFor ? triggerFor(id, preferred) : preferred});
            }
        }
        QVariantMap results{{QStringLiteral("session_handle"), QVariant::fromValue(QDBusObjectPath(session))}};
        // When this is off, the client learns its triggers only by asking through ListShortcuts.
        if (shortcutsInCreateAnswer)
            results.insert(QStringLiteral("shortcuts"), shortcutList());
        respond(message, request, 0, results);
        return true;
    }
    if (member == QLatin1String("ListShortcuts")) {
        // The options are the second argument here, after the session handle, while CreateSession
        // has them first.
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.value(1));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') +
                                options.value(QStringLiteral("handle_token")).toString();
        // Lists what is bound at present without comparing the session handle, and reports success
        // even if the list is empty.
        respond(message, request, 0, {{QStringLiteral("shortcuts"), shortcutList()}});
        return true;
    }
    return false;
}

QString FakeGlobalShortcutsPortal::introspect(const QString&) const
{
    // No description is offered; handleMessage() goes by the interface and member names in each
    // message and does not need one.
    return {};
}
