#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

// An HTTP server on 127.0.0.1 that answers each path with bytes set by the test, written
// as they are: a missing or wrong Content-Length, a body sent in slow pieces, a connection
// closed early. Records each request's path and headers.
class RawHttpServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        // Content-Length as sent; none: no such header (the body ends when the connection closes).
        std::optional<qint64> contentLength;
        QList<QPair<QByteArray, QByteArray>> headers;
        int dripBytes = 0; // > 0: the body goes out in pieces of this size...
        int dripMs = 0;    // ...this far apart
        // Stops sending after this many body bytes and closes (with the full length announced).
        std::optional<qint64> cutAfter;
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // lower-case names
    };

    static Answer ok(QByteArray body)
    {
        Answer a;
        a.contentLength = body.size();
        a.body = std::move(body);
        return a;
    }

    RawHttpServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl url(const QString& path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    void set(const QByteArray& path, Answer answer) { m_answers.insert(path, std::move(answer)); }
    const QList<Request>& requests() const { return m_requests; }
    // Connections that have ended, from either side.
    int closedConnections() const { return m_closed; }
    int requestCount(const QByteArray& path) const
    {
        return int(
            std::count_if(m_requests.begin(), m_requests.end(), [&](const Request& r) { return r.path == path; }));
    }

private:
    void serve(QTcpSocket* socket)
    {
        auto* buffer = new QByteArray;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, buffer] {
            ++m_closed;
            delete buffer;
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            buffer->clear();
            Request request;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            m_requests.append(request);
            answer(socket, m_answers.value(request.path, notFound()));
        });
    }

    static Answer notFound()
    {
        Answer a = ok("not here");
        a.status = 404;
        return a;
    }

    void answer(QTcpSocket* socket, const Answer& a)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nConnection: close\r\n";
        if (a.contentLength)
            head += "Content-Length: " + QByteArray::number(*a.contentLength) + "\r\n";
        for (const auto& [name, value] : a.headers)
            head += name + ": " + value + "\r\n";
        head += "\r\n";
        socket->write(head);
        const QByteArray body = a.cutAfter ? a.body.left(*a.cutAfter) : a.body;
        if (a.dripBytes <= 0) {
            socket->write(body);
            socket->disconnectFromHost();
            return;
        }
        auto* timer = new QTimer(socket);
        auto offset = std::make_shared<qsizetype>(0);
        QPointer<QTcpSocket> guard(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [guard, timer, body, offset, step = a.dripBytes] {
            if (!guard)
                return;
            guard->write(body.mid(*offset, step));
            *offset += step;
            if (*offset >= body.size()) {
                timer->stop();
                guard->disconnectFromHost();
            }
        });
        timer->start(a.dripMs);
    }

    // Before the server, whose sockets may still report their end as it goes.
    int m_closed = 0;
    QTcpServer m_server;
    QHash<QByteArray, Answer> m_answers;
    QList<Request> m_requests;
};
