#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>

#include <optional>

class QTcpServer;
class QTcpSocket;

// A stand-in for the code-hosting REST API on 127.0.0.1 with a port of its own, serving
// one public repository: "GET /repos/<owner>/<name>" with its star count, the stargazer
// listing in pages ("per_page", "page"; entries oldest first, each with its "user"; only
// with the star media type in "Accept") and the contributor listing ("per_page").
// Any of the three can be replaced by a scripted status and body. With avatars served,
// the accounts' "avatar_url" points at this server, which answers "GET /avatars/u/<id>"
// (and "/avatars/<owner>") with a small PNG, or 404 for ids marked as failing.
// Records every request.
// HTTP/1.1, one answer per connection.
class FakeGitHubServer : public QObject {
    Q_OBJECT
public:
    enum class Endpoint { repository, stargazers, contributors };
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray query;
        QByteArray accept;
    };
    struct Scripted {
        int status = 200;
        QByteArray body;
    };

    FakeGitHubServer(QString owner, QString name, QObject* parent = nullptr);
    ~FakeGitHubServer() override;

    bool listen();
    QUrl baseURL() const;
    const QString& owner() const { return m_owner; }
    const QString& name() const { return m_name; }

    // The repository's stargazers: `count` accounts with ids 1...count, oldest first.
    void setStargazerCount(int count);
    // The star count the repository reports (by default the number of stargazers).
    void setReportedStarCount(const QByteArray& jsonValue) { m_reportedCount = jsonValue; }
    void setContributorCount(int count) { m_contributorCount = count; }
    void script(Endpoint endpoint, Scripted answer) { m_scripts[int(endpoint)] = std::move(answer); }
    void clearScripts() { m_scripts.clear(); }
    void setServesAvatars(bool serves) { m_servesAvatars = serves; }
    void failAvatar(qint64 id) { m_failingAvatars.append(id); }
    QUrl ownerAvatarURL() const;
    // The colour of the PNG served for an account.
    static QColor avatarColour(qint64 id);

    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requestsTo(Endpoint endpoint) const;
    void clearRequests() { m_requests.clear(); }

    static QByteArray userJSON(qint64 id, const QByteArray& avatarBase = "https://avatars.example");

private:
    void onReadyRead(QTcpSocket* socket);
    Scripted answer(const Request& request);
    std::optional<Endpoint> endpointOf(const QByteArray& path) const;
    QByteArray repositoryPath() const;
    QByteArray avatarBase() const;

    QString m_owner;
    QString m_name;
    QTcpServer* m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    QList<Request> m_requests;
    QHash<int, Scripted> m_scripts;
    int m_stargazers = 0;
    std::optional<QByteArray> m_reportedCount;
    int m_contributorCount = 3;
    bool m_servesAvatars = false;
    QList<qint64> m_failingAvatars;
};
