#pragma once

#include "platform/DesktopShortcutSource.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>

class QDBusConnection;
class QDBusMessage;
class QDBusServiceWatcher;
class QTimer;

// The desktop's global shortcuts through the XDG desktop portal
// (org.freedesktop.portal.GlobalShortcuts on the session bus). The shortcuts go along with
// CreateSession, where KDE Plasma binds them (BindShortcuts alone binds nothing there and
// opens System Settings instead); binding other ones closes that session and creates a new
// one under the same session token, which the desktop keeps its settings under. Every
// call is asynchronous, every answer awaited with a bound. Signals are taken only from the
// portal's own connection, for the session made here. No portal, a refusal, an answer
// that binds nothing, or the portal going away makes the source unavailable for good.
class GlobalShortcutsPortal final : public DesktopShortcutSource {
    Q_OBJECT
public:
    struct Options {
        // The last element of the session's path; the desktop names the shortcuts' group
        // after it when it cannot tie the program to a desktop entry. A valid object path
        // element: letters, digits and '_'.
        QString sessionToken = QStringLiteral("ZerbKorvel");
        // How long a call, and a request's Response, may take before the portal counts as
        // not answering.
        std::chrono::milliseconds answerBound{20000};
    };

    // On the session bus.
    explicit GlobalShortcutsPortal(Options options, QObject* parent = nullptr);
    GlobalShortcutsPortal(const QDBusConnection& bus, Options options, QObject* parent = nullptr);
    ~GlobalShortcutsPortal() override;

    void bind(const QList<Request>& shortcuts) override;
    State state() const override { return m_state; }
    QList<Binding> bindings() const override { return m_bindings; }

    // The key as the portal's preferred trigger ("CTRL+SHIFT+F5", "LOGO+Menu": modifier
    // names, then the xkb key name), printable keys named as on a US keyboard; empty for
    // a key it cannot name, a bare modifier key for one.
    static QString preferredTrigger(VirtualKeyCode keyCode, int modifiers);
    // A session token made of a name: what is not a letter or digit becomes '_'.
    static QString sessionTokenFor(const QString& name);

    static const QString service;
    static const QString objectPath;
    static const QString interfaceName;

private:
    // Receives the bus's signals for the portal.
    class Listener;
    friend class Listener;

    void handleResponse(const QDBusMessage& message);
    void handleActivated(const QDBusMessage& message);
    void handleDeactivated(const QDBusMessage& message);
    void handleShortcutsChanged(const QDBusMessage& message);
    void listenForResponse(bool listen);
    void startRound();
    void findPortal();
    void closeSession(const std::function<void()>& then);
    void createSession();
    void listShortcuts();
    void takeAnswer(const QList<Binding>& bindings);
    void fail(const QString& why);
    void portalOwnerChanged(const QString& oldOwner, const QString& newOwner);
    // Calls `method` as a portal request: listens for its Response on the path the portal
    // will give it, then calls, and waits for the Response with the bound.
    void request(const QString& method, const QList<QVariant>& leadingArguments, QVariantMap options,
                 std::function<void(const QVariantMap&)> answered);
    void awaitCall(const QDBusMessage& call, std::function<void(const QDBusMessage&)> replied);
    void stopListeningForResponse();
    bool fromPortal(const QDBusMessage& message) const;
    QList<Binding> bindingsFrom(const QVariant& shortcuts) const;
    QString nextToken();

    std::unique_ptr<QDBusConnection> m_bus;
    Options m_options;
    Listener* m_listener;
    State m_state = State::asking;
    QList<Binding> m_bindings;
    // What was asked for last, and what the session being made or made binds.
    QList<Request> m_wanted;
    QList<Request> m_asked;
    bool m_roundRunning = false;
    bool m_wantedOnce = false;
    // The portal's unique connection name once it answered; its signals come from there.
    QString m_portalOwner;
    QString m_session;
    // The request whose Response is awaited.
    QString m_requestPath;
    std::function<void(const QVariantMap&)> m_answered;
    QTimer* m_responseBound;
    QDBusServiceWatcher* m_ownerWatch;
    quint64 m_tokenNumber = 0;
    // Callbacks of calls and requests still under way check it: a failure or the source's
    // end leaves them with nothing to do.
    quint64 m_round = 0;
};
