#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <cstddef>
#include <optional>

// The kind of one run. The raw values are what the history database stores and what a
// test-case archive writes.
enum class PipelineHistoryItemIntent { dictation, commandAutomatic, commandManual };

namespace PipelineHistoryItemIntents {
// "dictation", "command:automatic" or "command:manual".
QString rawValue(PipelineHistoryItemIntent intent);
// The intent with exactly this raw value (letter case included); none for any other text.
std::optional<PipelineHistoryItemIntent> fromRawValue(const QString& raw);
} // namespace PipelineHistoryItemIntents

// Intents hash by their raw value.
size_t qHash(PipelineHistoryItemIntent intent, size_t seed = 0) noexcept;

// The record of one finished dictation run. A plain value: copied, never shared, and no
// field changes after construction. A run processed again is stored as a new value with
// the same id. Records have no equality; lists tell them apart by id().
class PipelineHistoryItem {
public:
    // The constructor's arguments, in field order, for designated initialisers:
    //   PipelineHistoryItem item({.intent = ..., .selectedText = std::nullopt, ...});
    // Only intent and id have defaults (dictation, a new random UUID); callers set every
    // other field, the optional ones included. An absent optional text is distinct from an
    // empty one. Values are stored unchanged: no trimming, no validation.
    struct Fields {
        PipelineHistoryItemIntent intent = PipelineHistoryItemIntent::dictation;
        std::optional<QString> selectedText;
        std::optional<QString> capturedSelection;
        QUuid id = QUuid::createUuid();
        QDateTime timestamp;
        QString rawTranscript;
        QString postProcessedTranscript;
        std::optional<QString> postProcessingPrompt;
        std::optional<QString> systemPrompt;
        QString contextSummary;
        std::optional<QString> contextSystemPrompt;
        std::optional<QString> contextPrompt;
        std::optional<QString> contextScreenshotDataURL;
        QString contextScreenshotStatus;
        QString postProcessingStatus;
        QString debugStatus;
        QString customVocabulary;
        std::optional<QString> audioFileName;
        std::optional<QString> contextAppName;
        std::optional<QString> contextBundleIdentifier;
        std::optional<QString> contextWindowTitle;
    };

    explicit PipelineHistoryItem(Fields fields);

    // A copy of every field, to build a changed record from (a retry keeps id and timestamp).
    const Fields& fields() const { return m_fields; }

    PipelineHistoryItemIntent intent() const { return m_fields.intent; }
    const std::optional<QString>& selectedText() const { return m_fields.selectedText; }
    const std::optional<QString>& capturedSelection() const { return m_fields.capturedSelection; }
    const QUuid& id() const { return m_fields.id; }
    const QDateTime& timestamp() const { return m_fields.timestamp; }
    const QString& rawTranscript() const { return m_fields.rawTranscript; }
    const QString& postProcessedTranscript() const { return m_fields.postProcessedTranscript; }
    const std::optional<QString>& postProcessingPrompt() const { return m_fields.postProcessingPrompt; }
    const std::optional<QString>& systemPrompt() const { return m_fields.systemPrompt; }
    const QString& contextSummary() const { return m_fields.contextSummary; }
    const std::optional<QString>& contextSystemPrompt() const { return m_fields.contextSystemPrompt; }
    const std::optional<QString>& contextPrompt() const { return m_fields.contextPrompt; }
    const std::optional<QString>& contextScreenshotDataURL() const { return m_fields.contextScreenshotDataURL; }
    const QString& contextScreenshotStatus() const { return m_fields.contextScreenshotStatus; }
    const QString& postProcessingStatus() const { return m_fields.postProcessingStatus; }
    const QString& debugStatus() const { return m_fields.debugStatus; }
    const QString& customVocabulary() const { return m_fields.customVocabulary; }
    const std::optional<QString>& audioFileName() const { return m_fields.audioFileName; }
    const std::optional<QString>& contextAppName() const { return m_fields.contextAppName; }
    const std::optional<QString>& contextBundleIdentifier() const { return m_fields.contextBundleIdentifier; }
    const std::optional<QString>& contextWindowTitle() const { return m_fields.contextWindowTitle; }

    // Keyed encoding: the field names as keys, the intent as its raw value, the id as its
    // upper-case text, the timestamp as seconds since 2001-01-01 00:00:00 UTC, absent
    // optionals left out. Nothing in the application stores records this way.
    QJsonObject toJson() const;
    // The reverse: none when a required key is missing or null, when any value has the
    // wrong type, or when the intent or id text is not valid. Optional keys may be missing
    // or null.
    static std::optional<PipelineHistoryItem> fromJson(const QJsonObject& object);

private:
    Fields m_fields;
};
