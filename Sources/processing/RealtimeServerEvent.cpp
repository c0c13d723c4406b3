/*
 * Turns raw socket bytes into a small tagged value, so the service can switch on `kind` without
 * touching JSON. A binary frame passes through textOfBinaryFrame() first, and what that returns
 * can go to decode() like a text message.
 */
#include "processing/RealtimeServerEvent.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

RealtimeServerEvent RealtimeServerEvent::decode(const QByteArray& utf8)
{
    // Starts as `ignored`, which the early returns below hand back unchanged.
    RealtimeServerEvent out;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return out;
    const QJsonObject event = document.object();
    const QJsonValue type = event.value(QLatin1String("type"));
    if (!type.isString())
        return out;

    const QString kind = type.toString();
    // Keeps an empty text apart from a missing one: a "transcript" of "" gives an empty string,
    // while a number or no key gives none.
    const auto textOf = [&event](QLatin1String key) -> std::optional<QString> {
        const QJsonValue value = event.value(key);
        if (!value.isString())
            return std::nullopt;
        return value.toString();
    };
    if (kind == QLatin1String("conversation.item.input_audio_transcription.delta")) {
        out.kind = Kind::delta;
        out.text = textOf(QLatin1String("delta"));
    } else if (kind == QLatin1String("conversation.item.input_audio_transcription.completed")) {
        out.kind = Kind::completed;
        out.text = textOf(QLatin1String("transcript"));
    } else if (kind == QLatin1String("error")) {
        out.kind = Kind::error;
        // toObject() gives an empty object when "error" is not an object, so both fields then take
        // their fallback words.
        const QJsonObject object = event.value(QLatin1String("error")).toObject();
        const QJsonValue code = object.value(QLatin1String("code"));
        const QJsonValue message = object.value(QLatin1String("message"));
        out.errorCode = code.isString() ? code.toString() : QStringLiteral("unknown");
        out.errorMessage = message.isString() ? message.toString() : QStringLiteral("unknown realtime error");
    } else {
        out.kind = Kind::other;
    }
    return out;
}

std::optional<QByteArray> RealtimeServerEvent::textOfBinaryFrame(const QByteArray& frame)
{
    // Stateless: a sequence cut off at the end is an error, not bytes kept for a next
    // call; the byte-order mark stays, as every other byte does.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoder works lazily: the conversion to QString does the decoding, so it must come
    // before hasError() is asked.
    const QString text = decoder.decode(frame);
    if (decoder.hasError())
        return std::nullopt;
    return text.toUtf8();
}
