/*
 * Runs the cache against a local fake server and a clock that the tests move by hand, and checks
 * what it requests, what it publishes and when it fetches again. SetUp builds one cache; tests
 * that need another address or a fresh state replace it through make(). fetch() then spins the
 * event loop until the callback has run, so the checks after it see a finished call. Scripted
 * answers and the request log belong to the server and outlast a cache, which is why looping tests
 * clear them between cases.
 */
#include "onboarding/GitHubMetadataCache.h"
#include "support/EventLoopWait.h"
#include "support/FakeGitHubServer.h"

#include <QTcpServer>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

using Endpoint = FakeGitHubServer::Endpoint;

class GitHubMetadataCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        cache = make(server.baseURL());
    }

    // The cache gets a lambda that reads the fixture's clock at each call, so changing the member
    // moves time for a cache that already exists.
    std::unique_ptr<GitHubMetadataCache> make(const QUrl& base)
    {
        GitHubMetadataCache::Config config;
        config.apiBase = base;
        config.owner = server.owner();
        config.name = server.name();
        config.now = [this] { return clock; };
        return std::make_unique<GitHubMetadataCache>(config);
    }

    // The callback also runs when the call is skipped or fails. Returning from here therefore says
    // only that the call ended; the outcome has to be read from the cache or the request log.
    void fetch()
    {
        bool done = false;
        cache->fetchIfNeeded([&done] { done = true; });
        ASSERT_TRUE(waitFor([&done] { return done; }));
    }

    static QList<qint64> ids(const QList<GitHubStarRecord>& records)
    {
        QList<qint64> result;
        for (const auto& r : records)
            result.append(r.id());
        return result;
    }

    // Both ends are included: descending(100, 86) gives fifteen ids. If from is below to, the list
    // is empty.
    static QList<qint64> descending(qint64 from, qint64 to)
    {
        QList<qint64> result;
        for (qint64 id = from; id >= to; --id)
            result.append(id);
        return result;
    }

    // Members are destroyed in reverse order, so the cache goes first, while the server and the
    // clock it reads still exist. Keep the cache last.
    FakeGitHubServer server{QStringLiteral("acme"), QStringLiteral("dictation")};
    QDateTime clock = QDateTime(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
    std::unique_ptr<GitHubMetadataCache> cache;
};

// The stargazers page is the star count divided by 100, rounded up: 250 stars give page 3, which
// ends with ids 201 to 250, and the newest fifteen are 250 down to 236. Only that one page is
// requested, so 101 stars give page 2 and a single record, not fifteen.
TEST_F(GitHubMetadataCacheTest, StarCountsChooseTheLastPageAndTheNewestFifteen)
{
    struct Case {
        int stars;
        std::optional<int> page; // none: no stargazers request
        QList<qint64> recent;
    };
    const Case cases[] = {
        {0, std::nullopt, {}}, {7, 1, descending(7, 1)},       {100, 1, descending(100, 86)},
        {101, 2, {101}},       {250, 3, descending(250, 236)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stars);
        server.setStargazerCount(c.stars);
        // Clearing the log here makes the request counts below cover this case alone.
        server.clearRequests();
        cache = make(server.baseURL());
        EXPECT_TRUE(cache->isLoading()) << "loading from creation on";
        fetch();
        const auto stargazerRequests = server.requestsTo(Endpoint::stargazers);
        if (c.page) {
            ASSERT_EQ(stargazerRequests.size(), 1);
            EXPECT_EQ(stargazerRequests[0].query, "per_page=100&page=" + QByteArray::number(*c.page));
            EXPECT_EQ(stargazerRequests[0].accept, "application/vnd.github.v3.star+json");
        } else {
            EXPECT_TRUE(stargazerRequests.isEmpty());
        }
        EXPECT_EQ(cache->starCount(), std::optional<qint64>(c.stars));
        // Lists compare element by element, so this checks the newest-first order as well as the
        // choice of records.
        EXPECT_EQ(ids(cache->recentStargazers()), c.recent);
        EXPECT_EQ(cache->recentContributors().size(), 3);
        EXPECT_FALSE(cache->isLoading());
        ASSERT_EQ(server.requestsTo(Endpoint::contributors).size(), 1);
        EXPECT_EQ(server.requestsTo(Endpoint::contributors)[0].query, "per_page=15");
    }
}

TEST_F(GitHubMetadataCacheTest, RequestsTheRepositoryResourceWithoutCredentials)
{
    EXPECT_EQ(cache->repoAPIURL(), QUrl(server.baseURL().toString() + QStringLiteral("/repos/acme/dictation")));
    server.setStargazerCount(3);
    fetch();
    ASSERT_EQ(server.requestsTo(Endpoint::repository).size(), 1);
    EXPECT_EQ(server.requestsTo(Endpoint::repository)[0].method, "GET");
    // value(0) returns a default record when the list is empty, so a missing entry shows up as a
    // wrong login. The reference keeps that temporary record alive to the end of the test.
    const GitHubStarUser& newest = cache->recentStargazers().value(0).user;
    EXPECT_EQ(newest.login, QStringLiteral("user3"));
    EXPECT_EQ(newest.htmlUrl, QUrl(QStringLiteral("https://github.example/user3")));
}

TEST_F(GitHubMetadataCacheTest, ThrottlesForThreeHundredSecondsAfterACompletedFetch)
{
    server.setStargazerCount(1);
    fetch();
    const auto repositoryRequests = [this] { return server.requestsTo(Endpoint::repository).size(); };
    ASSERT_EQ(repositoryRequests(), 1);

    clock = clock.addSecs(299);
    // The callback must run for a skipped call too, or this wait would time out.
    fetch();
    EXPECT_EQ(repositoryRequests(), 1) << "a call 299 s later does nothing";
    EXPECT_FALSE(cache->isLoading());

    clock = clock.addSecs(1);
    fetch();
    EXPECT_EQ(repositoryRequests(), 2) << "at 300 s it fetches";

    // A clock set back keeps the cache fresh until it stands 300 s past the last fetch.
    clock = clock.addSecs(-1000);
    // The clock now stands 1000 s before the last fetch. The elapsed time is negative, hence below
    // 300, and the data counts as fresh.
    fetch();
    EXPECT_EQ(repositoryRequests(), 2);
}

// Decoding is strict: one bad stargazer entry fails the whole fetch instead of being dropped. In
// the stargazers cases the repository has already answered with a count of 5, yet the count stays
// unset, so nothing from a failed fetch is published.
TEST_F(GitHubMetadataCacheTest, FailuresOfTheRepositoryOrStargazersFailTheFetchWithoutThrottle)
{
    struct Case {
        const char* name;
        Endpoint endpoint;
        FakeGitHubServer::Scripted answer;
    };
    const Case cases[] = {
        {"repository 404", Endpoint::repository, {404, R"({"message":"Not Found"})"}},
        {"repository undecodable", Endpoint::repository, {200, "<html>"}},
        {"star count not an integer", Endpoint::repository, {200, R"({"stargazers_count":12.5})"}},
        {"star count null", Endpoint::repository, {200, R"({"stargazers_count":null})"}},
        {"star count a string", Endpoint::repository, {200, R"({"stargazers_count":"12"})"}},
        {"an entry without user",
         Endpoint::stargazers,
         {200, QByteArray("[{\"user\":") + FakeGitHubServer::userJSON(1) + R"(},{"starred_at":"x"}])"}},
        {"a user without avatar_url",
         Endpoint::stargazers,
         {200, R"([{"user":{"id":1,"login":"a","html_url":"https://x"}}])"}},
        {"an empty avatar URL",
         Endpoint::stargazers,
         {200, R"([{"user":{"id":1,"login":"a","avatar_url":"","html_url":"https://x"}}])"}},
        {"an id as a string",
         Endpoint::stargazers,
         {200, R"([{"user":{"id":"1","login":"a","avatar_url":"https://a","html_url":"https://x"}}])"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count must be above zero: with no stars the stargazers endpoint isn't asked, and the
        // answers scripted for it would go unused.
        server.setStargazerCount(5);
        server.clearScripts();
        server.script(c.endpoint, c.answer);
        server.clearRequests();
        cache = make(server.baseURL());
        fetch();
        EXPECT_EQ(cache->starCount(), std::nullopt);
        EXPECT_TRUE(cache->recentStargazers().isEmpty());
        EXPECT_TRUE(cache->recentContributors().isEmpty());
        EXPECT_FALSE(cache->isLoading());
        // No throttle after a failure: the next call fetches at once, and succeeds.
        server.clearScripts();
        fetch();
        EXPECT_EQ(cache->starCount(), std::optional<qint64>(5));
        // One request comes from the failed fetch and one from the retry, with the clock unmoved
        // between them.
        EXPECT_EQ(server.requestsTo(Endpoint::repository).size(), 2);
    }
}

TEST_F(GitHubMetadataCacheTest, AFailedFetchKeepsTheEarlierData)
{
    server.setStargazerCount(4);
    fetch();
    // Moves past the 300 s throttle; otherwise the second fetch would be skipped and never meet
    // the 500.
    clock = clock.addSecs(301);
    server.script(Endpoint::repository, {500, {}});
    fetch();
    EXPECT_EQ(cache->starCount(), std::optional<qint64>(4));
    EXPECT_EQ(cache->recentStargazers().size(), 4);
}

TEST_F(GitHubMetadataCacheTest, AnUnreachableServiceEndsLoading)
{
    // Port 0 lets the system pick a free port. It is read before close(), since a closed server
    // reports port 0, and afterwards nobody listens there.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    cache = make(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    fetch();
    EXPECT_FALSE(cache->isLoading());
    EXPECT_EQ(cache->starCount(), std::nullopt);
}

// A 403 for the stargazers leaves their list empty but completes the fetch, unlike a 200 with an
// undecodable list, which fails it. For contributors both a 500 and an undecodable list only leave
// the list empty.
TEST_F(GitHubMetadataCacheTest, RefusedStargazersOrContributorsStillComplete)
{
    server.setStargazerCount(20);
    server.script(Endpoint::stargazers, {403, R"({"message":"rate limited"})"});
    fetch();
    EXPECT_EQ(cache->starCount(), std::optional<qint64>(20));
    EXPECT_TRUE(cache->recentStargazers().isEmpty());
    EXPECT_EQ(cache->recentContributors().size(), 3);
    // Completed: the empty list stands for the next 300 s.
    server.clearScripts();
    clock = clock.addSecs(200);
    fetch();
    EXPECT_EQ(server.requestsTo(Endpoint::repository).size(), 1);

    for (const FakeGitHubServer::Scripted& answer :
         {FakeGitHubServer::Scripted{500, {}}, FakeGitHubServer::Scripted{200, R"([{"id":1}])"}}) {
        server.clearScripts();
        server.script(Endpoint::contributors, answer);
        // A new cache has no earlier fetch, so the unmoved clock doesn't throttle it.
        cache = make(server.baseURL());
        fetch();
        EXPECT_EQ(cache->starCount(), std::optional<qint64>(20));
        EXPECT_EQ(cache->recentStargazers().size(), 15);
        EXPECT_TRUE(cache->recentContributors().isEmpty());
    }
}

TEST_F(GitHubMetadataCacheTest, AnnouncesEveryPublishedChange)
{
    server.setStargazerCount(2);
    int announcements = 0;
    QObject::connect(cache.get(), &GitHubMetadataCache::objectWillChange, [&announcements] { ++announcements; });
    fetch();
    EXPECT_EQ(announcements, 5) << "loading on, then count, stargazers, contributors and loading off";
}

// The size starts a query with "?" when the URL has none and joins an existing one with "&",
// keeping the parameters already there.
TEST(GitHubAvatarThumbnail, AddsTheSizeToTheQuery)
{
    GitHubStarUser user;
    user.avatarUrl = QUrl(QStringLiteral("https://avatars.example/u/1"));
    EXPECT_EQ(user.avatarThumbnailUrl(), QUrl(QStringLiteral("https://avatars.example/u/1?s=44")));
    GitHubContributor contributor;
    contributor.avatarUrl = QUrl(QStringLiteral("https://avatars.example/u/1?v=4"));
    EXPECT_EQ(contributor.avatarThumbnailUrl(), QUrl(QStringLiteral("https://avatars.example/u/1?v=4&s=44")));
}

} // namespace
