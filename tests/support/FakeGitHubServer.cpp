/*
 * Answers HTTP requests on a loopback socket from a few counters and flags, with no stored
 * accounts. Bytes of a connection collect in its own buffer until the blank line that ends the
 * headers; the request is then parsed, recorded, handed to answer(), and the connection closed.
 * answer() tries avatars first, then refuses unknown paths and methods, then looks for a scripted
 * answer, and last builds a body from the counts. listen() must succeed before the URLs are of
 * use, since the port is not known earlier.
 */
#include "support/FakeGitHubServer.h"

#include <QBuffer>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

FakeGitHubServer::FakeGitHubServer(QString owner, QString name, QObject* parent)
    : QObject(parent), m_owner(std::move(owner)), m_name(std::move(name)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // Takes every waiting connection; nextPendingConnection() returns null when none is left.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // The key is the socket's address, which a later socket may get again; without
                // this it would start with the old bytes. The socket is still emitting its signal
                // here, hence deleteLater() and not delete.
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

FakeGitHubServer::~FakeGitHubServer() = default;

bool FakeGitHubServer::listen()
{
    // Port 0 lets the system pick a free one, so several servers can run at once.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

QUrl FakeGitHubServer::baseURL() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server->serverPort()));
}

void FakeGitHubServer::setStargazerCount(int count)
{
    m_stargazers = count;
}

QUrl FakeGitHubServer::ownerAvatarURL() const
{
    return QUrl(baseURL().toString() + QStringLiteral("/avatars/") + m_owner);
}

QColor FakeGitHubServer::avatarColour(qint64 id)
{
    // Steps the hue by 47 degrees per id: id 1 gives 47, id 8 gives 376 % 360 = 16. As 47 and 360
    // share no factor, colours repeat only after 360 ids.
    return QColor::fromHsv(int((id * 47) % 360), 200, 220);
}

// For id 7 the login is "user7" and the avatar address ends in "/u/7?v=4". onReadyRead() cuts the
// query off, so answer() sees only the path up to the 7.
QByteArray FakeGitHubServer::userJSON(qint64 id, const QByteArray& avatarBase)
{
    const QByteArray n = QByteArray::number(id);
    return R"({"id":)" + n + R"(,"login":"user)" + n + R"(","avatar_url":")" + avatarBase + "/u/" + n +
           R"(?v=4","html_url":"https://github.example/user)" + n + R"(","type":"User"})";
}

QByteArray FakeGitHubServer::avatarBase() const
{
    return m_servesAvatars ? baseURL().toString().toUtf8() + "/avatars" : QByteArray("https://avatars.example");
}

QByteArray FakeGitHubServer::repositoryPath() const
{
    return "/repos/" + m_owner.toUtf8() + '/' + m_name.toUtf8();
}

// Compares the raw path with no percent-decoding, so a trailing slash or an encoded letter gives
// no match.
std::optional<FakeGitHubServer::Endpoint> FakeGitHubServer::endpointOf(const QByteArray& path) const
{
    if (path == repositoryPath())
        return Endpoint::repository;
    if (path == repositoryPath() + "/stargazers")
        return Endpoint::stargazers;
    if (path == repositoryPath() + "/contributors")
        return Endpoint::contributors;
    return std::nullopt;
}

QList<FakeGitHubServer::Request> FakeGitHubServer::requestsTo(Endpoint endpoint) const
{
    QList<Request> result;
    // An empty optional equals no endpoint, so avatar requests and unknown paths drop out. The
    // method is not looked at.
    for (const Request& request : m_requests)
        if (endpointOf(request.path) == endpoint)
            result.append(request);
    return result;
}

FakeGitHubServer::Scripted FakeGitHubServer::answer(const Request& request)
{
    if (m_servesAvatars && request.method == "GET" && request.path.startsWith("/avatars/")) {
        const QByteArray rest = request.path.mid(int(qstrlen("/avatars/")));
        // The owner's picture has no number in its path and keeps id 0, so failAvatar(0) makes
        // that one fail.
        qint64 id = 0;
        if (rest.startsWith("u/"))
            id = rest.mid(2).toLongLong();
        else if (rest != m_owner.toUtf8())
            return {404, {}};
        if (m_failingAvatars.contains(id))
            return {404, {}};
        QImage image(44, 44, QImage::Format_ARGB32);
        image.fill(avatarColour(id));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return {200, png};
    }
    const auto endpoint = endpointOf(request.path);
    // Comes before the scripts, so a script cannot answer anything but a GET.
    if (request.method != "GET" || !endpoint)
        return {404, R"({"message":"Not Found"})"};
    // A script stays in force for every later request until it is replaced or cleared.
    if (m_scripts.contains(int(*endpoint)))
        return m_scripts.value(int(*endpoint));
    const QUrlQuery query(QString::fromUtf8(request.query));
    switch (*endpoint) {
    case Endpoint::repository: {
        // Inserted into the JSON without quotes, so a test can report null, a string or a number
        // that differs from the listing.
        const QByteArray count = m_reportedCount.value_or(QByteArray::number(m_stargazers));
        return {200, R"({"id":42,"full_name":")" + m_owner.toUtf8() + '/' + m_name.toUtf8() +
                         R"(","stargazers_count":)" + count + "}"};
    }
    case Endpoint::stargazers: {
        const int perPage = query.hasQueryItem(QStringLiteral("per_page"))
                                ? query.queryItemValue(QStringLiteral("per_page")).toInt()
                                : 30;
        const int page =
            query.hasQueryItem(QStringLiteral("page")) ? query.queryItemValue(QStringLiteral("page")).toInt() : 1;
        // The header must equal this type exactly; otherwise the entries are bare user objects
        // without "starred_at".
        const bool starMedia = request.accept == "application/vnd.github.v3.star+json";
        QByteArrayList entries;
        // With 45 stargazers and 30 per page, page 2 runs from 31 to 45; page 3 would start at 61,
        // so the loop does not run and the answer is "[]".
        for (int id = (page - 1) * perPage + 1; id <= std::min(m_stargazers, page * perPage); ++id) {
            const QByteArray user = userJSON(id, avatarBase());
            entries.append(starMedia ? R"({"starred_at":"2024-01-01T00:00:00Z","user":)" + user + "}" : user);
        }
        return {200, '[' + entries.join(',') + ']'};
    }
    case Endpoint::contributors: {
        const int perPage = query.hasQueryItem(QStringLiteral("per_page"))
                                ? query.queryItemValue(QStringLiteral("per_page")).toInt()
                                : 30;
        QByteArrayList entries;
        // Ids start at 1001, apart from those of up to 1000 stargazers. "page" is not read here.
        for (int i = 1; i <= std::min(m_contributorCount, perPage); ++i)
            entries.append(userJSON(1000 + i, avatarBase()));
        return {200, '[' + entries.join(',') + ']'};
    }
    }
    return {500, {}};
}

void FakeGitHubServer::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    // The headers may arrive in several pieces; until the blank line is there, the bytes stay in
    // the buffer for the next call.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. value() gives an
    // empty array for a missing element, so a malformed request line ends as a 404.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype question = target.indexOf('?');
    request.path = question < 0 ? target : target.left(question);
    request.query = question < 0 ? QByteArray() : target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare("Accept", Qt::CaseInsensitive) == 0)
            request.accept = line.mid(colon + 1).trimmed();
    }
    // Recorded before it is answered, so requests that get a 404 are listed too.
    m_requests.append(request);
    const Scripted reply = answer(request);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
    head += "Content-Type: application/json; charset=utf-8\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + reply.body);
    // Closes only after the bytes just written have been sent.
    socket->disconnectFromHost();
    buffer.clear();
}
