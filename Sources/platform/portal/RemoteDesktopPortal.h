#pragma once

#include "platform/portal/RemoteDesktopPortalTokenStore.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusMessage;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

// A keyboard session of the desktop portal's RemoteDesktop interface: the portal asks
// the user once whether the app may type, and a restore token it hands back (where the
// portal keeps permissions) lets later sessions start without asking. Every call is
// asynchronous, so nothing here waits on the portal; only signals from the portal that
// answered the calls are taken. Main thread.
class RemoteDesktopPortal : public QObject {
    Q_OBJECT
public:
    static constexpr char serviceName[] = "org.freedesktop.portal.Desktop";
    static constexpr char objectPath[] = "/org/freedesktop/portal/desktop";
    static constexpr char interfaceName[] = "org.freedesktop.portal.RemoteDesktop";
    static constexpr unsigned keyboardDevice = 1;

    enum class State {
        idle,     // no session asked for yet
        starting, // asked for; the portal (or the user) has not answered
        ready,    // keys may be sent
        refused,  // the user or the portal said no; not asked again
        gone,     // the portal or the session went away, or a call failed
    };

    using TokenStore = RemoteDesktopPortalTokenStore;

    RemoteDesktopPortal(QDBusConnection bus, TokenStore tokens, QObject* parent = nullptr);
    ~RemoteDesktopPortal() override;

    State state() const { return m_state; }
    // Asks for a session unless one is on its way or ready, or the user refused.
    void start();
    // A key of the session's keyboard (an evdev code) down or up; queued in order, not
    // waited for. Nothing unless ready.
    void sendKeycode(quint32 evdevCode, bool pressed);

Q_SIGNALS:
    void stateChanged(RemoteDesktopPortal::State state);

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap& results, const QDBusMessage& message);
    void onSessionClosed(const QDBusMessage& message);

private:
    enum class Step { none, createSession, selectDevices, start };

    void setState(State state);
    void fail(const QString& why);
    // Calls a method whose answer comes as a Response signal of the request it returns;
    // `step` says which answer it is.
    void callRequest(Step step, const QString& method, const QList<QVariant>& arguments, QVariantMap options);
    void listenForResponse(const QString& requestPath);
    void stopListening();
    void onRequestReturned(QDBusPendingCallWatcher* watcher, Step step);
    void selectDevices();
    void startSession();
    void closeSession();

    QDBusConnection m_bus;
    TokenStore m_tokens;
    QDBusServiceWatcher* m_serviceWatcher = nullptr;
    State m_state = State::idle;
    Step m_step = Step::none;
    unsigned m_version = 0;
    QString m_portalOwner; // the unique name that answers for the portal
    QString m_requestPath; // the request whose Response is awaited
    QString m_sessionPath;
    quint64 m_tokenCounter = 0;
    quint64 m_generation = 0; // bumped per session, so late answers of an old one are dropped
};
