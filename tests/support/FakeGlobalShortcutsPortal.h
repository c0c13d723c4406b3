#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <utility>

// The desktop's global shortcuts portal (org.freedesktop.portal.GlobalShortcuts) on a
// private bus of the test's own, where nothing else runs and nothing is started on demand:
// a test scripts its answers and sends the presses, releases, repeats and binding changes
// a desktop would. Requests follow the portal's pattern: the Response goes to the caller's
// request path, and by default before the call's own reply, as a portal may send it.
class FakeGlobalShortcutsPortal final : public QDBusVirtualObject {
public:
    // How the portal answers a CreateSession.
    enum class Answer {
        bind,        // binds the shortcuts passed along (triggerFor() says how)
        bindNothing, // a session, and no shortcut in it
        refuse,      // Response 2
        silence,     // never a Response
        error,       // the call itself fails
    };

    struct Created {
        QString sender;
        QString sessionToken;
        // Each shortcut asked for: its id, description and preferred_trigger.
        QList<std::pair<QString, QVariantMap>> shortcuts;
    };

    FakeGlobalShortcutsPortal();
    ~FakeGlobalShortcutsPortal() override;

    // Starts the private bus; `serve` false: no portal is on it.
    bool start(bool serve = true);
    const QString& error() const { return m_error; }
    // A connection of the code under test to the private bus.
    QDBusConnection clientBus() const;

    Answer answer = Answer::bind;
    // Whether CreateSession's Response lists the shortcuts (else ListShortcuts does).
    bool shortcutsInCreateAnswer = true;
    bool responseBeforeReply = true;
    // What the desktop binds for a shortcut asked for: by default the trigger asked for.
    std::function<QString(const QString& id, const QString& preferredTrigger)> triggerFor;

    const QList<Created>& created() const { return m_created; }
    int closedSessions() const { return m_closed; }
    bool hasSession() const { return !m_session.isEmpty(); }

    // Activated / Deactivated for the live session; a held key repeats press().
    void press(const QString& id) { emitShortcut("Activated", id); }
    void release(const QString& id) { emitShortcut("Deactivated", id); }
    // The same Activated, sent by another connection on the bus.
    void pressFromElsewhere(const QString& id);
    // The user gave a shortcut other keys in the desktop's settings.
    void rebindInDesktop(const QString& id, const QString& trigger);
    // The portal leaves the bus.
    void disappear();
    // Waits until everything the portal sent so far has been taken by the client's side.
    bool sync();

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString& path) const override;

private:
    void emitShortcut(const char* name, const QString& id);
    void respond(const QDBusMessage& call, const QString& requestPath, uint response, const QVariantMap& results);
    QVariant shortcutList() const;
    bool fail(const QString& why)
    {
        m_error = why;
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_address;
    QString m_portalName, m_clientName, m_otherName;
    QString m_error;
    QList<Created> m_created;
    QString m_session;
    QString m_sessionOwner;
    // The live session's shortcuts and what they are bound to.
    QList<std::pair<QString, QString>> m_bound;
    int m_closed = 0;
};
