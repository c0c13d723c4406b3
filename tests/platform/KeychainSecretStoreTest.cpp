#include "platform/secretservice/KeychainSecretStore.h"
#include "platform/helpers/PrivateKeyring.h"
#include "platform/helpers/SecretStoreChanges.h"
#include "platform/secretservice/SecretServiceUnlockWatcher.h"
#include "support/DescendantReaper.h"
#include "support/EventLoopWait.h"
#include "support/Heartbeat.h"
#include "support/TestEnvironment.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Against the GNOME Keyring of the test D-Bus session.
class KeychainSecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestEnvironment::requireSecretService())
            GTEST_SKIP_("the failure above says what is missing");
        service = "zk-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    }
    void TearDown() override
    {
        if (!service.isEmpty())
            removeNow(store, service, "account");
    }
    KeychainSecretStore store;
    QString service;
};

TEST_F(KeychainSecretStoreTest, WriteReadReplaceRemove)
{
    EXPECT_EQ(store.read(service, "account").status, SecretStore::ReadStatus::NotFound);

    ASSERT_TRUE(writeTextNow(store, service, "account", QStringLiteral("секрет-1")).ok());
    EXPECT_EQ(store.readText(service, "account"), QStringLiteral("секрет-1"));

    ASSERT_TRUE(writeTextNow(store, service, "account", QStringLiteral("second")).ok());
    EXPECT_EQ(store.readText(service, "account"), QStringLiteral("second"));
    EXPECT_EQ(store.read(service, "other-account").status, SecretStore::ReadStatus::NotFound);

    ASSERT_TRUE(removeNow(store, service, "account").ok());
    EXPECT_EQ(store.read(service, "account").status, SecretStore::ReadStatus::NotFound);
    EXPECT_TRUE(removeNow(store, service, "account").ok()) << "removing a missing item succeeds";
}

TEST_F(KeychainSecretStoreTest, NonUtf8DataReadsAsNoText)
{
    const QByteArray invalid("\xc3\x28\xff", 3);
    ASSERT_TRUE(writeNow(store, service, "account", invalid).ok());
    const auto raw = store.read(service, "account");
    ASSERT_EQ(raw.status, SecretStore::ReadStatus::Found);
    EXPECT_EQ(raw.data, invalid);
    EXPECT_FALSE(store.readText(service, "account").has_value());
}

// The start-up batch: prefetched answers serve the reads, and what this store writes or
// removes afterwards is what those reads see (and what the keyring really holds).
TEST_F(KeychainSecretStoreTest, PrefetchedItemsAreServedAndKeptCurrent)
{
    ASSERT_TRUE(writeTextNow(store, service, "account", "stored-before-start").ok());
    {
        KeychainSecretStore starting;
        starting.prefetch({{service, "account"}, {service, "absent"}});
        ASSERT_TRUE(starting.waitForPrefetch(10000));
        EXPECT_EQ(starting.readText(service, "account"), QStringLiteral("stored-before-start"));
        EXPECT_EQ(starting.read(service, "absent").status, SecretStore::ReadStatus::NotFound);

        ASSERT_TRUE(writeTextNow(starting, service, "absent", "written-later").ok());
        EXPECT_EQ(starting.readText(service, "absent"), QStringLiteral("written-later"));
        ASSERT_TRUE(removeNow(starting, service, "account").ok());
        EXPECT_EQ(starting.read(service, "account").status, SecretStore::ReadStatus::NotFound);
    }
    // A store with nothing kept asks the keyring itself.
    EXPECT_EQ(store.read(service, "account").status, SecretStore::ReadStatus::NotFound);
    EXPECT_EQ(store.readText(service, "absent"), QStringLiteral("written-later"));
    removeNow(store, service, "absent");
}

// Reads of a prefetched item that has not answered yet fail at once; they never say the
// item is absent, and the late answer is used as soon as it arrives.
TEST_F(KeychainSecretStoreTest, AnItemStillOutstandingIsUnavailableNeverAbsent)
{
    ASSERT_TRUE(writeTextNow(store, service, "account", "present").ok());
    KeychainSecretStore starting;
    starting.prefetch({{service, "account"}});
    starting.waitForPrefetch(0); // gave up at once
    QElapsedTimer clock;
    clock.start();
    SecretStore::ReadResult r;
    for (;;) {
        r = starting.read(service, "account");
        ASSERT_NE(r.status, SecretStore::ReadStatus::NotFound) << "an unanswered read was taken as absent";
        if (r.status == SecretStore::ReadStatus::Found || clock.elapsed() > 10000)
            break;
        QThread::msleep(5);
    }
    EXPECT_EQ(r.status, SecretStore::ReadStatus::Found) << "the late answer was never used";
    EXPECT_EQ(r.data, QByteArray("present"));
}

// The item as the keyring holds it, asked by another program (its own connection, so
// nothing of ours queues ahead of it); none when absent.
std::optional<QString> lookedUpElsewhere(const QString& service, const QString& account)
{
    QProcess tool;
    tool.start("secret-tool", {"lookup", "server", service, "user", account});
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
        return std::nullopt;
    // The store keeps its data as base64 text.
    return QString::fromUtf8(QByteArray::fromBase64(tool.readAllStandardOutput()));
}

// What was written or removed just before the store went (the application quitting) is
// in the keyring when the store is gone: the store waits for its outstanding changes.
TEST_F(KeychainSecretStoreTest, ChangesJustBeforeTheStoreGoesAreCarriedOut)
{
    struct Case {
        const char* name;
        int items;       // accounts written, one change each
        int rewrites;    // further writes of the first account
        bool removeLast; // the last account written, then removed
    };
    const Case cases[] = {
        {"one write", 1, 0, false},
        {"four writes", 4, 0, false},
        {"twenty writes", 20, 0, false},
        {"ten updates of one item", 1, 9, false},
        {"a write and a removal", 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString svc = service + "-" + QString::number(c.items) + "-" + QString::number(c.rewrites);
        ASSERT_TRUE(writeTextNow(store, svc, "account-0", "old value").ok());
        if (c.removeLast) {
            ASSERT_TRUE(writeTextNow(store, svc, QStringLiteral("account-%1").arg(c.items - 1), "old value").ok());
        }
        {
            KeychainSecretStore quitting;
            for (int i = 0; i < c.items; ++i)
                quitting.writeText(svc, QStringLiteral("account-%1").arg(i), QStringLiteral("new value %1").arg(i));
            for (int i = 1; i <= c.rewrites; ++i)
                quitting.writeText(svc, "account-0", QStringLiteral("update %1").arg(i));
            if (c.removeLast)
                quitting.remove(svc, QStringLiteral("account-%1").arg(c.items - 1));
        }
        const int kept = c.removeLast ? c.items - 1 : c.items;
        // The last change is the one most likely still outstanding when the store went.
        const QString last = c.removeLast     ? QString()
                             : c.rewrites > 0 ? QStringLiteral("update %1").arg(c.rewrites)
                                              : QStringLiteral("new value %1").arg(c.items - 1);
        const QString lastAccount = QStringLiteral("account-%1").arg(c.rewrites > 0 ? 0 : c.items - 1);
        if (c.removeLast) {
            EXPECT_EQ(lookedUpElsewhere(svc, lastAccount), std::nullopt) << "the removal was still under way";
        } else {
            EXPECT_EQ(lookedUpElsewhere(svc, lastAccount), last) << "the write was still under way";
        }
        for (int i = 0; i < kept; ++i) {
            const QString expected = i == 0 && c.rewrites > 0 ? QStringLiteral("update %1").arg(c.rewrites)
                                                              : QStringLiteral("new value %1").arg(i);
            EXPECT_EQ(store.readText(svc, QStringLiteral("account-%1").arg(i)), expected) << "account " << i;
        }
        if (c.removeLast) {
            EXPECT_EQ(store.read(svc, QStringLiteral("account-%1").arg(c.items - 1)).status,
                      SecretStore::ReadStatus::NotFound)
                << "the removal was dropped";
        }
        for (int i = 0; i < c.items; ++i)
            removeNow(store, svc, QStringLiteral("account-%1").arg(i));
    }
}

// A read while a write or removal of the same item is outstanding gives what is being
// written, never "not answered" and never the value it replaces; the same for an item
// whose start-up answer the store keeps.
TEST_F(KeychainSecretStoreTest, AReadDuringAWriteGivesTheValueBeingWritten)
{
    for (const bool prefetched : {true, false}) {
        SCOPED_TRACE(prefetched ? "prefetched item" : "other item");
        ASSERT_TRUE(writeTextNow(store, service, "account", "access-1").ok());
        KeychainSecretStore running;
        if (prefetched) {
            running.prefetch({{service, "account"}});
            ASSERT_TRUE(running.waitForPrefetch(10000));
        }
        std::optional<Status> written;
        running.writeText(service, "account", "access-2", [&](const Status& s) { written = s; });
        const auto during = running.read(service, "account");
        EXPECT_EQ(during.status, SecretStore::ReadStatus::Found) << during.error.toStdString();
        EXPECT_EQ(during.data, QByteArray("access-2"));
        std::optional<Status> removed;
        running.remove(service, "account", [&](const Status& s) { removed = s; });
        EXPECT_EQ(running.read(service, "account").status, SecretStore::ReadStatus::NotFound);
        ASSERT_TRUE(waitFor([&] { return written && removed; }, 20000));
        EXPECT_TRUE(written->ok());
        EXPECT_TRUE(removed->ok());
        EXPECT_EQ(store.read(service, "account").status, SecretStore::ReadStatus::NotFound);
    }
}

// A session bus that accepts the connection and never says a word: the store's calls
// fail within their time limit, as unavailable, and a start-up item still outstanding
// fails at once instead of waiting a second time.
TEST(KeychainSecretStoreSilent, ATimeoutIsAFailureNotAbsence)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.path() + "/silent-bus");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);

    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path);
    {
        KeychainSecretStore store(300);
        const auto direct = store.read("zk-test-silent", "account");
        EXPECT_EQ(direct.status, SecretStore::ReadStatus::Failed);
        EXPECT_EQ(direct.error, QStringLiteral("the secret store did not answer in time"));

        store.prefetch({{"zk-test-silent", "kept"}});
        EXPECT_FALSE(store.waitForPrefetch(100));
        const auto kept = store.read("zk-test-silent", "kept");
        EXPECT_EQ(kept.status, SecretStore::ReadStatus::Failed);
        EXPECT_EQ(kept.error, QStringLiteral("the secret store has not answered yet"));
        QList<Status> outcomes;
        Heartbeat heartbeat;
        store.writeText("zk-test-silent", "other", "x", [&](const Status& s) { outcomes << s; });
        EXPECT_TRUE(outcomes.isEmpty()) << "the outcome came inside the call";
        ASSERT_TRUE(waitFor([&] { return !outcomes.isEmpty(); }, 5000));
        EXPECT_EQ(outcomes.first().error(), QStringLiteral("the secret store did not answer in time"));
        EXPECT_GE(heartbeat.ticks(), heartbeat.expectedAtLeast())
            << "the wait held up the main loop: " << heartbeat.describe();
        // Hang up, so the bus library gives up and the store's thread can stop; the
        // store's late answer to the write is no second outcome.
        ::close(listener);
        spinFor(500);
        EXPECT_EQ(outcomes.size(), 1);
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

TEST(KeychainSecretStoreUnavailable, AMissingServiceIsAFailureNotAFallback)
{
    // Point the store's D-Bus at nothing: a bus address that does not exist.
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zk-no-bus");
    {
        KeychainSecretStore store(5000);
        const auto r = store.read("zk-test-unavailable", "account");
        EXPECT_EQ(r.status, SecretStore::ReadStatus::Failed);
        EXPECT_FALSE(writeTextNow(store, "zk-test-unavailable", "account", "x").ok());
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

// A keyring whose collection is locked: writes and removals fail, with the keyring's
// reason, while the main loop keeps answering; nothing stalls the caller.
TEST(KeychainSecretStoreLocked, ALockedCollectionRefusesWithoutFreezing)
{
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.start());
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().toUtf8());
    {
        KeychainSecretStore store;
        const QString service = "zk-test-locked-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        ASSERT_TRUE(writeTextNow(store, service, "account", "before the lock").ok());
        ASSERT_TRUE(keyring.lockDefaultCollection());

        Heartbeat heartbeat;
        QElapsedTimer clock;
        clock.start();
        const Status written = writeTextNow(store, service, "account", "after the lock");
        const Status removed = removeNow(store, service, "account");
        EXPECT_FALSE(written.ok()) << "a locked collection took a write";
        EXPECT_FALSE(removed.ok()) << "a locked collection let an item go";
        EXPECT_FALSE(written.error().isEmpty());
        EXPECT_LT(clock.elapsed(), 10000) << "the refusal waited for the store's time limit";
        EXPECT_GE(heartbeat.ticks(), heartbeat.expectedAtLeast())
            << "the main loop stopped answering: " << heartbeat.describe();
        const auto read = store.read(service, "account");
        EXPECT_NE(read.status, SecretStore::ReadStatus::Found) << "the locked item was handed out";
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

// Started while the keyring is locked: the start-up reads say so, the unlock that follows
// is seen through the Secret Service's signals, and the items then read as stored.
TEST(KeychainSecretStoreLocked, AnUnlockAfterTheStartIsSeenAndTheItemsThenRead)
{
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.start());
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().toUtf8());
    {
        const QString service = "zk-test-unlock-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        KeychainSecretStore before;
        ASSERT_TRUE(writeTextNow(before, service, "account", "the session").ok());

        KeychainSecretStore unlockedStart;
        unlockedStart.prefetch({{service, "account"}});
        ASSERT_TRUE(unlockedStart.waitForPrefetch(10000));
        EXPECT_FALSE(unlockedStart.prefetchMetLockedKeyring());

        ASSERT_TRUE(keyring.lockDefaultCollection());
        KeychainSecretStore starting;
        starting.prefetch({{service, "account"}});
        starting.waitForPrefetch(10000);
        EXPECT_TRUE(starting.prefetchMetLockedKeyring());
        EXPECT_NE(starting.read(service, "account").status, SecretStore::ReadStatus::Found);

        SecretServiceUnlockWatcher watcher;
        int unlocked = 0;
        QObject::connect(&watcher, &SecretServiceUnlockWatcher::unlocked, [&unlocked] { ++unlocked; });
        watcher.watch();
        spinFor(300);
        EXPECT_EQ(unlocked, 0) << "a locked keyring was taken for unlocked";
        ASSERT_TRUE(keyring.unlockDefaultCollection());
        ASSERT_TRUE(waitFor([&] { return unlocked > 0; }, 5000)) << "the unlock was not seen";
        starting.forgetUnansweredReads();
        EXPECT_EQ(starting.readText(service, "account"), QStringLiteral("the session"));
        spinFor(100);
        EXPECT_EQ(unlocked, 1);
        EXPECT_FALSE(watcher.isWatching());
        removeNow(starting, service, "account");
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

// Started with the keyring locked and its unlock prompt on screen, where nobody answers
// it; the desktop then unlocks the keyring by itself, while the start-up wait still runs
// or after the start went on. Nothing waits behind that prompt: the start-up reads and a
// write meanwhile are refused at once as locked; the unlock is seen either way, the
// session then reads as stored, a key typed afterwards reaches the keyring, and the
// store goes at once (a quit waits for nothing).
//
// One keyring per process (the bus libraries keep their first session bus), so each
// moment of the unlock is a test of its own.
void startBehindAnUnansweredPrompt(bool unlockDuringTheWait)
{
    {
        PrivateKeyring keyring;
        ASSERT_TRUE(keyring.start(true));
        const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().toUtf8());
        {
            const QString service = "zk-test-prompt-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
            KeychainSecretStore before;
            ASSERT_TRUE(writeTextNow(before, service, "session", "the session").ok());
            ASSERT_TRUE(keyring.lockDefaultCollection());

            auto starting = std::make_unique<KeychainSecretStore>();
            starting->prefetch({{service, "session"}});
            ASSERT_TRUE(waitFor([&] { return keyring.prompterRunning(); }, 15000)) << "no unlock prompt came up";
            if (unlockDuringTheWait) {
                ASSERT_TRUE(keyring.unlockDefaultCollection());
            }
            starting->waitForPrefetch(3000);
            EXPECT_TRUE(starting->prefetchMetLockedKeyring()) << "the start would not watch for the unlock";

            if (!unlockDuringTheWait) {
                QElapsedTimer clock;
                clock.start();
                const Status refused = writeTextNow(*starting, service, "typed", "typed while locked");
                EXPECT_FALSE(refused.ok());
                EXPECT_EQ(refused.error(), QStringLiteral("the keyring is locked"))
                    << "the write waited behind the prompt";
                EXPECT_LT(clock.elapsed(), 10000) << "the refusal waited for the store's time limit";
            }

            SecretServiceUnlockWatcher watcher;
            int unlocked = 0;
            QObject::connect(&watcher, &SecretServiceUnlockWatcher::unlocked, [&unlocked] { ++unlocked; });
            watcher.watch();
            if (!unlockDuringTheWait) {
                spinFor(300);
                EXPECT_EQ(unlocked, 0) << "a locked keyring was taken for unlocked";
                ASSERT_TRUE(keyring.unlockDefaultCollection());
            }
            ASSERT_TRUE(waitFor([&] { return unlocked > 0; }, 5000)) << "the unlock was not seen";

            starting->forgetUnansweredReads();
            EXPECT_EQ(starting->readText(service, "session"), QStringLiteral("the session"));
            const Status typed = writeTextNow(*starting, service, "typed", "typed after the unlock");
            EXPECT_TRUE(typed.ok()) << typed.error().toStdString();
            QElapsedTimer quitting;
            quitting.start();
            starting.reset();
            EXPECT_LT(quitting.elapsed(), 5000) << "the store's end waited for a job behind the prompt";

            KeychainSecretStore after;
            EXPECT_EQ(after.readText(service, "typed"), QStringLiteral("typed after the unlock"));
            removeNow(after, service, "session");
            removeNow(after, service, "typed");
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    }
}

TEST(KeychainSecretStorePrompt, AnUnlockDuringTheStartUpWaitIsSeenAndNothingWaitsBehindThePrompt)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "the unlock prompt needs the test display";
    startBehindAnUnansweredPrompt(true);
}

TEST(KeychainSecretStorePrompt, AnUnlockAfterTheStartIsSeenAndAWriteMeanwhileIsRefusedAtOnce)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "the unlock prompt needs the test display";
    startBehindAnUnansweredPrompt(false);
}

TEST(SecretStoreText, StrictUtf8Decoding)
{
    EXPECT_EQ(SecretStore::decodeUtf8(QByteArray("plain")), QStringLiteral("plain"));
    EXPECT_EQ(SecretStore::decodeUtf8(QString("ключ").toUtf8()), QStringLiteral("ключ"));
    EXPECT_EQ(SecretStore::decodeUtf8(QByteArray()), QString());
    EXPECT_FALSE(SecretStore::decodeUtf8(QByteArray("\x80", 1)).has_value());
    EXPECT_FALSE(SecretStore::decodeUtf8(QByteArray("ab\xe2\x82", 4)).has_value()) << "truncated sequence";
}

} // namespace
