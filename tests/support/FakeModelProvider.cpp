/*
 * Runs a small HTTP server on its own thread and answers each connection once, from scripted or
 * default replies. A request is gathered from the socket until its body is complete, matched with
 * a reply, recorded, and then answered at once, after a delay, byte by byte, or not at all. Test
 * threads and the server's thread share the scripts, the recorded requests and the port, all under
 * m_mutex. The sockets and their buffers are touched on the server's thread alone, so listen() and
 * the destructor send their work there and wait for it.
 */
#include "support/FakeModelProvider.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

class FakeModelProvider::Server : public QObject {
public:
    explicit Server(FakeModelProvider& owner) : m_owner(owner) {}

    // Must run on the server's thread, since the QTcpServer made here belongs to the thread that
    // creates it. Port 0 lets the system pick a free one; a result of 0 means listening failed.
    quint16 listen()
    {
        m_tcp = new QTcpServer(this);
        if (!m_tcp->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(m_tcp, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is drained.
            while (QTcpSocket* socket = m_tcp->nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_tcp->serverPort();
    }

private:
    // Runs once per arriving chunk and parses the buffer from its start each time, until headers
    // and body are complete.
    void onReadyRead(QTcpSocket* socket)
    {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request;
        request.method = requestLine.value(0);
        request.path = requestLine.value(1);
        // Without a Content-Length header the body is taken as empty.
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = value.toLongLong();
        }
        // The 4 is the blank line that ends the headers: with headerEnd 100 and a length of 20,
        // 124 bytes are needed.
        if (buffer.size() < headerEnd + 4 + contentLength)
            return; // the rest of the body is still on its way
        request.body = buffer.mid(headerEnd + 4, contentLength);
        // From here `buffer` refers to a removed entry and must not be used. Disconnecting
        // readyRead limits the connection to one request.
        m_buffers.remove(socket);
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

        // The reply is chosen before the request is recorded, so a test woken by waitForRequests()
        // that scripts a reply affects the next request, not this one.
        const Reply reply = m_owner.nextReply(request);
        m_owner.record(request);
        if (reply.hang)
            return;
        // The client may hang up during the delay and the socket be deleted; the guard then turns
        // null and nothing is sent.
        QPointer<QTcpSocket> guarded(socket);
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, this, [this, guarded, reply] {
                if (guarded)
                    send(guarded, reply);
            });
        else
            send(socket, reply);
    }

    void send(QTcpSocket* socket, const Reply& reply)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        head += "Content-Type: " + reply.contentType + "\r\n";
        if (reply.declareLength)
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n";
        for (const auto& [name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        head += "\r\n";
        if (reply.trickleMs <= 0) {
            socket->write(head + reply.body);
            // Closes only after the pending bytes are written, which also marks the end of a body
            // sent without a length.
            socket->disconnectFromHost();
            return;
        }
        socket->write(head);
        // As the socket's child, the timer goes away with it, so a client that leaves early ends
        // the trickle.
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        QPointer<QTcpSocket> guarded(socket);
        connect(timer, &QTimer::timeout, socket, [guarded, timer, sent, body = reply.body] {
            if (!guarded)
                return;
            // The close takes a tick of its own: 3 bytes at 10 ms go out at about 10, 20 and 30
            // ms, and the connection closes at about 40.
            if (*sent >= body.size()) {
                timer->stop();
                guarded->disconnectFromHost();
                return;
            }
            guarded->write(body.mid(*sent, 1));
            ++*sent;
        });
        timer->start(reply.trickleMs);
    }

    FakeModelProvider& m_owner;
    QTcpServer* m_tcp = nullptr;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

QByteArray FakeModelProvider::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool FakeModelProvider::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& pair : headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

FakeModelProvider::Reply FakeModelProvider::Reply::content(const QString& content)
{
    const QJsonObject body{{QStringLiteral("choices"),
                            QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                                   {QStringLiteral("message"),
                                                    QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                                {QStringLiteral("content"), content}}}}}}};
    return json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

FakeModelProvider::Reply FakeModelProvider::Reply::json(int status, const QByteArray& body)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

FakeModelProvider::Reply FakeModelProvider::Reply::text(int status, const QByteArray& body,
                                                        const QByteArray& contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.contentType = contentType;
    return reply;
}

// The request is still recorded; only the answer is left out.
FakeModelProvider::Reply FakeModelProvider::Reply::stall()
{
    Reply reply;
    reply.hang = true;
    return reply;
}

FakeModelProvider::FakeModelProvider() : m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("FakeModelProvider"));
    // Created without a parent, because moveToThread() refuses an object that has one.
    m_server = new Server(*this);
    m_server->moveToThread(m_thread.get());
    m_thread->start();
}

// The server is deleted on its own thread, where its sockets and timers live, and before quit(),
// while that thread's event loop can still run the call.
FakeModelProvider::~FakeModelProvider()
{
    QMetaObject::invokeMethod(
        m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

// m_mutex is taken only after the blocking call, because the server's thread locks it too while
// answering. A failure stores port 0.
bool FakeModelProvider::listen()
{
    quint16 port = 0;
    QMetaObject::invokeMethod(
        m_server, [this, &port] { port = m_server->listen(); }, Qt::BlockingQueuedConnection);
    std::lock_guard lock(m_mutex);
    m_port = port;
    return port != 0;
}

quint16 FakeModelProvider::port() const
{
    std::lock_guard lock(m_mutex);
    return m_port;
}

QString FakeModelProvider::baseURL() const
{
    return urlFor(QStringLiteral("/openai/v1"));
}

// The path is appended as it stands, so it needs its leading slash. Before a successful listen()
// the port in the URL is 0.
QString FakeModelProvider::urlFor(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

QList<FakeModelProvider::Request> FakeModelProvider::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

QList<FakeModelProvider::Request> FakeModelProvider::completions() const
{
    QList<Request> out;
    for (const Request& r : requests())
        if (r.path.endsWith("/chat/completions"))
            out.append(r);
    return out;
}

void FakeModelProvider::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// The wait releases m_mutex so that record() can add requests. Requests already recorded count,
// those dropped by clearRequests() do not, and a timeout gives false.
bool FakeModelProvider::waitForRequests(int count, int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= count; });
}

void FakeModelProvider::scriptNext(const Reply& reply)
{
    std::lock_guard lock(m_mutex);
    m_once.append(reply);
}

void FakeModelProvider::scriptAlways(const Reply& reply)
{
    std::lock_guard lock(m_mutex);
    m_always = reply;
}

void FakeModelProvider::clearScripts()
{
    std::lock_guard lock(m_mutex);
    m_once.clear();
    m_always.reset();
}

void FakeModelProvider::setDefaultContent(const QString& content)
{
    std::lock_guard lock(m_mutex);
    m_defaultContent = content;
}

QString FakeModelProvider::defaultContent() const
{
    std::lock_guard lock(m_mutex);
    return m_defaultContent;
}

// A queued reply is used up by whichever request comes next, whatever its path. The suffix test
// covers the whole request target, so a query string after "/chat/completions" gets the 404.
FakeModelProvider::Reply FakeModelProvider::nextReply(const Request& request)
{
    std::lock_guard lock(m_mutex);
    if (!m_once.isEmpty())
        return m_once.takeFirst();
    if (m_always)
        return *m_always;
    if (!request.path.endsWith("/chat/completions"))
        return Reply::json(404, R"({"error":{"message":"not found"}})");
    return Reply::content(m_defaultContent);
}

void FakeModelProvider::record(const Request& request)
{
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
    }
    // Notified after the lock is released, so a woken waiter need not wait for this thread to let
    // go of it.
    m_arrived.notify_all();
}
