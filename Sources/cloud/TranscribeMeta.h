#pragma once

#include "cloud/CloudResult.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The metadata sent with each transcription upload, as the "meta" part.
struct TranscribeMeta {
    double audioSecondsActual = 0;
    QString audioEncoding;
    std::optional<qint64> sampleRateHertz;
    QString languageCode;
    QString contextSummary;
    std::optional<QString> sourceApp;
    QString customVocabulary;
    QString stylePromptModifier;

    // One compact JSON object; absent optional values leave their key out (never null).
    // Fails with an EncodingError when audioSecondsActual is not finite.
    CloudResult<QByteArray> encodeJSON() const;

    bool operator==(const TranscribeMeta&) const = default;
};
