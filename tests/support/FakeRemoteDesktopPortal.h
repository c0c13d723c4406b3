#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The desktop portal's RemoteDesktop interface on a connection of its own to a test's
// bus, under the portal's well-known name: sessions, device selection, a Start
// that "shows a dialog" unless a restore token it issued comes back, and the keys it was
// sent. Answers come as Response signals of the request objects, as the real portal's do.
class FakeRemoteDesktopPortal : public QDBusVirtualObject {
    Q_OBJECT
public:
    enum class Answer { allow, refuse, never };

    // `version` 2 and later keep permissions behind restore tokens.
    FakeRemoteDesktopPortal(const QString& busAddress, unsigned version = 2);
    ~FakeRemoteDesktopPortal() override;

    // Takes the portal's name; false when the bus or the name is not to be had.
    bool join();
    // Gives the name up and leaves the bus, as a portal that dies.
    void leave();
    // Closes every session, as the desktop does when the user stops the sharing.
    void closeSessions();

    QString uniqueName() const { return m_bus.baseService(); }

    // What Start answers when no valid restore token came with the session.
    Answer startAnswer = Answer::allow;
    unsigned availableDevices = 7;

    int dialogsShown = 0;             // Starts that had to ask the user
    QList<QVariantMap> selectOptions; // the options of every SelectDevices
    QStringList pendingRequests;      // requests not answered (Answer::never)
    struct Key {
        int keycode;
        uint state;
        bool operator==(const Key&) const = default;
    };
    QList<Key> keys;
    QStringList issuedTokens;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QString requestPath(const QDBusMessage& message, const QVariantMap& options) const;
    void respond(const QString& requestPath, uint response, const QVariantMap& results);
    void handleStart(const QDBusMessage& message);

    unsigned m_version;
    QString m_connectionName;
    QDBusConnection m_bus;
    QSet<QString> m_sessions;
    QHash<QString, QString> m_sessionTokens; // session -> the restore token it came with
    int m_tokenCounter = 0;
};
