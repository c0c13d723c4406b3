#pragma once

#include "processing/RealtimeTranscriptionStream.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QWebSocket;
class Scheduler;

// Why the realtime stream gave no final text.
class RealtimeTranscriptionError {
public:
    enum class Kind { invalidBaseURL, insecureAddress, serverError, notConnected, closedBeforeFinal, finalTimedOut };

    static RealtimeTranscriptionError invalidBaseURL(const QString& baseURL);
    static RealtimeTranscriptionError insecureAddress(const QString& baseURL);
    static RealtimeTranscriptionError serverError(const QString& code, const QString& message);
    static RealtimeTranscriptionError notConnected();
    static RealtimeTranscriptionError closedBeforeFinal();
    static RealtimeTranscriptionError finalTimedOut(double seconds);

    Kind kind() const { return m_kind; }
    const QString& localizedDescription() const { return m_text; }
    bool operator==(const RealtimeTranscriptionError&) const = default;

private:
    RealtimeTranscriptionError(Kind kind, QString text) : m_kind(kind), m_text(std::move(text)) {}
    Kind m_kind;
    QString m_text;
};

// Streams one dictation's audio to the provider's realtime transcription socket and, on
// commit, waits for the final transcript. One instance per dictation, never reused.
//
// Lives on the main thread: start(), commitAndAwaitFinal() and cancel() are called there;
// appendPCM16() may be called from any thread (the recorder's sample thread) and hands
// the frame to the main thread. Frames sent before the socket has opened are queued and
// go out once it is open. After the commit the final transcript is awaited for at most
// finalTranscriptTimeoutFor(the audio sent so far); then the wait fails (not as a
// cancellation), so the caller can fall back to the upload.
class RealtimeTranscriptionService : public QObject, public RealtimeTranscriptionStream {
    Q_OBJECT
public:
    struct Configuration {
        QString baseURL;
        QString apiKey;
        QString model;
        std::optional<QString> language;
    };

    // The wait after the commit: without turn detection the server transcribes the whole
    // buffer only then, so a longer dictation gets a longer wait, up to a bound.
    static constexpr double finalTranscriptTimeoutSeconds = 10.0;
    static constexpr double finalTranscriptSecondsPerAudioSecond = 0.2;
    static constexpr double finalTranscriptTimeoutCapSeconds = 120.0;
    static constexpr double pcm16BytesPerSecond = 24000.0 * 2.0;
    static double finalTranscriptTimeoutFor(double audioSeconds);

    // `scheduler` (not owned, may be null: Qt's timers) runs the commit's deadline.
    RealtimeTranscriptionService(Configuration config, Scheduler* scheduler, QObject* parent = nullptr);
    ~RealtimeTranscriptionService() override;

    // The socket address for a provider base address: http(s) becomes ws(s), the path
    // gets "/v1/realtime" (or "/realtime" after a trailing "/v1"), and "intent=transcription"
    // is added unless an "intent" item exists. None for anything else.
    static std::optional<QUrl> deriveWebSocketURL(const QString& baseURL);

    // Opens the socket and sends the session update. Fails only before anything is
    // opened: an address that gives no socket address, or a key that would travel
    // unencrypted to another computer.
    std::optional<RealtimeTranscriptionError> start();
    // One chunk of 24 kHz mono 16-bit audio; an empty chunk sends nothing, and nothing
    // is sent before start() or after cancel().
    void appendPCM16(const QByteArray& chunk);
    // Partial transcripts (the final text so far followed by pending deltas), on the
    // main thread. Set before start().
    void setOnPartialUpdate(std::function<void(const QString&)> callback) { m_onPartialUpdate = std::move(callback); }

    void commitAndAwaitFinal(CloudCompletion<QString> completion) override;
    void cancel() override;

    // The failure a completion reports for `error`.
    static CloudFailure failureFor(const RealtimeTranscriptionError& error);

private:
    void sendJson(const QJsonObject& object);
    void sendText(const QString& text);
    void flushQueue();
    void handleServerEvent(const QByteArray& utf8);
    void handleServerError(const QString& code, const QString& message);
    void resumeIfReadyAfterCommit();
    void finishWithClose();
    void closeSocket();
    void reportSendFailure(const QString& reason);
    std::optional<QString> readyCommittedTranscript() const;
    // Takes the waiting caller and delivers its result later on the main thread.
    void resolve(CloudResult<QString> result);

    Configuration m_config;
    Scheduler* m_scheduler = nullptr;
    QWebSocket* m_socket = nullptr; // none before start() and after cancel()
    bool m_socketOpen = false;
    bool m_socketEnded = false;
    QStringList m_queued; // frames waiting for the socket to open
    bool m_sendFailureLogged = false;

    QString m_finalText;
    QString m_partialText;
    std::optional<CloudCompletion<QString>> m_finalContinuation;
    bool m_commitSent = false;
    bool m_closed = false;
    std::optional<RealtimeTranscriptionError> m_terminalError;
    qint64 m_serverEventCount = 0;
    qint64 m_appendedBytes = 0; // audio handed to the socket, for the wait after the commit
    std::optional<qint64> m_commitEventCount;
    bool m_postCommitCompleted = false;
    quint64 m_commitSerial = 0;
    std::function<void(const QString&)> m_onPartialUpdate;
};
