/*
 * Plays the server end of a realtime transcription session: a TCP listener takes connections and
 * hands them to the WebSocket server for the opening handshake, at once or, with slowHandshake,
 * only when told to. Once a handshake is done, the client's opening request is recorded and its
 * text frames go to a handler that stores each one and answers according to the script. Replies
 * are built as JSON objects and leave through one text send, which does nothing without a client.
 * listen() has to succeed before the base address carries a usable port.
 */
#include "support/FakeRealtimeServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

FakeRealtimeServer::FakeRealtimeServer(Script script, QObject* parent) : QObject(parent), m_script(script)
{
    m_tcp = new QTcpServer(this);
    m_server = new QWebSocketServer(QStringLiteral("fake-realtime"), QWebSocketServer::NonSecureMode, this);
    // The TCP listener is kept apart from the WebSocket server so that a connection can be
    // accepted and then left without a handshake. To the client it looks connected but not yet
    // upgraded.
    connect(m_tcp, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_tcp->nextPendingConnection()) {
            if (m_script == Script::slowHandshake)
                m_held.append(socket);
            else
                m_server->handleConnection(socket);
        }
    });
    connect(m_server, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket* socket = m_server->nextPendingConnection())
            accept(socket);
    });
}

FakeRealtimeServer::~FakeRealtimeServer()
{
    // Aborting here, before the members are destroyed, means a disconnected signal raised by it
    // still finds the fields its handler writes.
    if (m_client)
        m_client->abort();
}

bool FakeRealtimeServer::listen()
{
    // Port 0 lets the system pick a free port, so several servers can run side by side.
    return m_tcp->listen(QHostAddress::LocalHost, 0);
}

QString FakeRealtimeServer::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1/openai/v1").arg(m_tcp->serverPort());
}

void FakeRealtimeServer::releaseHandshake()
{
    // The list is emptied before the loop, so a second call finds nothing to release. Sockets
    // deleted while held have become null and are skipped. The script stays slowHandshake, so
    // connections arriving afterwards are held again.
    for (const QPointer<QTcpSocket>& socket : std::exchange(m_held, {}))
        if (socket)
            m_server->handleConnection(socket);
}

QList<QJsonObject> FakeRealtimeServer::framesOfType(const QString& type) const
{
    QList<QJsonObject> out;
    for (const QJsonObject& frame : m_frames)
        if (frame.value(QLatin1String("type")).toString() == type)
            out.append(frame);
    return out;
}

void FakeRealtimeServer::accept(QWebSocket* socket)
{
    ++m_connections;
    // The latest connection becomes the target of later sends; frames and the connection count
    // carry on across connections.
    m_client = socket;
    const QNetworkRequest request = socket->request();
    m_requestPath = request.url().path();
    if (request.url().hasQuery())
        m_requestPath += u'?' + request.url().query();
    m_authorization = request.rawHeader("Authorization");
    connect(socket, &QWebSocket::textMessageReceived, this, &FakeRealtimeServer::handleFrame);
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        m_clientGone = true;
        m_closeCode = int(socket->closeCode());
    });
}

void FakeRealtimeServer::sendEvent(const QJsonObject& event)
{
    sendText(QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

void FakeRealtimeServer::sendText(const QString& text)
{
    if (m_client)
        m_client->sendTextMessage(text);
}

void FakeRealtimeServer::sendBinary(const QByteArray& bytes)
{
    if (m_client)
        m_client->sendBinaryMessage(bytes);
}

void FakeRealtimeServer::closeConnection()
{
    if (m_client)
        m_client->close(QWebSocketProtocol::CloseCodeGoingAway);
}

void FakeRealtimeServer::handleFrame(const QString& text)
{
    // Text that is not a JSON object becomes an empty object: it is still recorded, but its empty
    // type gets no answer.
    const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
    m_frames.append(frame);
    const QString type = frame.value(QLatin1String("type")).toString();
    const auto event = [](const char* type) { return QJsonObject{{QStringLiteral("type"), QLatin1String(type)}}; };
    const auto delta = [&](const QString& piece) {
        QJsonObject e = event("conversation.item.input_audio_transcription.delta");
        e.insert(QStringLiteral("delta"), piece);
        sendEvent(e);
    };
    const auto completed = [&] {
        QJsonObject e = event("conversation.item.input_audio_transcription.completed");
        e.insert(QStringLiteral("transcript"), m_transcript);
        sendEvent(e);
    };

    if (type == QLatin1String("input_audio_buffer.append")) {
        // The counter moves only under this script, so just the first append is answered. With the
        // default transcript the deltas "Final" and " words." join to "Final words.", the same
        // text completed() sends; setTranscript() changes only the latter.
        if (m_script == Script::deltasAroundCommit && m_appends++ == 0)
            delta(QStringLiteral("Final"));
        return;
    }
    if (type != QLatin1String("input_audio_buffer.commit"))
        return;
    switch (m_script) {
    case Script::completedOnCommit:
    // Once its handshake is released, a slow connection behaves like completedOnCommit.
    case Script::slowHandshake:
        sendEvent(event("input_audio_buffer.committed"));
        completed();
        break;
    case Script::deltasAroundCommit:
        sendEvent(event("input_audio_buffer.committed"));
        delta(QStringLiteral(" words."));
        completed();
        break;
    case Script::errorEvent: {
        QJsonObject e = event("error");
        e.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), QStringLiteral("invalid_model")},
                                                      {QStringLiteral("message"), QStringLiteral("No such model")}});
        sendEvent(e);
        break;
    }
    case Script::closeBeforeCompleted:
        delta(QStringLiteral("Partial"));
        m_client->close(QWebSocketProtocol::CloseCodeGoingAway);
        break;
    case Script::neverAnswers:
        break;
    }
}
