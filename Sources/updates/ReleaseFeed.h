#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class JsonReader;
class DecodingError;

// One downloadable file of a release, as the release feed lists it.
struct GitHubReleaseAsset {
    QString name;
    QString browserDownloadUrl;
    qint64 size = 0;

    static GitHubReleaseAsset decode(const JsonReader& reader);
    bool operator==(const GitHubReleaseAsset&) const = default;
};

// One release of the release feed.
struct GitHubRelease {
    QString tagName;
    std::optional<QString> name;
    std::optional<QString> body; // the release notes, Markdown-like text
    QString htmlUrl;
    QString publishedAt; // internet date-time, parsed when the candidates are built
    QList<GitHubReleaseAsset> assets;

    static GitHubRelease decode(const JsonReader& reader);
    bool operator==(const GitHubRelease&) const = default;
};

// The feed is one JSON array of releases; one malformed element fails the whole feed.
struct ReleaseFeed {
    struct Result {
        std::optional<QList<GitHubRelease>> releases;
        QString errorDescription; // set when `releases` is absent
    };
    static Result decode(const QByteArray& body);
};

// A version tag with semantic-versioning precedence. Built only by parse().
class SemanticVersion {
public:
    static std::optional<SemanticVersion> parse(const QString& text);

    qint64 major() const { return m_major; }
    qint64 minor() const { return m_minor; }
    qint64 patch() const { return m_patch; }
    const QStringList& prerelease() const { return m_prerelease; }

    bool operator==(const SemanticVersion&) const = default;
    bool operator<(const SemanticVersion& other) const;
    bool operator>(const SemanticVersion& other) const { return other < *this; }
    bool operator<=(const SemanticVersion& other) const { return !(other < *this); }
    bool operator>=(const SemanticVersion& other) const { return !(*this < other); }

private:
    SemanticVersion() = default;
    qint64 m_major = 0;
    qint64 m_minor = 0;
    qint64 m_patch = 0;
    QStringList m_prerelease;
};

// A release paired with its parsed version and publish date.
struct SemanticRelease {
    GitHubRelease release;
    SemanticVersion version;
    QString versionString;
    QDateTime publishedDate;
    QString releaseDateString;
};

// The stage of a download and installation; the download fraction is kept apart.
class UpdateStatus {
public:
    enum class Kind { error, idle, downloading, installing, readyToRelaunch };

    UpdateStatus() = default;
    static UpdateStatus error(QString message) { return UpdateStatus(Kind::error, std::move(message)); }
    static UpdateStatus idle() { return UpdateStatus(Kind::idle, {}); }
    static UpdateStatus downloading() { return UpdateStatus(Kind::downloading, {}); }
    static UpdateStatus installing() { return UpdateStatus(Kind::installing, {}); }
    static UpdateStatus readyToRelaunch() { return UpdateStatus(Kind::readyToRelaunch, {}); }

    Kind kind() const { return m_kind; }
    bool isError() const { return m_kind == Kind::error; }
    // The failure's text; empty for every other stage.
    const QString& message() const { return m_message; }

    bool operator==(const UpdateStatus&) const = default;

private:
    UpdateStatus(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}
    Kind m_kind = Kind::idle;
    QString m_message;
};
