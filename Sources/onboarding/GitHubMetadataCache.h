#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// One account as the code-hosting API lists it.
struct GitHubStarUser {
    qint64 id = 0;
    QString login;
    QUrl avatarUrl;
    QUrl htmlUrl;

    // The avatar at 44 pixels: "s=44" added to its query.
    QUrl avatarThumbnailUrl() const;
    bool operator==(const GitHubStarUser&) const = default;
};

struct GitHubStarRecord {
    GitHubStarUser user;

    qint64 id() const { return user.id; }
    bool operator==(const GitHubStarRecord&) const = default;
};

struct GitHubContributor {
    qint64 id = 0;
    QString login;
    QUrl avatarUrl;
    QUrl htmlUrl;

    QUrl avatarThumbnailUrl() const;
    bool operator==(const GitHubContributor&) const = default;
};

struct GitHubRepoInfo {
    qint64 stargazersCount = 0;
};

// Strict readers of the three answers: every listed member must be there with its type
// (integers must be integers, URLs non-empty and well-formed); none otherwise.
namespace GitHubMetadataDecoding {
std::optional<GitHubRepoInfo> repoInfo(const QByteArray& json);
std::optional<QList<GitHubStarRecord>> starRecords(const QByteArray& json);
std::optional<QList<GitHubContributor>> contributors(const QByteArray& json);
} // namespace GitHubMetadataDecoding

// Public metadata of the product's public repository (star count, the newest stargazers,
// the first contributors), fetched without credentials at most once per cacheDuration
// after a completed fetch. Main thread only; the requests run one after the other without
// blocking it. Every change is announced first by objectWillChange().
class GitHubMetadataCache : public QObject {
    Q_OBJECT
public:
    struct Config {
        QUrl apiBase;                   // the API's base address
        QString owner;                  // repository owner
        QString name;                   // repository name
        std::function<QDateTime()> now; // unset: the system clock
        int transferTimeoutMs = 30000;
    };

    static constexpr double cacheDuration = 300;

    // The build's repository on the build's API address.
    static GitHubMetadataCache& shared();
    static Config defaultConfig();

    explicit GitHubMetadataCache(Config config, QObject* parent = nullptr);
    ~GitHubMetadataCache() override;

    const std::optional<qint64>& starCount() const { return m_starCount; }
    const QList<GitHubStarRecord>& recentStargazers() const { return m_recentStargazers; }
    const QList<GitHubContributor>& recentContributors() const { return m_recentContributors; }
    bool isLoading() const { return m_isLoading; }
    QUrl repoAPIURL() const { return m_repoAPIURL; }

    // Fetches unless the last completed fetch is younger than cacheDuration. Never fails:
    // a failure only ends the loading state. `completion` runs on the main thread when
    // the call is over (at once for a throttled call).
    void fetchIfNeeded(std::function<void()> completion = {});

signals:
    void objectWillChange();

private:
    struct Fetch;
    void get(const QUrl& url, const QByteArray& accept, std::function<void(QNetworkReply*)> done);
    void requestStargazers(std::shared_ptr<Fetch> fetch);
    void requestContributors(std::shared_ptr<Fetch> fetch);
    void publish(const Fetch& fetch);
    void fail(const Fetch& fetch);
    QDateTime now() const;
    QUrl resource(const QString& suffix, const QString& query = {}) const;

    Config m_config;
    QUrl m_repoAPIURL;
    QNetworkAccessManager* m_network;
    std::optional<qint64> m_starCount;
    QList<GitHubStarRecord> m_recentStargazers;
    QList<GitHubContributor> m_recentContributors;
    bool m_isLoading = true;
    std::optional<QDateTime> m_lastFetchDate;
};
