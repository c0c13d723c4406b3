#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// One message of the realtime transcription socket, read as the service needs it. Only
// the keys the service uses are read; a key of another JSON type counts as absent. Pure:
// no state, any thread.
struct RealtimeServerEvent {
    enum class Kind {
        ignored,   // not JSON, not an object, or no text "type": dropped and not counted
        delta,     // "conversation.item.input_audio_transcription.delta"
        completed, // "conversation.item.input_audio_transcription.completed"
        error,     // "error"
        other,     // any other type, "input_audio_buffer.committed" among them
    };

    Kind kind = Kind::ignored;
    // delta: "delta" when it is a text; completed: "transcript" when it is a text.
    std::optional<QString> text;
    // error: "code" and "message" of the "error" object, or "unknown" and
    // "unknown realtime error" where they are missing or not texts.
    QString errorCode;
    QString errorMessage;

    static RealtimeServerEvent decode(const QByteArray& utf8);
    // The text of a binary frame: its bytes when they are valid UTF-8, else none (dropped).
    static std::optional<QByteArray> textOfBinaryFrame(const QByteArray& frame);
};
