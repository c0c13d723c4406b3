#include "settings/TokenStore.h"
#include "platform/secretservice/KeychainSecretStore.h"
#include "support/EventLoopWait.h"
#include "support/FakeSecretStore.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class TokenStoreTest : public ::testing::Test {
protected:
    QByteArray stored(const char* account) const { return secrets.items.value({TokenStore::service, account}); }
    bool has(const char* account) const { return secrets.items.contains({TokenStore::service, account}); }

    FakeSecretStore secrets;
    TokenStore tokens{secrets};
};

TEST_F(TokenStoreTest, FreshStoreIsEmptyAndSignedOut)
{
    EXPECT_FALSE(tokens.accessToken());
    EXPECT_FALSE(tokens.refreshToken());
    EXPECT_FALSE(tokens.userId());
    EXPECT_FALSE(tokens.email());
    EXPECT_FALSE(tokens.isAuthenticated());
}

TEST_F(TokenStoreTest, SaveSessionWritesEachItemUnderItsOwnAccount)
{
    tokens.saveSession("at-1", QString("rt-1"), QString("user-7"), QString("a@b.ru"));
    EXPECT_EQ(stored("access_token"), "at-1");
    EXPECT_EQ(stored("refresh_token"), "rt-1");
    EXPECT_EQ(stored("user_id"), "user-7");
    EXPECT_EQ(stored("user_email"), "a@b.ru");
    EXPECT_EQ(secrets.items.size(), 4);
    EXPECT_TRUE(tokens.isAuthenticated());
    EXPECT_EQ(tokens.email(), QString("a@b.ru"));
}

TEST_F(TokenStoreTest, AccessTokenWithoutRefreshTokenIsNotAuthenticated)
{
    tokens.saveSession("at-1");
    EXPECT_EQ(tokens.accessToken(), QString("at-1"));
    EXPECT_FALSE(tokens.refreshToken());
    EXPECT_FALSE(tokens.isAuthenticated());
}

TEST_F(TokenStoreTest, AbsentValuesKeepEarlierItemsAndEmptyValuesRemoveThem)
{
    tokens.saveSession("at-1", QString("rt-1"), QString("user-7"), QString("first@b.ru"));
    tokens.saveSession("at-2", QString("rt-2"));
    EXPECT_EQ(tokens.email(), QString("first@b.ru")) << "a sign-in without an address keeps the earlier one";
    EXPECT_EQ(tokens.userId(), QString("user-7"));
    EXPECT_EQ(tokens.accessToken(), QString("at-2"));

    tokens.setRefreshToken(QString(""));
    EXPECT_FALSE(has("refresh_token"));
    EXPECT_FALSE(tokens.isAuthenticated());

    tokens.saveSession("", std::nullopt, QString(""));
    EXPECT_FALSE(has("access_token"));
    EXPECT_FALSE(has("user_id"));
    EXPECT_TRUE(has("user_email"));
}

TEST_F(TokenStoreTest, WritingTwiceKeepsOneItemWithTheSecondValue)
{
    tokens.setAccessToken(QString("one"));
    tokens.setAccessToken(QString("two"));
    EXPECT_EQ(secrets.items.size(), 1);
    EXPECT_EQ(tokens.accessToken(), QString("two"));
}

TEST_F(TokenStoreTest, EmptyTokensDoNotCountAsSignedIn)
{
    // Written behind the store's back: an empty item must not pass for a session.
    secrets.items.insert({TokenStore::service, "access_token"}, "");
    secrets.items.insert({TokenStore::service, "refresh_token"}, "rt");
    EXPECT_FALSE(tokens.isAuthenticated());
    secrets.items.insert({TokenStore::service, "access_token"}, "at");
    secrets.items.insert({TokenStore::service, "refresh_token"}, "");
    EXPECT_FALSE(tokens.isAuthenticated());
}

TEST_F(TokenStoreTest, ClearRemovesAllFourAndLeavesOtherServicesAlone)
{
    secrets.items.insert({"app.zerbkorvel.macos.provider", "access_token"}, "provider-key");
    tokens.saveSession("at", QString("rt"), QString("id"), QString("e@x.ru"));
    tokens.clear();
    EXPECT_FALSE(tokens.accessToken());
    EXPECT_FALSE(tokens.refreshToken());
    EXPECT_FALSE(tokens.userId());
    EXPECT_FALSE(tokens.email());
    EXPECT_EQ(secrets.items.size(), 1) << "only the cloud service's items go";

    tokens.clear(); // on an empty store: nothing happens, nothing fails
    EXPECT_EQ(secrets.items.size(), 1);
}

TEST_F(TokenStoreTest, NonUtf8ItemReadsAsAbsent)
{
    secrets.items.insert({TokenStore::service, "access_token"}, QByteArray("\xc3\x28", 2));
    secrets.items.insert({TokenStore::service, "refresh_token"}, "rt");
    EXPECT_FALSE(tokens.accessToken());
    EXPECT_FALSE(tokens.isAuthenticated());
}

TEST_F(TokenStoreTest, RefusedStoreReadsAsSignedOutAndLosesNothing)
{
    tokens.saveSession("at", QString("rt"), QString("id"), QString("e@x.ru"));
    secrets.refuse = true;
    EXPECT_FALSE(tokens.accessToken());
    EXPECT_FALSE(tokens.isAuthenticated());

    tokens.saveSession("at-new", QString("rt-new"));
    spinFor(5);
    secrets.refuse = false;
    EXPECT_EQ(tokens.accessToken(), QString("at")) << "refused writes leave the store as it was";
    EXPECT_EQ(tokens.refreshToken(), QString("rt"));
    EXPECT_EQ(secrets.items.size(), 4);
}

// Against the GNOME Keyring of the test D-Bus session: each item is a generic password
// under the cloud service and its own account, and a second token store sees what the
// first one stored (nothing is cached between them).
TEST(TokenStoreKeyring, SessionLivesInTheKeyringAndClearRemovesEveryItem)
{
    if (!TestEnvironment::requireSecretService())
        GTEST_SKIP_("the failure above says what is missing");
    KeychainSecretStore keyring;
    TokenStore tokens(keyring);
    tokens.clear();

    tokens.saveSession(QStringLiteral("at-ключ-1"), QStringLiteral("rt-1"), QStringLiteral("user-7"),
                       QStringLiteral("a@b.ru"));
    const std::pair<const char*, QString> items[] = {{"access_token", QStringLiteral("at-ключ-1")},
                                                     {"refresh_token", QStringLiteral("rt-1")},
                                                     {"user_id", QStringLiteral("user-7")},
                                                     {"user_email", QStringLiteral("a@b.ru")}};
    for (const auto& [account, value] : items)
        EXPECT_EQ(keyring.readText(TokenStore::service, QString::fromLatin1(account)), value) << account;
    const TokenStore seenElsewhere(keyring);
    EXPECT_TRUE(seenElsewhere.isAuthenticated());
    EXPECT_EQ(seenElsewhere.email(), QStringLiteral("a@b.ru"));

    // An empty value removes its item in the keyring too.
    tokens.setRefreshToken(QString());
    EXPECT_EQ(keyring.read(TokenStore::service, QStringLiteral("refresh_token")).status,
              SecretStore::ReadStatus::NotFound);
    EXPECT_FALSE(seenElsewhere.isAuthenticated());

    tokens.clear();
    for (const auto& [account, value] : items) {
        EXPECT_EQ(keyring.read(TokenStore::service, QString::fromLatin1(account)).status,
                  SecretStore::ReadStatus::NotFound)
            << account;
    }
}

} // namespace
