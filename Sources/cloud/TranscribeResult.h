#pragma once

#include "cloud/SuggestedTerm.h"

#include <QList>

#include <optional>

class JsonReader;

// The cloud's answer to a transcription upload.
struct TranscribeResult {
    QString rawTranscript;
    QString cleanedTranscript;
    // None when the key is missing or null; an empty list when the service sent one without
    // entries.
    std::optional<QList<SuggestedTerm>> suggestions;

    static TranscribeResult decode(const JsonReader& reader);
    bool operator==(const TranscribeResult&) const = default;
};
