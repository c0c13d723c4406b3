#include "settings/TokenStore.h"
#include "platform/secretservice/KeychainSecretStore.h"
#include "support/EventLoopWait.h"
#include "support/FakeSecretStore.h"
#include "support/FakeUserDefaultsStorage.h"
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

// A sign-out the keyring would not carry out: the items it could not remove stay in
// the store, but the preference marks them, so neither this run nor the next start (a
// new store over the same preferences) takes them for a session; the removal is tried
// again at start and the mark goes once it worked, or when a new session is saved.
TEST_F(TokenStoreTest, ARefusedSignOutIsMarkedAndTheNextStartIgnoresTheTokens)
{
    FakeDefaults prefs;
    TokenStore marked(secrets, prefs.defaults.get());
    marked.saveSession("at", QString("rt"), QString("id"), QString("e@x.ru"));
    spinFor(5);
    ASSERT_TRUE(marked.isAuthenticated());

    secrets.refuseChanges = true;
    std::optional<Status> removed;
    marked.clear([&](const Status& s) { removed = s; });
    EXPECT_FALSE(marked.isAuthenticated()) << "the session counts as gone from the call on";
    ASSERT_TRUE(waitFor([&] { return removed.has_value(); }));
    EXPECT_FALSE(removed->ok());
    EXPECT_EQ(secrets.items.size(), 4) << "the refusing store kept the items";
    EXPECT_TRUE(prefs.storage->stored.value(TokenStore::removalPendingKey).toBool());

    // The next start: a new store over the same preferences.
    TokenStore nextStart(secrets, prefs.defaults.get());
    EXPECT_FALSE(nextStart.isAuthenticated());
    EXPECT_FALSE(nextStart.email());
    nextStart.retryPendingRemoval();
    spinFor(5);
    EXPECT_TRUE(nextStart.removalPending()) << "still refused: the mark stays";

    secrets.refuseChanges = false;
    nextStart.retryPendingRemoval();
    spinFor(5);
    EXPECT_TRUE(secrets.items.isEmpty());
    EXPECT_FALSE(prefs.storage->stored.contains(TokenStore::removalPendingKey));

    // A new sign-in over a store that refused the last sign-out is a session again.
    secrets.refuseChanges = true;
    nextStart.clear();
    spinFor(5);
    secrets.refuseChanges = false;
    nextStart.saveSession("at-2", QString("rt-2"), QString("id"), QString("e@x.ru"));
    spinFor(5);
    EXPECT_TRUE(nextStart.isAuthenticated());
    EXPECT_EQ(nextStart.accessToken(), QString("at-2"));
    EXPECT_FALSE(prefs.storage->stored.contains(TokenStore::removalPendingKey));
}

// The joint outcome of a session's four writes: success only when all four were stored,
// and it comes once, after the store answered the last of them.
TEST_F(TokenStoreTest, SaveSessionReportsOnceAfterEveryWriteAnswered)
{
    secrets.stallChanges = true;
    QList<Status> outcomes;
    tokens.saveSession("at", QString("rt"), QString("id"), QString("e@x.ru"), [&](const Status& s) { outcomes << s; });
    spinFor(10);
    EXPECT_TRUE(outcomes.isEmpty()) << "reported before the store answered";
    EXPECT_EQ(secrets.stalledCount(), 4);
    secrets.completeStalled();
    ASSERT_TRUE(waitFor([&] { return !outcomes.isEmpty(); }));
    spinFor(5);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes[0].ok());

    outcomes.clear();
    secrets.refuseChanges = true;
    tokens.saveSession("at-2", QString("rt-2"), QString("id"), QString("e@x.ru"),
                       [&](const Status& s) { outcomes << s; });
    secrets.completeStalled();
    ASSERT_TRUE(waitFor([&] { return !outcomes.isEmpty(); }));
    spinFor(5);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_FALSE(outcomes[0].ok());
    EXPECT_EQ(tokens.accessToken(), QString("at"));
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

// As the application runs: the tokens prefetched at start, then a refresh writes a new
// access token while a request reads it. The read gets the new token, and the user is
// signed in throughout.
TEST(TokenStoreKeyring, ATokenBeingWrittenReadsAsThere)
{
    if (!TestEnvironment::requireSecretService())
        GTEST_SKIP_("the failure above says what is missing");
    {
        KeychainSecretStore before;
        TokenStore(before).saveSession(QStringLiteral("access-1"), QStringLiteral("refresh-1"),
                                       QStringLiteral("user-1"), QStringLiteral("a@b.ru"));
    }
    KeychainSecretStore keyring;
    QList<KeychainSecretStore::Item> items;
    for (const QString& account : TokenStore::accounts())
        items.append({TokenStore::service, account});
    keyring.prefetch(items);
    ASSERT_TRUE(keyring.waitForPrefetch(10000));
    TokenStore tokens(keyring);
    ASSERT_EQ(tokens.accessToken(), QStringLiteral("access-1"));

    tokens.setAccessToken(QStringLiteral("access-2"));
    const TokenStore::Lookup during = tokens.lookupAccessToken();
    EXPECT_FALSE(during.unavailable);
    EXPECT_EQ(during.value, QStringLiteral("access-2"));
    EXPECT_TRUE(tokens.isAuthenticated());
    tokens.clear();
}

} // namespace
