#include "platform/secretservice/SecretServiceUnlockWatcher.h"
#include "platform/helpers/PrivateKeyring.h"
#include "platform/secretservice/SecretServiceUnlockPrompt.h"
#include "support/EventLoopWait.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString secretsRoot = QStringLiteral("/org/freedesktop/secrets");
const QString collectionPath = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QString promptPath = QStringLiteral("/org/freedesktop/secrets/prompt/u1");

// A Secret Service that answers an unlock prompt as GNOME Keyring does when an older
// prompt was still open: the collection is unlocked, but the prompt says "dismissed" or
// not as it likes and no CollectionChanged or PropertiesChanged is sent. It lives on a
// thread of its own, as a daemon would, so the prompt's blocking calls get answers.
class QuietUnlockService : public QDBusVirtualObject {
public:
    QAtomicInt locked{1};
    QAtomicInt lockedAsked{0};

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        QDBusConnection bus(connection);
        const QString member = message.member();
        if (member == QLatin1String("Get")) {
            lockedAsked.fetchAndAddOrdered(1);
            bus.send(message.createReply(QVariant::fromValue(QDBusVariant(bool(locked.loadAcquire())))));
        } else if (member == QLatin1String("ReadAlias")) {
            bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(collectionPath))));
        } else if (member == QLatin1String("Unlock")) {
            bus.send(message.createReply(
                {QVariant::fromValue(QList<QDBusObjectPath>()), QVariant::fromValue(QDBusObjectPath(promptPath))}));
        } else if (member == QLatin1String("Prompt")) {
            {
                QMutexLocker lock(&m_mutex);
                m_caller = message.service();
            }
            bus.send(message.createReply());
        } else {
            bus.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        }
        return true;
    }

    QString caller() const
    {
        QMutexLocker lock(&m_mutex);
        return m_caller;
    }

    void forgetCaller()
    {
        QMutexLocker lock(&m_mutex);
        m_caller.clear();
    }

private:
    mutable QMutex m_mutex;
    QString m_caller;
};

// A bus of its own with no keyring, and the fake service on it on a thread of its own.
class QuietKeyring {
public:
    bool start()
    {
        if (!m_bus.start(false, false, false))
            return false;
        service.moveToThread(&m_thread);
        m_thread.start();
        bool registered = false;
        QMetaObject::invokeMethod(
            &m_anchor,
            [this, &registered] {
                QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), "zk-quiet-keyring");
                registered = bus.registerVirtualObject(secretsRoot, &service, QDBusConnection::SubPath) &&
                             bus.registerService("org.freedesktop.secrets");
            },
            Qt::BlockingQueuedConnection);
        return registered;
    }

    ~QuietKeyring()
    {
        if (!m_thread.isRunning())
            return;
        QMetaObject::invokeMethod(
            &m_anchor,
            [] {
                QDBusConnection(QStringLiteral("zk-quiet-keyring")).unregisterObject(secretsRoot);
                QDBusConnection::disconnectFromBus("zk-quiet-keyring");
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    // The user typed the password into the prompt (or dismissed it): the prompt's
    // answer, sent to the one who asked for it, as GNOME Keyring sends it.
    void answerPrompt(bool dismissed)
    {
        const QString caller = service.caller();
        QMetaObject::invokeMethod(
            &m_anchor,
            [caller, dismissed] {
                QDBusMessage completed = QDBusMessage::createTargetedSignal(
                    caller, promptPath, QStringLiteral("org.freedesktop.Secret.Prompt"), QStringLiteral("Completed"));
                completed << dismissed << QVariant::fromValue(QDBusVariant(QString()));
                QDBusConnection(QStringLiteral("zk-quiet-keyring")).send(completed);
            },
            Qt::BlockingQueuedConnection);
    }

    const QString& address() const { return m_bus.address(); }
    QuietUnlockService service;

private:
    struct Anchor : QObject {
        explicit Anchor(QThread& thread) { moveToThread(&thread); }
    };
    PrivateKeyring m_bus;
    QThread m_thread;
    Anchor m_anchor{m_thread};
};

// Started signed out before the keyring was unlocked, with the app's unlock prompt
// answered: whatever the prompt's answer says, the collection is asked again, and an
// unlocked one is taken as unlocked though the keyring sent no change signal.
TEST(SecretServiceUnlockWatcher, APromptsAnswerIsFollowedByAskingTheCollection)
{
    QuietKeyring keyring;
    ASSERT_TRUE(keyring.start());
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().toUtf8());
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    struct Case {
        const char* name;
        bool dismissed;
        bool unlockedMeanwhile;
    };
    const Case cases[] = {
        {"the password typed while an older prompt was open", false, true},
        {"dismissed, but unlocked through the older prompt", true, true},
        {"dismissed and still locked", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keyring.service.locked.storeRelease(1);
        keyring.service.forgetCaller();
        SecretServiceUnlockWatcher watcher;
        int unlocked = 0;
        QObject::connect(&watcher, &SecretServiceUnlockWatcher::unlocked, [&unlocked] { ++unlocked; });
        const int askedBefore = keyring.service.lockedAsked.loadAcquire();
        watcher.watch();
        ASSERT_TRUE(waitFor([&] { return keyring.service.lockedAsked.loadAcquire() > askedBefore; }, 5000));
        SecretServiceUnlockPrompt prompt;
        prompt.show();
        ASSERT_TRUE(waitFor([&] { return !keyring.service.caller().isEmpty(); }, 5000)) << "no prompt asked for";
        spinFor(200);
        ASSERT_EQ(unlocked, 0) << "a locked keyring was taken for unlocked";

        const int askedAtTheAnswer = keyring.service.lockedAsked.loadAcquire();
        if (c.unlockedMeanwhile)
            keyring.service.locked.storeRelease(0);
        keyring.answerPrompt(c.dismissed);
        if (c.unlockedMeanwhile) {
            EXPECT_TRUE(waitFor([&] { return unlocked > 0; }, 5000)) << "the unlock was not seen";
            EXPECT_FALSE(watcher.isWatching());
        } else {
            EXPECT_TRUE(waitFor([&] { return keyring.service.lockedAsked.loadAcquire() > askedAtTheAnswer; }, 5000))
                << "the collection was not asked after the answer";
            spinFor(200);
            EXPECT_EQ(unlocked, 0) << "a dismissed prompt was taken for an unlock";
            EXPECT_TRUE(watcher.isWatching());
        }
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

} // namespace
