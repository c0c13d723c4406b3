#include "platform/helpers/PrivateKeyring.h"
#include "platform/helpers/SecretStoreChanges.h"
#include "platform/secretservice/KeychainSecretStore.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

const QString noKeyringText = QStringLiteral("ни одна связка ключей не отвечает. Запусти GNOME Keyring или KWallet");

// The keyring daemon restarted between two reads (two dictations, each reading the
// session's token): the second reads the item, though the keyring library's session
// was opened with the daemon that went.
TEST(KeychainSecretStoreRestart, AReadAfterTheKeyringRestartedFindsTheItem)
{
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.start(false, false));
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().toUtf8());
    {
        KeychainSecretStore store(10000);
        const QString service = "zk-test-restart-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        ASSERT_TRUE(writeTextNow(store, service, "access", "the token").ok());
        EXPECT_EQ(store.readText(service, "access"), QStringLiteral("the token"));

        ASSERT_TRUE(keyring.stopKeyring());
        ASSERT_TRUE(keyring.startKeyring());
        const auto again = store.read(service, "access");
        EXPECT_EQ(again.status, SecretStore::ReadStatus::Found) << again.error.toStdString();
        EXPECT_EQ(again.data, QByteArray("the token"));
        EXPECT_EQ(store.readText(service, "access"), QStringLiteral("the token")) << "only the first read after it";
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

// A token renewed while the keyring is gone: the write is refused, saying that no keyring
// answers; the renewed token is still what reads give, and it reaches the keyring once
// that is back, so the next start does not find the old one. A removal meanwhile goes
// too.
TEST(KeychainSecretStoreRestart, AChangeRefusedWhileTheKeyringIsGoneIsCarriedOutOnceItIsBack)
{
    PrivateKeyring keyring;
    ASSERT_TRUE(keyring.start(false, false));
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.address().toUtf8());
    {
        KeychainSecretStore store(10000);
        const QString service = "zk-test-outage-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
        ASSERT_TRUE(writeTextNow(store, service, "access", "the old token").ok());
        ASSERT_TRUE(writeTextNow(store, service, "email", "user@example.org").ok());
        EXPECT_EQ(store.readText(service, "access"), QStringLiteral("the old token"));

        ASSERT_TRUE(keyring.stopKeyring());
        const Status refused = writeTextNow(store, service, "access", "the renewed token");
        EXPECT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), noKeyringText) << refused.error().toStdString();
        EXPECT_FALSE(removeNow(store, service, "email").ok());
        EXPECT_EQ(store.readText(service, "access"), QStringLiteral("the renewed token"));
        EXPECT_EQ(store.read(service, "email").status, SecretStore::ReadStatus::NotFound);

        ASSERT_TRUE(keyring.startKeyring());
        // Another store keeps no values of its own: it reads what the keyring holds.
        KeychainSecretStore fresh(10000);
        EXPECT_TRUE(
            waitFor([&] { return fresh.readText(service, "access") == QStringLiteral("the renewed token"); }, 15000))
            << "the keyring still holds " << fresh.readText(service, "access").value_or("nothing").toStdString();
        EXPECT_TRUE(
            waitFor([&] { return fresh.read(service, "email").status == SecretStore::ReadStatus::NotFound; }, 15000))
            << "the removal never reached the keyring";
        EXPECT_EQ(store.readText(service, "access"), QStringLiteral("the renewed token"));
        removeNow(fresh, service, "access");
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

// A desktop with no Secret Service on the bus, and none the bus could start: what the
// store refuses says so in the app's words, not the bus's.
TEST(KeychainSecretStoreUnavailable, NoKeyringOnTheBusIsSaidPlainly)
{
    PrivateKeyring bus;
    ASSERT_TRUE(bus.start(false, false, false));
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    {
        KeychainSecretStore store(5000);
        const Status written = writeTextNow(store, "zk-test-nokeyring", "access", "x");
        EXPECT_FALSE(written.ok());
        EXPECT_EQ(written.error(), noKeyringText) << written.error().toStdString();
        const auto read = store.read("zk-test-nokeyring", "refresh");
        EXPECT_EQ(read.status, SecretStore::ReadStatus::Failed);
        EXPECT_EQ(read.error, noKeyringText) << read.error.toStdString();
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

} // namespace
