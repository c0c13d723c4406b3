#pragma once

#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// A stand-in for the provider's realtime transcription socket on 127.0.0.1: it takes
// the client's frames (session.update, input_audio_buffer.append/commit), records them
// with the opening request and the close code, and answers by script. Main thread; the
// client under test runs on the same event loop.
class FakeRealtimeServer : public QObject {
    Q_OBJECT
public:
    enum class Script {
        completedOnCommit,    // "committed", then one completed transcript
        deltasAroundCommit,   // a delta for the first append, a delta after the commit, then completed
        errorEvent,           // an error event on commit
        closeBeforeCompleted, // a delta on commit, then the connection closes
        neverAnswers,         // takes every frame, sends nothing
        slowHandshake,        // the opening handshake waits until releaseHandshake()
    };

    explicit FakeRealtimeServer(Script script, QObject* parent = nullptr);
    ~FakeRealtimeServer() override;

    bool listen();
    // http://127.0.0.1:<port>/openai/v1, a base address the client derives its socket from.
    QString baseURL() const;

    void setTranscript(const QString& text) { m_transcript = text; }
    void releaseHandshake();

    // Frames of the test's own, to the connected client, whatever the script.
    void sendEvent(const QJsonObject& event);
    void sendText(const QString& text);
    void sendBinary(const QByteArray& bytes);
    // Ends the connection from the server's side.
    void closeConnection();

    // What the client sent, in order.
    const QList<QJsonObject>& frames() const { return m_frames; }
    QList<QJsonObject> framesOfType(const QString& type) const;
    // The opening request: path with query, and the Authorization header ("" when absent).
    const QString& requestPath() const { return m_requestPath; }
    const QByteArray& authorization() const { return m_authorization; }
    bool connected() const { return m_connections > 0; }
    // The close code the client sent; none until the client closed.
    std::optional<int> closeCode() const { return m_closeCode; }
    bool clientGone() const { return m_clientGone; }

private:
    void accept(QWebSocket* socket);
    void handleFrame(const QString& text);

    Script m_script;
    QTcpServer* m_tcp = nullptr;
    QWebSocketServer* m_server = nullptr;
    QList<QPointer<QTcpSocket>> m_held;
    QPointer<QWebSocket> m_client;
    QString m_transcript = QStringLiteral("Final words.");
    QList<QJsonObject> m_frames;
    QString m_requestPath;
    QByteArray m_authorization;
    int m_connections = 0;
    int m_appends = 0;
    std::optional<int> m_closeCode;
    bool m_clientGone = false;
};
