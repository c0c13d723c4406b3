/*
 * Runs one transcription over a web socket: start() opens it and queues the session settings,
 * audio chunks follow as base64 JSON frames, and a commit asks for the final text. Server events
 * build up the final and partial texts, and after the commit each event may complete the wait. A
 * final text, server error, closed socket, deadline or cancel() ends that wait through resolve(),
 * which empties m_finalContinuation so that the first outcome wins. m_closed and m_terminalError
 * remember an end that came before the commit, so a later commit is answered at once.
 */
#include "processing/RealtimeTranscriptionService.h"

#include "cloud/SecretDestination.h"
#include "cloud/TranscriptionError.h"
#include "platform/Logging.h"
#include "platform/PostToOwner.h"
#include "platform/Scheduler.h"
#include "processing/RawTranscriptResolution.h"
#include "processing/RealtimeServerEvent.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>

namespace {

// Both ways tie the work to `context`. Qt's timer takes whole milliseconds, so the fraction is cut
// off, and it does not fire once `context` is destroyed.
void later(QObject* context, double seconds, Scheduler* scheduler, std::function<void()> work)
{
    if (scheduler)
        scheduler->schedule(seconds, context, std::move(work));
    else
        QTimer::singleShot(int(seconds * 1000.0), context, std::move(work));
}

} // namespace

// ----- Errors

RealtimeTranscriptionError RealtimeTranscriptionError::invalidBaseURL(const QString& baseURL)
{
    return {Kind::invalidBaseURL, QStringLiteral("Cannot derive a WebSocket URL from ") + baseURL};
}

RealtimeTranscriptionError RealtimeTranscriptionError::insecureAddress(const QString& baseURL)
{
    return {Kind::insecureAddress,
            QStringLiteral("Realtime transcription sends the provider key only over wss (plain ws only to this "
                           "computer): ") +
                baseURL};
}

RealtimeTranscriptionError RealtimeTranscriptionError::serverError(const QString& code, const QString& message)
{
    return {Kind::serverError, QStringLiteral("Realtime server error [") + code + QStringLiteral("]: ") + message};
}

RealtimeTranscriptionError RealtimeTranscriptionError::notConnected()
{
    return {Kind::notConnected, QStringLiteral("Realtime transcription socket is not connected")};
}

RealtimeTranscriptionError RealtimeTranscriptionError::closedBeforeFinal()
{
    return {Kind::closedBeforeFinal, QStringLiteral("Realtime socket closed before emitting the final transcript")};
}

RealtimeTranscriptionError RealtimeTranscriptionError::finalTimedOut(double seconds)
{
    return {Kind::finalTimedOut, QStringLiteral("Realtime socket sent no final transcript within ") +
                                     QString::number(seconds, 'f', 0) + QStringLiteral(" s")};
}

double RealtimeTranscriptionService::finalTranscriptTimeoutFor(double audioSeconds)
{
    // 60 s of audio gives 10 + 60 * 0.2 = 22 s; from 550 s on the cap of 120 s holds. A negative
    // length counts as zero.
    return std::min(finalTranscriptTimeoutSeconds + std::max(audioSeconds, 0.0) * finalTranscriptSecondsPerAudioSecond,
                    finalTranscriptTimeoutCapSeconds);
}

CloudFailure RealtimeTranscriptionService::failureFor(const RealtimeTranscriptionError& error)
{
    // Reported as a failed transcription and not as a cancellation, because
    // RawTranscriptResolution::resolve() starts the upload only for the former.
    return TranscriptionError::transcriptionFailed(error.localizedDescription());
}

// ----- Service

RealtimeTranscriptionService::RealtimeTranscriptionService(Configuration config, Scheduler* scheduler, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_scheduler(scheduler)
{
}

RealtimeTranscriptionService::~RealtimeTranscriptionService()
{
    if (m_socket) {
        // Disconnected first: abort() can emit `disconnected`, which would run finishWithClose()
        // on an object already being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

std::optional<QUrl> RealtimeTranscriptionService::deriveWebSocketURL(const QString& baseURL)
{
    QUrl url(baseURL.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    else if (scheme == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    else if (scheme == QLatin1String("ws") || scheme == QLatin1String("wss"))
        url.setScheme(scheme);
    else
        return std::nullopt;

    // The path is taken and set back in encoded form, so percent escapes in the base address
    // survive unchanged. "/api/v1/" loses its slash and becomes "/api/v1/realtime"; an empty path
    // becomes "/v1/realtime".
    QString path = url.path(QUrl::FullyEncoded);
    if (path.endsWith(u'/'))
        path.chop(1);
    path += path.endsWith(QLatin1String("/v1")) ? QStringLiteral("/realtime") : QStringLiteral("/v1/realtime");
    url.setPath(path, QUrl::StrictMode);

    QUrlQuery query(url);
    if (!query.hasQueryItem(QStringLiteral("intent")))
        query.addQueryItem(QStringLiteral("intent"), QStringLiteral("transcription"));
    url.setQuery(query);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<RealtimeTranscriptionError> RealtimeTranscriptionService::start()
{
    const std::optional<QUrl> address = deriveWebSocketURL(m_config.baseURL);
    if (!address)
        return RealtimeTranscriptionError::invalidBaseURL(m_config.baseURL);
    // Without a key no header is sent, so the address needs no check. A line break in the key is
    // refused too, since it would end the Authorization header line early.
    if (!m_config.apiKey.isEmpty()) {
        // Judged as the http(s) address the socket upgrades from.
        QUrl asHttp = *address;
        asHttp.setScheme(address->scheme() == QLatin1String("wss") ? QStringLiteral("https") : QStringLiteral("http"));
        if (!SecretDestination::isAllowed(asHttp) || m_config.apiKey.contains(u'\n') || m_config.apiKey.contains(u'\r'))
            return RealtimeTranscriptionError::insecureAddress(m_config.baseURL);
    }

    QNetworkRequest request(*address);
    if (!m_config.apiKey.isEmpty())
        request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + m_config.apiKey.toUtf8());

    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(m_socket, &QWebSocket::connected, this, [this] {
        // Must be set before the flush: sendText() would otherwise put each frame back into the
        // queue.
        m_socketOpen = true;
        flushQueue();
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this,
            [this](const QString& message) { handleServerEvent(message.toUtf8()); });
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& message) {
        // A binary frame counts when it is UTF-8 text.
        if (const std::optional<QByteArray> text = RealtimeServerEvent::textOfBinaryFrame(message))
            handleServerEvent(*text);
    });
    connect(m_socket, &QWebSocket::disconnected, this, [this] {
        // Set before finishing, so that later frames are reported as failed instead of being sent;
        // sendText() checks this flag before m_socketOpen, which stays true.
        m_socketEnded = true;
        finishWithClose();
    });
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) {
                // A failed connection attempt ends the stream here. An error on a socket that is
                // still connected is left to `disconnected`. Should both signals arrive, the
                // second finds nobody waiting.
                if (m_socket && m_socket->state() != QAbstractSocket::ConnectedState) {
                    m_socketEnded = true;
                    finishWithClose();
                }
            });
    m_socket->open(request);

    QJsonObject transcription;
    const QString model = m_config.model.trimmed();
    if (!model.isEmpty())
        transcription.insert(QStringLiteral("model"), model);
    if (m_config.language && !m_config.language->isEmpty())
        transcription.insert(QStringLiteral("language"), *m_config.language);
    const QJsonObject input{
        {QStringLiteral("format"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("audio/pcm")}, {QStringLiteral("rate"), 24000}}},
        {QStringLiteral("transcription"), transcription},
        {QStringLiteral("turn_detection"), QJsonValue::Null},
    };
    // Sent before start() returns, so while the socket is still opening this is the first frame in
    // the queue, ahead of any audio.
    sendJson(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("session.update")},
        {QStringLiteral("session"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("transcription")},
                     {QStringLiteral("audio"), QJsonObject{{QStringLiteral("input"), input}}}}},
    });
    return std::nullopt;
}

void RealtimeTranscriptionService::appendPCM16(const QByteArray& chunk)
{
    if (chunk.isEmpty())
        return;
    // The encoding is done on the calling thread, which spares the main thread that work; m_socket
    // and the byte count are touched only inside the posted call.
    const QString frame = QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("input_audio_buffer.append")},
                                  {QStringLiteral("audio"), QString::fromLatin1(chunk.toBase64())}})
            .toJson(QJsonDocument::Compact));
    // The socket belongs to the main thread; a destroyed service drops the frame.
    QMetaObject::invokeMethod(
        this,
        [this, frame, size = chunk.size()] {
            if (!m_socket)
                return;
            // Counts raw audio bytes, not the longer base64 text, because the deadline divides by
            // 48000 bytes per second. Queued frames count as well.
            m_appendedBytes += size;
            sendText(frame);
        },
        Qt::AutoConnection);
}

void RealtimeTranscriptionService::sendJson(const QJsonObject& object)
{
    if (!m_socket)
        return;
    sendText(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void RealtimeTranscriptionService::sendText(const QString& text)
{
    if (m_socketEnded) {
        reportSendFailure(m_socket ? m_socket->errorString() : QString());
        return;
    }
    if (!m_socketOpen) {
        m_queued.append(text);
        return;
    }
    // sendTextMessage() returns the number of bytes taken, so it is compared with the UTF-8 length
    // and not with the count of QChars. A failure is only logged; the wait ends by another route,
    // at the latest by its deadline.
    if (m_socket->sendTextMessage(text) != text.toUtf8().size())
        reportSendFailure(m_socket->errorString());
}

void RealtimeTranscriptionService::flushQueue()
{
    // The queue is emptied before sending, and the frames keep their order: settings, audio, then
    // a commit made before the socket opened.
    const QStringList queued = std::exchange(m_queued, {});
    for (const QString& text : queued)
        sendText(text);
}

void RealtimeTranscriptionService::reportSendFailure(const QString& reason)
{
    // Once per stream: after the socket ended every later chunk would fail the same way.
    if (m_sendFailureLogged)
        return;
    m_sendFailureLogged = true;
    const QString text = reason.isEmpty() ? RealtimeTranscriptionError::notConnected().localizedDescription() : reason;
    qCCritical(lcRealtimeTranscription, "send failed: %s", qUtf8Printable(text));
}

void RealtimeTranscriptionService::commitAndAwaitFinal(CloudCompletion<QString> completion)
{
    // Posted even when the answer is already known, so the completion does not run inside this
    // call.
    const auto deliver = [this, completion](CloudResult<QString> result) {
        postToOwner(this, [completion, result] { completion(result); });
    };
    if (!m_socket) {
        deliver(failureFor(RealtimeTranscriptionError::notConnected()));
        return;
    }
    // A repeated call sends no second commit and keeps the event mark of the first.
    const bool sentBefore = m_commitSent;
    if (!sentBefore) {
        m_commitSent = true;
        // Marks where the commit falls among the server's events. With 7 counted so far, a
        // `completed` event counts from number 8 on; earlier ones add text but do not end the
        // wait.
        m_commitEventCount = m_serverEventCount;
        m_postCommitCompleted = false;
        sendJson(QJsonObject{{QStringLiteral("type"), QStringLiteral("input_audio_buffer.commit")}});
    }

    std::optional<CloudResult<QString>> now;
    // Asked before m_closed, because a server error sets both and its own message would otherwise
    // be lost. The ready branch can serve only a repeated call, since a first one has just cleared
    // m_postCommitCompleted.
    if (m_terminalError)
        now = failureFor(*m_terminalError);
    else if (m_closed)
        now = failureFor(RealtimeTranscriptionError::closedBeforeFinal());
    else if (const std::optional<QString> ready = readyCommittedTranscript()) {
        m_closed = true;
        now = CloudResult<QString>(*ready);
    }
    if (now) {
        closeSocket();
        deliver(*now);
        return;
    }
    m_finalContinuation = std::move(completion);
    // A socket that never answers must not hold the dictation: the wait ends in an error
    // that is not a cancellation, so the upload takes over.
    const quint64 serial = ++m_commitSerial;
    // 2,880,000 bytes are 60 s of audio and give a wait of 22 s. Chunks not yet handed over to the
    // main thread are not included.
    const double timeout = finalTranscriptTimeoutFor(double(m_appendedBytes) / pcm16BytesPerSecond);
    later(this, timeout, m_scheduler, [this, serial, timeout] {
        // resolve() raises the serial, so the timer of a wait that has already been answered finds
        // a different number and does nothing.
        if (serial != m_commitSerial || !m_finalContinuation)
            return;
        m_closed = true;
        // Resolved before the close, whose end of the socket would report it as closed.
        resolve(failureFor(RealtimeTranscriptionError::finalTimedOut(timeout)));
        closeSocket();
    });
}

void RealtimeTranscriptionService::cancel()
{
    // m_socket is cleared first, so chunks still on their way from another thread are dropped in
    // appendPCM16(). A second cancel() finds no socket and m_closed set, and changes nothing.
    QWebSocket* socket = std::exchange(m_socket, nullptr);
    if (!m_closed) {
        m_closed = true;
        if (m_finalContinuation)
            resolve(RawTranscriptResolution::cancellationError());
    }
    m_queued.clear();
    if (socket) {
        // The handlers are removed before the close so that it is not taken for an end by the
        // server. Deletion is deferred because cancel() may be called from the partial-update
        // callback, which runs inside one of the socket's own signals.
        socket->disconnect(this);
        socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
        socket->deleteLater();
    }
}

void RealtimeTranscriptionService::closeSocket()
{
    // The socket object stays in m_socket after this, until cancel() or the destructor deals with
    // it.
    if (m_socket)
        m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void RealtimeTranscriptionService::resolve(CloudResult<QString> result)
{
    if (!m_finalContinuation)
        return;
    // The completion is taken out before it is posted, so a second outcome finds nothing to
    // answer. Posting lets the caller cancel the service from the completion without still being
    // inside a socket handler.
    CloudCompletion<QString> completion = std::move(*m_finalContinuation);
    m_finalContinuation.reset();
    ++m_commitSerial;
    postToOwner(this, [completion, result] { completion(result); });
}

std::optional<QString> RealtimeTranscriptionService::readyCommittedTranscript() const
{
    // Pending delta text means that another piece is still being transcribed, so the wait goes on.
    // The result may be an empty string, for example for silence, which is a valid answer and
    // differs from none.
    if (m_commitSent && m_partialText.isEmpty() && m_postCommitCompleted)
        return m_finalText;
    return std::nullopt;
}

void RealtimeTranscriptionService::handleServerEvent(const QByteArray& utf8)
{
    const RealtimeServerEvent event = RealtimeServerEvent::decode(utf8);
    if (event.kind == RealtimeServerEvent::Kind::ignored)
        return;
    // Counted before the switch, because the `completed` branch compares this event's own number
    // with the mark set at the commit.
    ++m_serverEventCount;

    switch (event.kind) {
    case RealtimeServerEvent::Kind::delta:
        if (event.text && !event.text->isEmpty()) {
            m_partialText += *event.text;
            if (m_onPartialUpdate)
                m_onPartialUpdate(m_finalText + m_partialText);
        }
        resumeIfReadyAfterCommit();
        break;
    case RealtimeServerEvent::Kind::completed:
        if (m_commitEventCount && m_serverEventCount > *m_commitEventCount)
            m_postCommitCompleted = true;
        // A text, even a blank one, settles the pending deltas: "good" followed by " morning "
        // gives "good morning", and a blank one adds nothing. Without a text the deltas stay
        // pending and hold back the final result.
        if (event.text) {
            const QString trimmed = event.text->trimmed();
            if (!trimmed.isEmpty()) {
                if (!m_finalText.isEmpty())
                    m_finalText += u' ';
                m_finalText += trimmed;
            }
            m_partialText.clear();
            if (m_onPartialUpdate)
                m_onPartialUpdate(m_finalText);
        }
        resumeIfReadyAfterCommit();
        break;
    case RealtimeServerEvent::Kind::error:
        handleServerError(event.errorCode, event.errorMessage);
        break;
    case RealtimeServerEvent::Kind::other:
    case RealtimeServerEvent::Kind::ignored:
        resumeIfReadyAfterCommit();
        break;
    }
}

void RealtimeTranscriptionService::handleServerError(const QString& codeText, const QString& messageText)
{
    qCCritical(lcRealtimeTranscription, "server error [%s]: %s", qUtf8Printable(codeText), qUtf8Printable(messageText));
    // Any server error is final for this stream. It is kept because it may come before the commit,
    // when resolve() has nobody to answer; commitAndAwaitFinal() then reports it.
    m_terminalError = RealtimeTranscriptionError::serverError(codeText, messageText);
    m_closed = true;
    resolve(failureFor(*m_terminalError));
}

void RealtimeTranscriptionService::resumeIfReadyAfterCommit()
{
    if (!m_finalContinuation)
        return;
    const std::optional<QString> ready = readyCommittedTranscript();
    if (!ready)
        return;
    m_closed = true;
    // If the close reports its end at once, finishWithClose() delivers the same text, as
    // m_postCommitCompleted is set, and the resolve below does nothing.
    closeSocket();
    resolve(*ready);
}

void RealtimeTranscriptionService::finishWithClose()
{
    m_closed = true;
    if (!m_finalContinuation)
        return;
    // Less strict than readyCommittedTranscript(): no more events can come, so finished text is
    // delivered even if deltas are pending, and those are left out.
    if (m_postCommitCompleted)
        resolve(m_finalText);
    else
        resolve(failureFor(RealtimeTranscriptionError::closedBeforeFinal()));
}
