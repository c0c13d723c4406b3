/*
 * Fetches a repository's star count, newest stargazers and some contributors from GitHub's REST
 * API and keeps them in memory until they are older than cacheDuration. Up to three requests run
 * in sequence, each started from the reply before it, because the star count decides which page of
 * stargazers to ask for. Results gather in a shared Fetch and reach the members together in
 * publish(), so a run that ends in fail() leaves the earlier values in place. The decoding
 * functions take raw bytes and return nullopt for a body they can't use.
 */
#include "onboarding/GitHubMetadataCache.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#ifndef ZK_GITHUB_API_BASE
#define ZK_GITHUB_API_BASE "https://api.github.com"
#endif
#ifndef ZK_REPO_OWNER
#define ZK_REPO_OWNER "zerbkorvel"
#endif
#ifndef ZK_REPO_NAME
#define ZK_REPO_NAME "zerbkorvel"
#endif

namespace {

using json = nlohmann::json;

// Adds the size parameter with the separator the address needs: one ending in "?v=4" gets "&s=44",
// one without a query gets "?s=44". If the result doesn't parse, the avatar's own address is used.
QUrl thumbnail(const QUrl& avatar)
{
    const QString s = avatar.toString(QUrl::FullyEncoded);
    const QString separator = s.contains(QLatin1Char('?')) ? QStringLiteral("&") : QStringLiteral("?");
    const QUrl url(s + separator + QStringLiteral("s=44"), QUrl::StrictMode);
    return url.isValid() ? url : avatar;
}

std::optional<qint64> int64Member(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    // The parser stores non-negative integers as unsigned, so this is the usual branch. A value
    // above the qint64 maximum is refused here, as the cast would turn it negative. A number
    // written as 5.0 is a float and was already refused above.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(value);
    }
    return it->get<std::int64_t>();
}

std::optional<QString> stringMember(const json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QUrl> urlMember(const json& object, const char* key)
{
    const auto text = stringMember(object, key);
    if (!text || text->isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// The account fields shared by a stargazer's user and a contributor.
template <typename T> std::optional<T> account(const json& object)
{
    if (!object.is_object())
        return std::nullopt;
    const auto id = int64Member(object, "id");
    const auto login = stringMember(object, "login");
    const auto avatar = urlMember(object, "avatar_url");
    const auto html = urlMember(object, "html_url");
    if (!id || !login || !avatar || !html)
        return std::nullopt;
    T value;
    value.id = *id;
    value.login = *login;
    value.avatarUrl = *avatar;
    value.htmlUrl = *html;
    return value;
}

std::optional<json> parse(const QByteArray& body)
{
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // which becomes nullopt.
    json document = json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (document.is_discarded())
        return std::nullopt;
    return document;
}

// All or nothing: one element that `read` refuses rejects the whole list. An empty JSON array is a
// valid answer and gives an empty list, not nullopt.
template <typename T, typename Read> std::optional<QList<T>> array(const QByteArray& body, Read read)
{
    const auto document = parse(body);
    if (!document || !document->is_array())
        return std::nullopt;
    QList<T> values;
    for (const json& element : *document) {
        auto value = read(element);
        if (!value)
            return std::nullopt;
        values.append(std::move(*value));
    }
    return values;
}

bool isSuccess(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    const int code = status.toInt();
    return code >= 200 && code <= 299;
}

bool isHTTP(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// A transfer failure, as opposed to an HTTP answer with an error status.
bool transferFailed(QNetworkReply* reply)
{
    // Qt also sets an error for statuses such as 404, so the error alone can't tell a broken
    // connection from a server's refusal. The presence of a status code does.
    return reply->error() != QNetworkReply::NoError && !isHTTP(reply);
}

} // namespace

QUrl GitHubStarUser::avatarThumbnailUrl() const
{
    return thumbnail(avatarUrl);
}

QUrl GitHubContributor::avatarThumbnailUrl() const
{
    return thumbnail(avatarUrl);
}

namespace GitHubMetadataDecoding {

std::optional<GitHubRepoInfo> repoInfo(const QByteArray& body)
{
    const auto document = parse(body);
    if (!document || !document->is_object())
        return std::nullopt;
    const auto count = int64Member(*document, "stargazers_count");
    if (!count)
        return std::nullopt;
    return GitHubRepoInfo{*count};
}

std::optional<QList<GitHubStarRecord>> starRecords(const QByteArray& body)
{
    return array<GitHubStarRecord>(body, [](const json& element) -> std::optional<GitHubStarRecord> {
        if (!element.is_object())
            return std::nullopt;
        // The star+json media type wraps the account in "user" beside the time of the star;
        // without that Accept header the account's fields would sit at the top level and this
        // lookup would fail.
        const auto it = element.find("user");
        if (it == element.end())
            return std::nullopt;
        auto user = account<GitHubStarUser>(*it);
        if (!user)
            return std::nullopt;
        return GitHubStarRecord{std::move(*user)};
    });
}

std::optional<QList<GitHubContributor>> contributors(const QByteArray& body)
{
    return array<GitHubContributor>(body, [](const json& element) { return account<GitHubContributor>(element); });
}

} // namespace GitHubMetadataDecoding

// What one run has gathered so far. The reply handlers share it through a shared_ptr, which keeps
// it and the caller's completion alive between requests.
struct GitHubMetadataCache::Fetch {
    qint64 count = 0;
    QList<GitHubStarRecord> stars;
    QList<GitHubContributor> contributors;
    std::function<void()> completion;
};

GitHubMetadataCache& GitHubMetadataCache::shared()
{
    // Built on the first call and owned by the application object, so that call must come after
    // the application has been created.
    static GitHubMetadataCache* instance = new GitHubMetadataCache(defaultConfig(), qApp);
    return *instance;
}

GitHubMetadataCache::Config GitHubMetadataCache::defaultConfig()
{
    Config config;
    config.apiBase = QUrl(QStringLiteral(ZK_GITHUB_API_BASE));
    config.owner = QStringLiteral(ZK_REPO_OWNER);
    config.name = QStringLiteral(ZK_REPO_NAME);
    return config;
}

GitHubMetadataCache::GitHubMetadataCache(Config config, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_network(new QNetworkAccessManager(this))
{
    m_repoAPIURL = resource(QString());
}

GitHubMetadataCache::~GitHubMetadataCache() = default;

QDateTime GitHubMetadataCache::now() const
{
    return m_config.now ? m_config.now() : QDateTime::currentDateTimeUtc();
}

QUrl GitHubMetadataCache::resource(const QString& suffix, const QString& query) const
{
    // The slash is added only when missing, so a base with or without one gives the same address.
    // Owner "a", name "b" and suffix "/contributors" end in "/repos/a/b/contributors"; an empty
    // suffix gives the repository itself.
    QString base = m_config.apiBase.toString(QUrl::FullyEncoded);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QUrl url(base + QStringLiteral("repos/") + m_config.owner + QLatin1Char('/') + m_config.name + suffix);
    if (!query.isEmpty())
        url.setQuery(query);
    return url;
}

void GitHubMetadataCache::get(const QUrl& url, const QByteArray& accept, std::function<void(QNetworkReply*)> done)
{
    QNetworkRequest request(url);
    if (!accept.isEmpty())
        request.setRawHeader("Accept", accept);
    request.setTransferTimeout(m_config.transferTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    // Runs for failed replies too, so `done` must check the outcome itself. deleteLater() waits
    // for the event loop, which leaves the reply readable inside `done`. With `this` as context,
    // the handler is dropped once the cache is destroyed.
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        done(reply);
    });
}

void GitHubMetadataCache::fetchIfNeeded(std::function<void()> completion)
{
    if (m_lastFetchDate && double(m_lastFetchDate->msecsTo(now())) / 1000.0 < cacheDuration) {
        // Even with fresh data the completion runs from the event loop, not inside this call, so
        // callers can rely on it coming later in both cases.
        if (completion)
            QTimer::singleShot(0, this, std::move(completion));
        return;
    }
    Q_EMIT objectWillChange();
    m_isLoading = true;

    auto fetch = std::make_shared<Fetch>();
    fetch->completion = std::move(completion);
    get(m_repoAPIURL, {}, [this, fetch](QNetworkReply* reply) {
        if (!isSuccess(reply)) {
            fail(*fetch);
            return;
        }
        const auto info = GitHubMetadataDecoding::repoInfo(reply->readAll());
        if (!info) {
            fail(*fetch);
            return;
        }
        fetch->count = info->stargazersCount;
        requestStargazers(fetch);
    });
}

void GitHubMetadataCache::requestStargazers(std::shared_ptr<Fetch> fetch)
{
    // With no stars there is no page to ask for, and the run goes on with an empty list.
    if (fetch->count <= 0) {
        requestContributors(std::move(fetch));
        return;
    }
    // The last page of a listing with 100 entries a page holds the newest stargazers.
    const qint64 page = std::max<qint64>(1, qint64(std::ceil(double(fetch->count) / 100.0)));
    const QUrl url =
        resource(QStringLiteral("/stargazers"), QStringLiteral("per_page=100&page=") + QString::number(page));
    get(url, "application/vnd.github.v3.star+json", [this, fetch](QNetworkReply* reply) {
        // Only a broken transfer or an unreadable body ends the run here. An HTTP error status,
        // such as 403, leaves the stars empty and goes on to the contributors.
        if (transferFailed(reply)) {
            fail(*fetch);
            return;
        }
        if (isSuccess(reply)) {
            const auto records = GitHubMetadataDecoding::starRecords(reply->readAll());
            if (!records) {
                fail(*fetch);
                return;
            }
            // The listing runs oldest first, so the last 15 are taken backwards. For 250 stars,
            // page 3 holds 50 records and indexes 49 down to 35 are kept. An empty page gives
            // first = 0 and i = -1, so nothing is added.
            const qsizetype first = std::max<qsizetype>(0, records->size() - 15);
            for (qsizetype i = records->size() - 1; i >= first; --i)
                fetch->stars.append(records->at(i));
        }
        requestContributors(fetch);
    });
}

void GitHubMetadataCache::requestContributors(std::shared_ptr<Fetch> fetch)
{
    get(resource(QStringLiteral("/contributors"), QStringLiteral("per_page=15")), {},
        [this, fetch](QNetworkReply* reply) {
            // Contributors are optional: after any failure here the list stays empty and the count
            // and stars are still published.
            if (isSuccess(reply)) {
                if (auto list = GitHubMetadataDecoding::contributors(reply->readAll()))
                    fetch->contributors = std::move(*list);
            }
            publish(*fetch);
        });
}

void GitHubMetadataCache::publish(const Fetch& fetch)
{
    // The signal goes out before each write, so a directly connected slot that reads the member
    // still sees the old value.
    Q_EMIT objectWillChange();
    m_starCount = fetch.count;
    Q_EMIT objectWillChange();
    m_recentStargazers = fetch.stars;
    Q_EMIT objectWillChange();
    m_recentContributors = fetch.contributors;
    Q_EMIT objectWillChange();
    m_isLoading = false;
    // Set only on this path, so a failed run doesn't count as fresh and the next call asks again.
    // It comes before the completion, which can therefore call fetchIfNeeded() and be answered
    // from the cache.
    m_lastFetchDate = now();
    if (fetch.completion)
        fetch.completion();
}

void GitHubMetadataCache::fail(const Fetch& fetch)
{
    Q_EMIT objectWillChange();
    m_isLoading = false;
    if (fetch.completion)
        fetch.completion();
}
