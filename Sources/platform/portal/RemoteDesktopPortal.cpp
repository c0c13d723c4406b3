/*
 * Opens a keyboard session with the desktop portal through a chain of asynchronous D-Bus calls,
 * then sends keys over it. start() asks for the interface version; the reply leads to
 * CreateSession, SelectDevices and Start, and each successful Response moves the chain on until
 * the state is ready. m_step names the one Response awaited, and m_generation lets late replies of
 * an earlier session be dropped. Errors end in fail(), which closes what is open and leaves the
 * state gone, from where start() may begin again; a refusal is final.
 */
#include "platform/portal/RemoteDesktopPortal.h"

#include "platform/Logging.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <utility>

namespace {

constexpr char requestInterface[] = "org.freedesktop.portal.Request";
constexpr char sessionInterface[] = "org.freedesktop.portal.Session";
// A method call gets this long for its reply (the user's answer comes later, as a signal).
constexpr int callTimeoutMs = 25'000;
// The version that keeps a permission behind a restore token.
constexpr unsigned persistVersion = 2;
// Kept until the user takes it back.
constexpr unsigned persistUntilRevoked = 2;

// Takes a handle sent either as a D-Bus object path or as a plain string. A missing value gives an
// empty string, which onResponse() treats as a failure and onRequestReturned() as no news.
QString objectPathOf(const QVariant& value)
{
    if (value.canConvert<QDBusObjectPath>() && value.userType() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

RemoteDesktopPortal::RemoteDesktopPortal(QDBusConnection bus, TokenStore tokens, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_tokens(std::move(tokens))
{
    m_serviceWatcher =
        new QDBusServiceWatcher(QLatin1String(serviceName), m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // Before its first answer the portal may still be starting (bus activation).
                if ((m_state != State::starting && m_state != State::ready) || m_portalOwner.isEmpty())
                    return;
                // A new owner counts as a loss as well: the session belongs to the process that
                // answered, and its replacement does not know it.
                if (newOwner.isEmpty() || newOwner != m_portalOwner)
                    fail(QStringLiteral("the portal left the bus"));
            });
}

RemoteDesktopPortal::~RemoteDesktopPortal()
{
    closeSession();
}

void RemoteDesktopPortal::setState(State state)
{
    if (m_state == state)
        return;
    // Stored before the signal, so a slot that calls state() or start() already meets the new
    // state.
    m_state = state;
    Q_EMIT stateChanged(state);
}

// Ends the session after an error. The state changes last because a slot on stateChanged may call
// start() at once: by then the old paths are cleared and the generation is raised, so nothing here
// undoes the new attempt.
void RemoteDesktopPortal::fail(const QString& why)
{
    qCWarning(lcPlatform, "RemoteDesktop portal session ended: %s", qUtf8Printable(why));
    stopListening();
    closeSession();
    ++m_generation;
    m_step = Step::none;
    setState(State::gone);
}

void RemoteDesktopPortal::start()
{
    // Only idle and gone get past this, so repeated calls while the user is still deciding open no
    // second session.
    if (m_state == State::starting || m_state == State::ready || m_state == State::refused)
        return;
    ++m_generation;
    // An empty owner makes the service watcher ignore the name appearing on the bus, which is what
    // happens when this very call starts the portal.
    m_portalOwner.clear();
    setState(State::starting);
    QDBusMessage get =
        QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QLatin1String(interfaceName) << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, callTimeoutMs), this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_generation)
            return;
        const QDBusMessage reply = watcher->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            fail(QStringLiteral("no RemoteDesktop portal: ") + watcher->error().message());
            return;
        }
        // The unique name of whoever replied. Later replies and signals are compared with it,
        // since the well-known name does not appear as their sender.
        m_portalOwner = reply.service();
        m_version = reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
        QVariantMap options;
        // The counter is shared with the request tokens: in the first session this is zerbkorvel1,
        // and the CreateSession request below gets zerbkorvel2.
        options.insert(QStringLiteral("session_handle_token"), QStringLiteral("zerbkorvel%1").arg(++m_tokenCounter));
        callRequest(Step::createSession, QStringLiteral("CreateSession"), {}, options);
    });
}

void RemoteDesktopPortal::callRequest(Step step, const QString& method, const QList<QVariant>& arguments,
                                      QVariantMap options)
{
    // The request's path is known before the call, so its answer cannot come before
    // anyone listens.
    const QString token = QStringLiteral("zerbkorvel%1").arg(++m_tokenCounter);
    options.insert(QStringLiteral("handle_token"), token);
    // The path holds the unique name without its colon and with dots replaced: ":1.42" becomes
    // "1_42", giving /org/freedesktop/portal/desktop/request/1_42/zerbkorvel2.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    listenForResponse(QLatin1String(objectPath) + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);
    m_step = step;

    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                                       QLatin1String(interfaceName), method);
    QList<QVariant> all = arguments;
    all.append(options);
    call.setArguments(all);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, step, generation] {
        watcher->deleteLater();
        // The Response can overtake the method's own reply. m_step has then moved on, and handling
        // the reply would set the listener back to a request already answered.
        if (generation == m_generation && step == m_step)
            onRequestReturned(watcher, step);
    });
}

void RemoteDesktopPortal::onRequestReturned(QDBusPendingCallWatcher* watcher, Step)
{
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        fail(QStringLiteral("a call failed: ") + watcher->error().message());
        return;
    }
    if (reply.service() != m_portalOwner) {
        fail(QStringLiteral("another program answered for the portal"));
        return;
    }
    // A portal older than the documented path scheme names the request itself.
    const QString handle = objectPathOf(reply.arguments().constFirst());
    // Moves the subscription to the path the portal returned; m_step stays as it is, since the
    // same answer is still awaited.
    if (!handle.isEmpty() && handle != m_requestPath) {
        stopListening();
        listenForResponse(handle);
    }
}

void RemoteDesktopPortal::listenForResponse(const QString& requestPath)
{
    m_requestPath = requestPath;
    m_bus.connect(QLatin1String(serviceName), requestPath, QLatin1String(requestInterface), QStringLiteral("Response"),
                  this, SLOT(onResponse(uint, QVariantMap, QDBusMessage)));
}

void RemoteDesktopPortal::stopListening()
{
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(QLatin1String(serviceName), m_requestPath, QLatin1String(requestInterface),
                     QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap, QDBusMessage)));
    m_requestPath.clear();
}

void RemoteDesktopPortal::onResponse(uint response, const QVariantMap& results, const QDBusMessage& message)
{
    // Drops signals for an earlier request, and those that come when no answer is due.
    if (message.path() != m_requestPath || m_step == Step::none)
        return;
    if (message.service() != m_portalOwner) {
        qCWarning(lcPlatform, "A RemoteDesktop answer not from the portal was ignored");
        return;
    }
    stopListening();
    // Both the request path and the step are reset before the switch, because the cases below call
    // callRequest(), which sets them for the next request. Resetting afterwards would wipe out
    // that new request.
    const Step step = std::exchange(m_step, Step::none);
    // 1: the user said no (or closed the dialog); anything else but 0: the portal failed.
    if (response == 1) {
        qCInfo(lcPlatform, "The RemoteDesktop portal was refused");
        closeSession();
        // With an empty token stored, selectDevices() has no restore_token to present.
        if (m_tokens.save)
            m_tokens.save(QString());
        setState(State::refused);
        return;
    }
    if (response != 0) {
        fail(QStringLiteral("the portal answered %1").arg(response));
        return;
    }
    switch (step) {
    case Step::createSession:
        m_sessionPath = objectPathOf(results.value(QStringLiteral("session_handle")));
        if (m_sessionPath.isEmpty()) {
            fail(QStringLiteral("no session handle"));
            return;
        }
        // Subscribed before the next call, so a session closed while the user is still being asked
        // is noticed too.
        m_bus.connect(QLatin1String(serviceName), m_sessionPath, QLatin1String(sessionInterface),
                      QStringLiteral("Closed"), this, SLOT(onSessionClosed(QDBusMessage)));
        selectDevices();
        return;
    case Step::selectDevices:
        startSession();
        return;
    case Step::start: {
        const uint devices = results.value(QStringLiteral("devices")).toUInt();
        // devices is a bit mask: 3 & 1 is 1 and passes, while 2 & 1 is 0, a session that cannot
        // type and so is closed and counted as refused.
        if (!(devices & keyboardDevice)) {
            qCInfo(lcPlatform, "The RemoteDesktop portal started without a keyboard");
            closeSession();
            setState(State::refused);
            return;
        }
        // Saved after every successful start that returns one, so the next session presents the
        // latest token.
        const QString token = results.value(QStringLiteral("restore_token")).toString();
        if (!token.isEmpty() && m_tokens.save)
            m_tokens.save(token);
        setState(State::ready);
        return;
    }
    case Step::none:
        return;
    }
}

void RemoteDesktopPortal::selectDevices()
{
    QVariantMap options;
    options.insert(QStringLiteral("types"), uint(keyboardDevice));
    // A version 1 portal gets only the device types, and no token is loaded for it.
    if (m_version >= persistVersion) {
        options.insert(QStringLiteral("persist_mode"), uint(persistUntilRevoked));
        const QString token = m_tokens.load ? m_tokens.load() : QString();
        if (!token.isEmpty())
            options.insert(QStringLiteral("restore_token"), token);
    }
    callRequest(Step::selectDevices, QStringLiteral("SelectDevices"),
                {QVariant::fromValue(QDBusObjectPath(m_sessionPath))}, options);
}

void RemoteDesktopPortal::startSession()
{
    // callTimeoutMs bounds only the method's reply. No timer runs for the Response, so the state
    // stays starting for as long as the user takes to decide.
    callRequest(Step::start, QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), QString()},
                {});
}

void RemoteDesktopPortal::onSessionClosed(const QDBusMessage& message)
{
    if (message.path() != m_sessionPath || message.service() != m_portalOwner)
        return;
    // Cleared first, so that closeSession() inside fail() sends no Close to a session that has
    // already ended.
    m_sessionPath.clear();
    fail(QStringLiteral("the desktop closed the session"));
}

// Does nothing without a session, so every way out may call it. The Closed subscription goes
// first, so that closing the session here is not reported as the desktop closing it.
void RemoteDesktopPortal::closeSession()
{
    if (m_sessionPath.isEmpty())
        return;
    m_bus.disconnect(QLatin1String(serviceName), m_sessionPath, QLatin1String(sessionInterface),
                     QStringLiteral("Closed"), this, SLOT(onSessionClosed(QDBusMessage)));
    // Sent, not waited for.
    m_bus.send(QDBusMessage::createMethodCall(QLatin1String(serviceName), m_sessionPath,
                                              QLatin1String(sessionInterface), QStringLiteral("Close")));
    m_sessionPath.clear();
}

void RemoteDesktopPortal::sendKeycode(quint32 evdevCode, bool pressed)
{
    if (m_state != State::ready)
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(serviceName), QLatin1String(objectPath),
                                       QLatin1String(interfaceName), QStringLiteral("NotifyKeyboardKeycode"));
    call << QVariant::fromValue(QDBusObjectPath(m_sessionPath)) << QVariantMap() << int(evdevCode)
         << uint(pressed ? 1 : 0);
    // Calls on one connection arrive in order; a refused one says the session is over.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    const quint64 generation = m_generation;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // Several keys may be under way when the session breaks. The first error calls fail(),
        // which changes state and generation, so the errors of the others do nothing.
        if (watcher->isError() && generation == m_generation && m_state == State::ready)
            fail(QStringLiteral("a key was refused: ") + watcher->error().message());
    });
}
