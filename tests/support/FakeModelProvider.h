#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

// A stand-in for an OpenAI-compatible model provider on 127.0.0.1 with a port of its
// own: it answers POST <any prefix>/chat/completions and records every request it gets
// (any method and path). Replies are scripted (status, body, headers, a delay, a hang
// that never answers, a trickle of one byte at a time, bodies that are not JSON); the
// default reply is a chat completion whose content is defaultContent().
//
// It serves from a thread of its own, so a test may block its own thread on a request
// (the clean-up calls do). Every member may be called from any thread.
class FakeModelProvider {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // Case-insensitive; empty when absent.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
        QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0;
        bool hang = false;         // reads the request, never answers, keeps the connection open
        int trickleMs = 0;         // > 0: headers at once, then one body byte every trickleMs
        bool declareLength = true; // false: no Content-Length, the body ends when the connection does

        // 200 with {"choices":[{"message":{"role":"assistant","content":<content>}}]}.
        static Reply content(const QString& content);
        static Reply json(int status, const QByteArray& body);
        static Reply text(int status, const QByteArray& body, const QByteArray& contentType = "text/html");
        static Reply stall();
    };

    FakeModelProvider();
    ~FakeModelProvider();
    FakeModelProvider(const FakeModelProvider&) = delete;
    FakeModelProvider& operator=(const FakeModelProvider&) = delete;

    bool listen();
    quint16 port() const;
    // http://127.0.0.1:<port>/openai/v1 (requests under any other prefix are served too).
    QString baseURL() const;
    QString urlFor(const QString& path) const;

    QList<Request> requests() const;
    // Requests whose path ends in "/chat/completions".
    QList<Request> completions() const;
    void clearRequests();
    // Waits (up to timeoutMs) until at least `count` requests have arrived.
    bool waitForRequests(int count, int timeoutMs = 5000) const;

    // Scripted replies for any path: queued ones first, in order, then the standing one.
    void scriptNext(const Reply& reply);
    void scriptAlways(const Reply& reply);
    void clearScripts();
    void setDefaultContent(const QString& content);
    QString defaultContent() const;

private:
    class Server;
    Reply nextReply(const Request& request);
    void record(const Request& request);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    QList<Request> m_requests;
    QList<Reply> m_once;
    std::optional<Reply> m_always;
    QString m_defaultContent = QStringLiteral("Cleaned text.");
    quint16 m_port = 0;

    std::unique_ptr<QThread> m_thread;
    Server* m_server = nullptr; // lives on m_thread
};
