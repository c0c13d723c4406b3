/*
 * Binds the application's shortcuts through the desktop portal on D-Bus, one round at a time.
 * bind() records the wanted list and starts a round, which finds the portal or closes the old
 * session, creates a new session and takes the bindings from its answer or from a separate list
 * request. Each portal request is answered twice, by a method reply and by a later Response signal
 * that carries the results. m_round marks the current attempt: fail() raises it, so replies from
 * before are dropped, and leaves the source unavailable, after which bind() does nothing.
 */
#include "platform/portal/GlobalShortcutsPortal.h"

#include "platform/KeyEventSource.h"
#include "platform/Logging.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QHash>
#include <QTimer>

// The well-known name serves to find the portal and to watch its owner; later calls go to the
// unique connection name kept in m_portalOwner.
const QString GlobalShortcutsPortal::service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString GlobalShortcutsPortal::objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString GlobalShortcutsPortal::interfaceName = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

namespace {

// These two interfaces live on the objects made for each request and session, not on objectPath.
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// One element of the portal's a(sa{sv}) shortcut lists.
struct PortalShortcut {
    // The caller's own id, by which bindingsFrom() matches the answer to the request.
    QString id;
    // Carries "description" and perhaps "preferred_trigger" on the way out, and
    // "trigger_description" on the way back.
    QVariantMap properties;
};
using PortalShortcuts = QList<PortalShortcut>;

// The order of the fields fixes the D-Bus signature (sa{sv}), so it must stay the same here and in
// the reading operator.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro specializes a template at global scope, so the unnamed namespace is closed around it
// and opened again.
Q_DECLARE_METATYPE(PortalShortcut)

namespace {

// xkb key names of the model's key codes; printable keys as a US keyboard names them at
// their place.
const QHash<quint16, QString>& keyNames()
{
    // Built once, on the first call. Codes left out, such as the modifier keys 54 to 62, have no
    // name and so yield no preferred trigger.
    static const QHash<quint16, QString> names = [] {
        QHash<quint16, QString> n;
        const std::pair<quint16, const char*> rows[] = {
            {0, "a"},
            {1, "s"},
            {2, "d"},
            {3, "f"},
            {4, "h"},
            {5, "g"},
            {6, "z"},
            {7, "x"},
            {8, "c"},
            {9, "v"},
            {10, "less"},
            {11, "b"},
            {12, "q"},
            {13, "w"},
            {14, "e"},
            {15, "r"},
            {16, "y"},
            {17, "t"},
            {18, "1"},
            {19, "2"},
            {20, "3"},
            {21, "4"},
            {22, "6"},
            {23, "5"},
            {24, "equal"},
            {25, "9"},
            {26, "7"},
            {27, "minus"},
            {28, "8"},
            {29, "0"},
            {30, "bracketright"},
            {31, "o"},
            {32, "u"},
            {33, "bracketleft"},
            {34, "i"},
            {35, "p"},
            {36, "Return"},
            {37, "l"},
            {38, "j"},
            {39, "apostrophe"},
            {40, "k"},
            {41, "semicolon"},
            {42, "backslash"},
            {43, "comma"},
            {44, "slash"},
            {45, "n"},
            {46, "m"},
            {47, "period"},
            {48, "Tab"},
            {49, "space"},
            {50, "grave"},
            {51, "BackSpace"},
            {53, "Escape"},
            {63, "Menu"},
            {65, "KP_Decimal"},
            {67, "KP_Multiply"},
            {69, "KP_Add"},
            {71, "Num_Lock"},
            {75, "KP_Divide"},
            {76, "KP_Enter"},
            {78, "KP_Subtract"},
            {81, "KP_Equal"},
            {82, "KP_0"},
            {83, "KP_1"},
            {84, "KP_2"},
            {85, "KP_3"},
            {86, "KP_4"},
            {87, "KP_5"},
            {88, "KP_6"},
            {89, "KP_7"},
            {91, "KP_8"},
            {92, "KP_9"},
            {114, "Insert"},
            {115, "Home"},
            {116, "Prior"},
            {117, "Delete"},
            {119, "End"},
            {121, "Next"},
            {123, "Left"},
            {124, "Right"},
            {125, "Down"},
            {126, "Up"},
            {122, "F1"},
            {120, "F2"},
            {99, "F3"},
            {118, "F4"},
            {96, "F5"},
            {97, "F6"},
            {98, "F7"},
            {100, "F8"},
            {101, "F9"},
            {109, "F10"},
            {103, "F11"},
            {111, "F12"},
            {105, "F13"},
            {107, "F14"},
            {113, "F15"},
            {106, "F16"},
            {64, "F17"},
            {79, "F18"},
            {80, "F19"},
            {90, "F20"},
        };
        for (const auto& [code, name] : rows)
            n.insert(code, QString::fromLatin1(name));
        return n;
    }();
    return names;
}

// A signal's or a result's object path, which some portals send as a string.
QString pathOf(const QVariant& value)
{
    // A missing argument arrives as an invalid QVariant and gives an empty path, which callers
    // have to treat as no path.
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

// Receives the D-Bus signals and hands them on to the portal object's handlers. Its slots take the
// whole QDBusMessage because the handlers check the sender and path as well as the arguments.
class GlobalShortcutsPortal::Listener : public QObject {
    Q_OBJECT
public:
    explicit Listener(GlobalShortcutsPortal& portal) : QObject(&portal), m_portal(portal) {}

public Q_SLOTS:
    void response(const QDBusMessage& message) { m_portal.handleResponse(message); }
    void activated(const QDBusMessage& message) { m_portal.handleActivated(message); }
    void deactivated(const QDBusMessage& message) { m_portal.handleDeactivated(message); }
    void shortcutsChanged(const QDBusMessage& message) { m_portal.handleShortcutsChanged(message); }

private:
    GlobalShortcutsPortal& m_portal;
};

// Builds the trigger text offered to the desktop, modifiers first in a fixed order: code 40 with
// control and shift gives "CTRL+SHIFT+k". A code without a name gives an empty text, and
// createSession() then sends no preference.
QString GlobalShortcutsPortal::preferredTrigger(VirtualKeyCode keyCode, int modifiers)
{
    const auto name = keyNames().constFind(rawKeyCode(keyCode));
    if (name == keyNames().constEnd())
        return {};
    QString trigger;
    const std::pair<int, const char*> flags[] = {{KeyEventSource::controlModifier, "CTRL+"},
                                                 {KeyEventSource::optionModifier, "ALT+"},
                                                 {KeyEventSource::shiftModifier, "SHIFT+"},
                                                 {KeyEventSource::commandModifier, "LOGO+"}};
    for (const auto& [flag, text] : flags) {
        if (modifiers & flag)
            trigger += QLatin1String(text);
    }
    return trigger + *name;
}

// The token becomes part of a D-Bus object path, whose elements may hold only ASCII letters,
// digits and underscores. "my-app.2" becomes "my_app_2".
QString GlobalShortcutsPortal::sessionTokenFor(const QString& name)
{
    QString token;
    for (QChar c : name)
        token += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QLatin1Char('_');
    return token.isEmpty() ? QStringLiteral("shortcuts") : token;
}

GlobalShortcutsPortal::GlobalShortcutsPortal(Options options, QObject* parent)
    : GlobalShortcutsPortal(QDBusConnection::sessionBus(), std::move(options), parent)
{
}

GlobalShortcutsPortal::GlobalShortcutsPortal(const QDBusConnection& bus, Options options, QObject* parent)
    : DesktopShortcutSource(parent), m_bus(std::make_unique<QDBusConnection>(bus)), m_options(std::move(options)),
      m_listener(new Listener(*this)), m_responseBound(new QTimer(this)),
      m_ownerWatch(new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this))
{
    // Both the element and the list type must be registered before a message carries them.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcuts>();
    m_responseBound->setSingleShot(true);
    // The time limit in awaitCall() covers just the method reply, so this timer bounds the wait
    // for the Response signal that follows it.
    connect(m_responseBound, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("the portal did not answer request ") + m_requestPath); });
    connect(m_ownerWatch, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString& oldOwner, const QString& newOwner) {
                portalOwnerChanged(oldOwner, newOwner);
            });
}

GlobalShortcutsPortal::~GlobalShortcutsPortal()
{
    // Callbacks still pending belong to an older round from here on and will not run their
    // handlers.
    ++m_round;
    stopListeningForResponse();
    // The desktop lets the session's shortcuts go with it; nothing waits for the answer.
    if (!m_session.isEmpty() && m_bus->isConnected())
        m_bus->send(
            QDBusMessage::createMethodCall(m_portalOwner, m_session, sessionInterface, QStringLiteral("Close")));
}

void GlobalShortcutsPortal::bind(const QList<Request>& shortcuts)
{
    // A repeated list costs nothing, as it would otherwise close and remake the session.
    // m_wantedOnce lets the first call through even when its list equals the initial value of
    // m_wanted.
    if (m_state == State::unavailable || (m_wantedOnce && shortcuts == m_wanted))
        return;
    m_wanted = shortcuts;
    m_wantedOnce = true;
    // A round already running is left alone: takeAnswer() compares the lists at its end and starts
    // again if they differ.
    if (!m_roundRunning) {
        m_roundRunning = true;
        // Deferred to the event loop so several calls in a row end in one round with the last
        // list. If fail() intervenes, the round number no longer matches and nothing starts.
        QTimer::singleShot(0, this, [this, round = m_round] {
            if (round == m_round)
                startRound();
        });
    }
}

void GlobalShortcutsPortal::startRound()
{
    // The list is fixed for this round, since bind() may replace m_wanted while answers are on
    // their way. Answers are matched against m_asked.
    m_asked = m_wanted;
    if (m_portalOwner.isEmpty()) {
        findPortal();
        return;
    }
    closeSession([this] { createSession(); });
}

void GlobalShortcutsPortal::findPortal()
{
    // Asking for the interface's version starts the portal when it is not running yet, and
    // its answer names the connection it runs on.
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << interfaceName << QStringLiteral("version");
    awaitCall(call, [this](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage) {
            fail(QStringLiteral("no global shortcuts portal: ") + reply.errorMessage());
            return;
        }
        // The unique name, of the form ":1.42", is both the destination of later calls and what
        // fromPortal() compares senders with.
        m_portalOwner = reply.service();
        // Any sender may emit on these paths; the handlers take only the portal's.
        for (const auto& [name, slot] : {std::pair{"Activated", SLOT(activated(QDBusMessage))},
                                         std::pair{"Deactivated", SLOT(deactivated(QDBusMessage))},
                                         std::pair{"ShortcutsChanged", SLOT(shortcutsChanged(QDBusMessage))}}) {
            m_bus->connect(QString(), objectPath, interfaceName, QLatin1String(name), m_listener, slot);
        }
        qCInfo(lcShortcuts, "Global shortcuts portal found on %s", qUtf8Printable(m_portalOwner));
        createSession();
    });
}

void GlobalShortcutsPortal::closeSession(const std::function<void()>& then)
{
    if (m_session.isEmpty()) {
        then();
        return;
    }
    // Cleared before the signal and the call, so a late activation of the old session no longer
    // matches m_session.
    const QString session = std::exchange(m_session, QString());
    // The old session's keys are not ours any more, held or not.
    Q_EMIT shortcutsReset();
    // The new session takes the same token, so it is made once the old one is gone.
    awaitCall(QDBusMessage::createMethodCall(m_portalOwner, session, sessionInterface, QStringLiteral("Close")),
              [then](const QDBusMessage&) { then(); });
}

void GlobalShortcutsPortal::createSession()
{
    PortalShortcuts shortcuts;
    for (const Request& r : std::as_const(m_asked)) {
        QVariantMap properties{{QStringLiteral("description"), r.description}};
        // A shortcut without a key, or with one that has no name, is still sent, leaving the
        // choice of trigger to the desktop.
        const QString trigger = r.keyCode ? preferredTrigger(*r.keyCode, r.modifiers) : QString();
        if (!trigger.isEmpty())
            properties.insert(QStringLiteral("preferred_trigger"), trigger);
        shortcuts.append({r.id, properties});
    }
    // The shortcuts travel with the session's creation. If the answer already lists them the round
    // can finish there; otherwise they are asked for separately.
    QVariantMap options{{QStringLiteral("session_handle_token"), m_options.sessionToken},
                        {QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts)}};
    request(QStringLiteral("CreateSession"), {}, options, [this](const QVariantMap& results) {
        m_session = pathOf(results.value(QStringLiteral("session_handle")));
        // Without a session path, activations could not be matched and no list could be asked for,
        // so the round fails.
        if (m_session.isEmpty()) {
            fail(QStringLiteral("the portal made no session"));
            return;
        }
        if (results.contains(QStringLiteral("shortcuts"))) {
            takeAnswer(bindingsFrom(results.value(QStringLiteral("shortcuts"))));
            return;
        }
        listShortcuts();
    });
}

void GlobalShortcutsPortal::listShortcuts()
{
    request(
        QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(m_session))}, {},
        [this](const QVariantMap& results) { takeAnswer(bindingsFrom(results.value(QStringLiteral("shortcuts")))); });
}

void GlobalShortcutsPortal::takeAnswer(const QList<Binding>& bindings)
{
    // bindingsFrom() returns an empty list when the answer named none of the ids asked for.
    if (bindings.isEmpty()) {
        fail(QStringLiteral("the portal bound none of the shortcuts"));
        return;
    }
    // State and bindings are set before the signal so that its listeners read the new ones.
    m_state = State::bound;
    m_bindings = bindings;
    for (const Binding& b : bindings)
        qCInfo(lcShortcuts, "The desktop bound shortcut %s to \"%s\"", qUtf8Printable(b.id), qUtf8Printable(b.trigger));
    Q_EMIT bindingsChanged();
    // Catches a bind() made during the round or by a listener of the signal just above. If the
    // round asked for A and A with B is wanted by now, another round starts at once.
    // m_roundRunning stays true across it, so bind() cannot schedule a second one beside it.
    if (m_wanted != m_asked) {
        startRound();
        return;
    }
    m_roundRunning = false;
}

QList<DesktopShortcutSource::Binding> GlobalShortcutsPortal::bindingsFrom(const QVariant& shortcuts) const
{
    PortalShortcuts answered;
    // A nested value received from the bus usually arrives still packed in a QDBusArgument and has
    // to be unpacked; one that already has the list type is taken as it is.
    if (shortcuts.canConvert<QDBusArgument>())
        answered = qdbus_cast<PortalShortcuts>(shortcuts.value<QDBusArgument>());
    else
        answered = shortcuts.value<PortalShortcuts>();
    // Only the shortcuts asked for, in that order; one the desktop left out has no keys.
    QList<Binding> bindings;
    // Separates a partial answer from a useless one. Asked for a and b, an answer with only b
    // gives a with an empty trigger and b with its own; an answer with neither gives an empty
    // list. Ids that were not asked for are dropped.
    bool mentioned = false;
    for (const Request& r : std::as_const(m_asked)) {
        Binding binding{r.id, {}};
        for (const PortalShortcut& s : std::as_const(answered)) {
            if (s.id == r.id) {
                binding.trigger = s.properties.value(QStringLiteral("trigger_description")).toString();
                mentioned = true;
            }
        }
        bindings.append(binding);
    }
    return mentioned ? bindings : QList<Binding>();
}

// The single way out for every failed step: it ends the round, closes the session if there is one
// and reports that no shortcuts are held.
void GlobalShortcutsPortal::fail(const QString& why)
{
    // Raised first, so neither a reply on its way nor a start scheduled by bind() can continue the
    // failed round.
    ++m_round;
    m_responseBound->stop();
    stopListeningForResponse();
    qCWarning(lcShortcuts, "Global shortcuts portal unavailable: %s", qUtf8Printable(why));
    if (!m_session.isEmpty() && m_bus->isConnected())
        m_bus->send(
            QDBusMessage::createMethodCall(m_portalOwner, m_session, sessionInterface, QStringLiteral("Close")));
    m_session.clear();
    m_roundRunning = false;
    // Worked out before the state is overwritten; a repeated failure then emits no second
    // bindingsChanged().
    const bool changed = m_state != State::unavailable || !m_bindings.isEmpty();
    m_state = State::unavailable;
    m_bindings.clear();
    // Emitted on every failure, because a key held down at this moment will get no deactivation
    // from the session.
    Q_EMIT shortcutsReset();
    if (changed)
        Q_EMIT bindingsChanged();
}

void GlobalShortcutsPortal::portalOwnerChanged(const QString& oldOwner, const QString&)
{
    // Before the portal is found m_portalOwner is empty, so its being started by findPortal() is
    // not taken for a loss. A replacement by another owner counts as one, since the session
    // belonged to the old connection.
    if (!m_portalOwner.isEmpty() && oldOwner == m_portalOwner)
        fail(QStringLiteral("the portal went away"));
}

QString GlobalShortcutsPortal::nextToken()
{
    // The growing number gives each request its own token and thus its own path, such as
    // "my_app_1" and then "my_app_2".
    return m_options.sessionToken + QStringLiteral("_") + QString::number(++m_tokenNumber);
}

// Sends one portal method and arranges for answered to run with the results of its Response. Just
// one request can be waiting, as its path and callback are kept in single members; the steps of a
// round therefore follow each other from callback to callback.
void GlobalShortcutsPortal::request(const QString& method, const QList<QVariant>& leadingArguments, QVariantMap options,
                                    std::function<void(const QVariantMap&)> answered)
{
    const QString token = nextToken();
    options.insert(QStringLiteral("handle_token"), token);
    // The request's path is known before the call: listening there first, no Response can
    // come before the listening starts.
    QString sender = m_bus->baseService().mid(1);
    // The portal builds the path from the caller's unique name: ":1.42" without its colon becomes
    // "1_42", so the token "my_app_3" gives a path ending in "request/1_42/my_app_3".
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    // Must come before m_requestPath changes, since that member says which subscription to drop.
    stopListeningForResponse();
    m_requestPath = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token;
    m_answered = std::move(answered);
    listenForResponse(true);
    m_responseBound->start(m_options.answerBound);

    QDBusMessage call = QDBusMessage::createMethodCall(m_portalOwner, objectPath, interfaceName, method);
    QList<QVariant> arguments = leadingArguments;
    arguments.append(options);
    call.setArguments(arguments);
    // The predicted path is captured so that this reply can tell whether its request is still the
    // one waiting.
    awaitCall(call, [this, predicted = m_requestPath](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage) {
            fail(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
            return;
        }
        // Answered already (the Response may come first), and maybe the next request sent.
        if (m_requestPath != predicted)
            return;
        const QString handle = reply.arguments().isEmpty() ? QString() : pathOf(reply.arguments().constFirst());
        // An older portal may put the request elsewhere.
        if (!handle.isEmpty() && handle != m_requestPath) {
            // The old subscription goes first, while m_requestPath still names it; then the member
            // and the subscription move to the new path together.
            listenForResponse(false);
            m_requestPath = handle;
            listenForResponse(true);
        }
    });
}

// Sends a call without blocking and passes the reply to replied, unless the round has changed by
// then. An error or a timeout also arrives as a reply, so a caller that cares must check the
// message type.
void GlobalShortcutsPortal::awaitCall(const QDBusMessage& call, std::function<void(const QDBusMessage&)> replied)
{
    const int bound = int(m_options.answerBound.count());
    auto* watcher = new QDBusPendingCallWatcher(m_bus->asyncCall(call, bound), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, replied = std::move(replied), round = m_round] {
                // Deleted later, not at once, because this code runs inside the watcher's own
                // signal.
                watcher->deleteLater();
                if (round == m_round)
                    replied(watcher->reply());
            });
}

// Connecting and disconnecting must name the same path, interface and slot to match, so both are
// kept here and both use the current m_requestPath.
void GlobalShortcutsPortal::listenForResponse(bool listen)
{
    if (listen)
        m_bus->connect(QString(), m_requestPath, requestInterface, QStringLiteral("Response"), m_listener,
                       SLOT(response(QDBusMessage)));
    else
        m_bus->disconnect(QString(), m_requestPath, requestInterface, QStringLiteral("Response"), m_listener,
                          SLOT(response(QDBusMessage)));
}

void GlobalShortcutsPortal::stopListeningForResponse()
{
    if (m_requestPath.isEmpty())
        return;
    listenForResponse(false);
    // An empty path means that no request is waiting; handleResponse() then ignores whatever still
    // arrives.
    m_requestPath.clear();
}

bool GlobalShortcutsPortal::fromPortal(const QDBusMessage& message) const
{
    // The bus stamps each message with its sender's unique name, so the comparison needs
    // m_portalOwner and not the well-known service name.
    return !m_portalOwner.isEmpty() && message.service() == m_portalOwner;
}

void GlobalShortcutsPortal::handleResponse(const QDBusMessage& message)
{
    if (!fromPortal(message) || message.path() != m_requestPath) {
        qCWarning(lcShortcuts, "A portal response from %s is not the portal's; ignored",
                  qUtf8Printable(message.service()));
        return;
    }
    const QList<QVariant> arguments = message.arguments();
    // The timer and the subscription are ended before the callback runs, since the callback may
    // send the next request and set up both anew.
    m_responseBound->stop();
    stopListeningForResponse();
    // Zero means success; other codes mean that the user cancelled or the request ended otherwise.
    // A missing argument would read as 0 too, hence the size check beside it.
    const uint response = arguments.value(0).toUInt();
    if (arguments.size() < 2 || response != 0) {
        fail(QStringLiteral("the portal refused (response %1)").arg(response));
        return;
    }
    QVariantMap results;
    const QVariant second = arguments.at(1);
    if (second.canConvert<QDBusArgument>())
        results = qdbus_cast<QVariantMap>(second.value<QDBusArgument>());
    else
        results = second.toMap();
    // Taken out of the member first: the callback may call request(), which assigns m_answered and
    // would otherwise destroy the function while it runs.
    const auto answered = std::exchange(m_answered, nullptr);
    if (answered)
        answered(results);
}

void GlobalShortcutsPortal::handleActivated(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    // The arguments are the session path and then the shortcut's id. The check for an empty
    // m_session matters because a missing path also reads as empty and would match it.
    if (fromPortal(message) && !m_session.isEmpty() && pathOf(arguments.value(0)) == m_session)
        Q_EMIT activated(arguments.value(1).toString());
}

void GlobalShortcutsPortal::handleDeactivated(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    // The same filter as for activation. A release that comes after its session was closed is
    // dropped; shortcutsReset() has already told listeners to let go.
    if (fromPortal(message) && !m_session.isEmpty() && pathOf(arguments.value(0)) == m_session)
        Q_EMIT deactivated(arguments.value(1).toString());
}

void GlobalShortcutsPortal::handleShortcutsChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (!fromPortal(message) || m_session.isEmpty() || pathOf(arguments.value(0)) != m_session)
        return;
    // The list is again narrowed to the ids in m_asked, in their order, so it can be compared
    // directly with m_bindings.
    const QList<Binding> bindings = bindingsFrom(arguments.value(1));
    // Unlike in takeAnswer(), a change that names none of these shortcuts is ignored and the
    // present bindings stay. An equal list emits nothing.
    if (bindings.isEmpty() || bindings == m_bindings)
        return;
    m_bindings = bindings;
    Q_EMIT bindingsChanged();
}

#include "GlobalShortcutsPortal.moc"
