#pragma once

#include "history/PipelineHistoryItem.h"

#include <QFrame>
#include <QStringList>

class AppState;
class AudioPreviewPlayerBackend;
class Clipboard;
class QAbstractButton;
class QLabel;
class QVBoxLayout;
class RunLogCopyFeedback;
class Scheduler;

// One card of the run log: a header row with the expand chevron, the run's time and
// first line of text (with a warning mark for a failed run) and the retry, export, copy
// and delete icons; expanded, the run's audio, vocabulary and its three pipeline steps
// beneath. Its own state (expansion, prompt disclosures, copy feedback) lives as long as
// the card, which the list keeps for as long as the run is listed. Main thread only.
class RunLogEntryView final : public QFrame {
    Q_OBJECT
public:
    static constexpr int actionIconSize = 28;

    // What the cards use besides the central state. Not owned.
    struct Services {
        Clipboard* clipboard = nullptr; // none: copying does nothing
        Scheduler* scheduler = nullptr;
        AudioPreviewPlayerBackend* audio = nullptr;
    };

    RunLogEntryView(const PipelineHistoryItem& item, AppState& appState, Services services, QWidget* parent = nullptr);

    const PipelineHistoryItem& item() const { return m_item; }
    // The stored run under the same id, as the list reloads it; the card's state stays.
    void setItem(const PipelineHistoryItem& item);

    bool isExpanded() const { return m_isExpanded; }
    bool isRetrying() const { return m_isRetrying; }
    // A failed run: the clean-up status begins with exactly "Error:".
    bool isError() const;
    // The cleaned text, or the raw text when there is no cleaned one.
    QString copyableTranscript() const;

    // The terms of a vocabulary text: split at commas, semicolons and line feeds, trimmed
    // of spaces and tabs (not line breaks), empty pieces dropped; repeats stay.
    static QStringList parseVocabulary(const QString& text);
    // The audio file's path in the audio folder; empty when the name is not a plain file
    // name, so a stored name never reaches outside that folder.
    static QString audioPath(const QString& audioDirectory, const QString& fileName);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void toggleExpanded();
    void updateHeader();
    void updateCopyButtons();
    void rebuildDetails();
    QWidget* buildDetails();
    QWidget* audioSlot(QWidget* parent);
    QWidget* vocabularyBlock(QWidget* parent);
    QWidget* pipelineBlock(QWidget* parent);
    QWidget* promptDisclosure(const QString& prompt, bool& shown, const char* objectName, QWidget* parent);

    PipelineHistoryItem m_item;
    AppState& m_appState;
    Services m_services;
    bool m_isExpanded = false;
    bool m_isRetrying = false;
    bool m_showContextPrompt = false;
    bool m_showPostProcessingPrompt = false;
    RunLogCopyFeedback* m_copiedTranscript;
    RunLogCopyFeedback* m_copiedRawTranscript;
    RunLogCopyFeedback* m_copiedCleanedTranscript;

    QVBoxLayout* m_layout = nullptr;
    QAbstractButton* m_expandButton = nullptr;
    QWidget* m_errorMark = nullptr;
    QLabel* m_timeLabel = nullptr;
    QLabel* m_transcriptLabel = nullptr;
    QWidget* m_retrySlot = nullptr;
    QAbstractButton* m_retryButton = nullptr;
    QWidget* m_retryBusy = nullptr;
    QAbstractButton* m_copyButton = nullptr;
    QWidget* m_detailsDivider = nullptr;
    QWidget* m_details = nullptr;
    QAbstractButton* m_rawCopyButton = nullptr;
    QAbstractButton* m_cleanedCopyButton = nullptr;
};
