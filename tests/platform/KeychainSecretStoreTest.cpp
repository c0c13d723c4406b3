#include "platform/secretservice/KeychainSecretStore.h"
#include "support/TestEnvironment.h"

#include <QUuid>

#include <gtest/gtest.h>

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
            store.remove(service, "account");
    }
    KeychainSecretStore store;
    QString service;
};

TEST_F(KeychainSecretStoreTest, WriteReadReplaceRemove)
{
    EXPECT_EQ(store.read(service, "account").status, SecretStore::ReadStatus::NotFound);

    ASSERT_TRUE(store.writeText(service, "account", QStringLiteral("секрет-1")).ok());
    EXPECT_EQ(store.readText(service, "account"), QStringLiteral("секрет-1"));

    ASSERT_TRUE(store.writeText(service, "account", QStringLiteral("second")).ok());
    EXPECT_EQ(store.readText(service, "account"), QStringLiteral("second"));
    EXPECT_EQ(store.read(service, "other-account").status, SecretStore::ReadStatus::NotFound);

    ASSERT_TRUE(store.remove(service, "account").ok());
    EXPECT_EQ(store.read(service, "account").status, SecretStore::ReadStatus::NotFound);
    EXPECT_TRUE(store.remove(service, "account").ok()) << "removing a missing item succeeds";
}

TEST_F(KeychainSecretStoreTest, NonUtf8DataReadsAsNoText)
{
    const QByteArray invalid("\xc3\x28\xff", 3);
    ASSERT_TRUE(store.write(service, "account", invalid).ok());
    const auto raw = store.read(service, "account");
    ASSERT_EQ(raw.status, SecretStore::ReadStatus::Found);
    EXPECT_EQ(raw.data, invalid);
    EXPECT_FALSE(store.readText(service, "account").has_value());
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
        EXPECT_FALSE(store.writeText("zk-test-unavailable", "account", "x").ok());
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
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
