#pragma once

#include "context/AppContext.h"
#include "history/PipelineHistoryItem.h"
#include "session/SessionIntent.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What the end of a run knows, turned into its history record.
namespace RunRecord {

// The context's screenshot error, else "available (<MIME type or image>)".
QString screenshotStatus(const AppContext& context);

struct Inputs {
    QString rawTranscript;
    QString postProcessedTranscript;
    QString postProcessingPrompt;
    QString systemPrompt;
    AppContext context;
    QString processingStatus;
    SessionIntent intent = SessionIntent::dictation();
    std::optional<QString> audioFileName;
    QString debugStatus;      // the state's stage when the record is written
    QString customVocabulary; // the preference when the record is written
    QDateTime timestamp;
};

// A new record with a new id.
PipelineHistoryItem makeItem(const Inputs& inputs);

} // namespace RunRecord
