#pragma once

#include "support/DescendantReaper.h"
#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <signal.h>

// A secret as the Secret Service carries it: session, parameters, value, content type.
struct PlainSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
Q_DECLARE_METATYPE(PlainSecret)

inline QDBusArgument& operator<<(QDBusArgument& argument, const PlainSecret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, PlainSecret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

// A GNOME Keyring of its own on a bus of its own, so that locking its collection
// disturbs no other test that shares the test command's keyring. Without a display for
// the unlock prompt, the keyring refuses what needs the locked collection.
//
// The bus library ends the process when its session bus goes away, so the two daemons
// are left to a watcher that stops them once this test process has ended.
class PrivateKeyring {
public:
    // `showPrompts`: the keyring's unlock prompt comes up on the test display (the
    // desktop's own prompter, started by the bus), where nobody answers it.
    // `busStartsServices` false: the bus starts nothing by itself (no prompter, and no
    // keyring once this one is stopped), as on a desktop without one.
    // `withKeyring` false: a bus with no Secret Service at all.
    bool start(bool showPrompts = false, bool busStartsServices = true, bool withKeyring = true)
    {
        if (!m_dir.isValid())
            return fail("no temporary folder");
        const QString home = m_dir.path() + "/home";
        const QString runtime = m_dir.path() + "/run";
        QDir().mkpath(home + "/.local/share");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_address = "unix:path=" + m_dir.path() + "/bus";
        QString busConfig = "--session";
        if (!busStartsServices) {
            QFile config(m_dir.path() + "/bus.conf");
            if (!config.open(QIODevice::WriteOnly))
                return fail("cannot write the bus configuration");
            config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
            busConfig = "--config-file=\"$ZK_FOLDER/bus.conf\"";
        }

        m_env = QProcessEnvironment::systemEnvironment();
        if (!showPrompts)
            m_env.remove("DISPLAY"); // no prompt can be shown: the prompter gives up at once
        m_env.insert("HOME", home);
        m_env.insert("XDG_DATA_HOME", home + "/.local/share");
        m_env.insert("XDG_RUNTIME_DIR", runtime);
        m_env.insert("DBUS_SESSION_BUS_ADDRESS", m_address);
        m_env.insert("ZK_WATCHED_PID", QString::number(QCoreApplication::applicationPid()));
        m_env.insert("ZK_BUS_ADDRESS", m_address);
        m_env.insert("ZK_FOLDER", m_dir.path());
        // Its own watcher ends it and removes the folder; the test's reaper would leave that behind.
        m_env.remove(QString::fromLatin1(DescendantReaper::markVariable));
        // Bus, keyring and watcher in one detached shell; the folder goes with them. The
        // keyring's process id is kept in a file, for a test that restarts it.
        m_dir.setAutoRemove(false);
        if (!launch("dbus-daemon " + busConfig +
                    " --nofork --address=\"$ZK_BUS_ADDRESS\" & bus=$!; "
                    "while [ ! -S \"$ZK_FOLDER/bus\" ]; do sleep 0.05; done; " +
                    (withKeyring ? keyringCommand() : QString()) +
                    "while kill -0 \"$ZK_WATCHED_PID\" 2>/dev/null; do sleep 0.2; done; "
                    "[ -f \"$ZK_FOLDER/keyring.pid\" ] && kill $(cat \"$ZK_FOLDER/keyring.pid\"); "
                    "kill $bus; wait; rm -rf \"$ZK_FOLDER\""))
            return fail("cannot start the daemons");
        if (!waitFor([&] { return QFile::exists(m_dir.path() + "/bus"); }, 5000))
            return fail("the private bus did not come up");
        m_connection =
            std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, "zk-private-keyring"));
        if (!m_connection->isConnected())
            return fail("cannot reach the private bus");
        if (withKeyring && !waitForKeyring(true))
            return fail("the private keyring never took its bus name");
        return !withKeyring || noteKeyringProcess();
    }

    // Ends the keyring daemon, as a crash or a logout of its session would.
    bool stopKeyring()
    {
        const pid_t pid = keyringProcess();
        if (pid <= 0 || ::kill(pid, SIGTERM) != 0)
            return fail("cannot stop the keyring");
        if (!waitForKeyring(false))
            return fail("the keyring kept its bus name");
        return true;
    }

    // Starts the keyring daemon again on the same data, unlocked with its password.
    bool startKeyring()
    {
        if (!launch(keyringCommand()))
            return fail("cannot start the keyring again");
        if (!waitForKeyring(true))
            return fail("the keyring started again never took its bus name");
        return noteKeyringProcess();
    }

    const QString& address() const { return m_address; }

    // The desktop's prompter runs: an unlock prompt is (or was) on screen.
    bool prompterRunning() const
    {
        return m_connection->interface()->isServiceRegistered("org.gnome.keyring.SystemPrompter");
    }

    // Locks the collection new items go to, as a screen lock would.
    bool lockDefaultCollection()
    {
        QDBusInterface service("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                               *m_connection);
        const QDBusMessage alias = service.call("ReadAlias", QStringLiteral("default"));
        if (alias.type() != QDBusMessage::ReplyMessage || alias.arguments().isEmpty())
            return fail("no default collection: " + alias.errorMessage());
        const QDBusObjectPath collection = qvariant_cast<QDBusObjectPath>(alias.arguments().first());
        const QDBusMessage locked = service.call("Lock", QVariant::fromValue(QList<QDBusObjectPath>{collection}));
        if (locked.type() != QDBusMessage::ReplyMessage)
            return fail("Lock failed: " + locked.errorMessage());
        QDBusInterface properties("org.freedesktop.secrets", collection.path(), "org.freedesktop.DBus.Properties",
                                  *m_connection);
        const QDBusMessage state =
            properties.call("Get", QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked"));
        if (state.arguments().isEmpty() || !qvariant_cast<QDBusVariant>(state.arguments().first()).variant().toBool())
            return fail("the collection did not lock");
        return true;
    }

    // Unlocks it again with its password and no prompt, through gnome-keyring's own
    // interface for that (as a login manager does), over a session that carries the
    // password as it is ("plain").
    bool unlockDefaultCollection()
    {
        qDBusRegisterMetaType<PlainSecret>();
        QDBusInterface service("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                               *m_connection);
        const QDBusMessage opened =
            service.call("OpenSession", QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString())));
        if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2)
            return fail("OpenSession failed: " + opened.errorMessage());
        const QDBusObjectPath session = qvariant_cast<QDBusObjectPath>(opened.arguments().at(1));
        const QDBusMessage alias = service.call("ReadAlias", QStringLiteral("default"));
        if (alias.type() != QDBusMessage::ReplyMessage || alias.arguments().isEmpty())
            return fail("no default collection: " + alias.errorMessage());
        const QDBusObjectPath collection = qvariant_cast<QDBusObjectPath>(alias.arguments().first());
        QDBusInterface internal("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", *m_connection);
        const PlainSecret password{session, {}, QByteArray("zk-private-keyring"), QStringLiteral("text/plain")};
        const QDBusMessage unlocked =
            internal.call("UnlockWithMasterPassword", QVariant::fromValue(collection), QVariant::fromValue(password));
        if (unlocked.type() != QDBusMessage::ReplyMessage)
            return fail("UnlockWithMasterPassword failed: " + unlocked.errorMessage());
        return true;
    }

private:
    static QString keyringCommand()
    {
        return "(printf zk-private-keyring | exec gnome-keyring-daemon --foreground --unlock "
               "--components=secrets >/dev/null 2>&1) & ";
    }

    bool launch(const QString& script)
    {
        QProcess launcher;
        launcher.setProcessEnvironment(m_env);
        launcher.setProgram("sh");
        launcher.setArguments({"-c", script});
        launcher.setStandardOutputFile(QProcess::nullDevice());
        launcher.setStandardErrorFile(QProcess::nullDevice());
        return launcher.startDetached();
    }

    pid_t keyringProcess() const
    {
        const QDBusReply<uint> pid = m_connection->interface()->servicePid("org.freedesktop.secrets");
        return pid.isValid() ? pid_t(pid.value()) : 0;
    }

    // Where the watcher finds the keyring to end.
    bool noteKeyringProcess()
    {
        const pid_t pid = keyringProcess();
        QFile pidFile(m_dir.path() + "/keyring.pid");
        if (pid <= 0 || !pidFile.open(QIODevice::WriteOnly))
            return fail("no keyring process id");
        pidFile.write(QByteArray::number(qint64(pid)));
        return true;
    }

    bool waitForKeyring(bool registered)
    {
        return waitFor(
            [&] { return m_connection->interface()->isServiceRegistered("org.freedesktop.secrets") == registered; },
            10000);
    }

    bool fail(const QString& why)
    {
        ADD_FAILURE() << "private keyring: " << why.toStdString();
        return false;
    }

    QTemporaryDir m_dir;
    QString m_address;
    QProcessEnvironment m_env;
    std::unique_ptr<QDBusConnection> m_connection;
};
