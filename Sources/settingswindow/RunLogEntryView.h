#pragma once

#include "history/PipelineHistoryItem.h"

#include <QFrame>
#include <QStringList>

class AppState;
class AudioPreviewPlayerBackend;
class Clipboard;
class QAbstractButton;
class QGraphicsOpacityEffect;
class QLayout;
class QLabel;
class QVariantAnimation;
class QVBoxLayout;
class RunLogCopyFeedback;
class Scheduler;

// One card of the run log: a header row with the expand chevron, the run's time and
// first line of text (with a warning mark for a failed run) and the retry, export, copy
// and delete icons; expanded, the run's audio, vocabulary and its three pipeline steps
// beneath. Its own state (expansion, prompt disclosures, copy feedback) lives as long as
// the card, which the list keeps for as long as the run is listed. Expanding and
// collapsing animate (the chevron turns, the details grow and fade in, and back); the
// details exist only while they show. Main thread only.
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

    // Where the card is heading: the details may still be sliding.
    bool isExpanded() const { return m_isExpanded; }
    bool isRetrying() const { return m_isRetrying; }
    // On its way out of the list: its actions no longer act.
    bool isLeaving() const { return m_isLeaving; }
    void setLeaving();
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

signals:
    // The delete icon was pressed; the list deletes the run and lets the card go.
    void deleteRequested(const QUuid& id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class RunLogEntryViewTestAccess;

    // The steps of the constructor: the always-shown header (the expand button, the summary
    // and the action strip), the signals it follows, and the expand and collapse motion.
    QWidget* buildHeader();
    QAbstractButton* buildSummary(QWidget* header);
    QLayout* buildActions(QWidget* header);
    void followCopiesAndRetries();
    void prepareExpansion();
    void toggleExpanded();
    void showExpansion(qreal progress);
    void expansionSettled();
    void updateHeader();
    void updateCopyButtons();
    void rebuildDetails();
    QWidget* buildDetails(QWidget* parent);
    QWidget* audioSlot(QWidget* parent);
    QWidget* vocabularyBlock(QWidget* parent);
    QWidget* pipelineBlock(QWidget* parent);
    QWidget* promptDisclosure(const QString& prompt, bool& shown, const char* objectName, QWidget* parent);

    PipelineHistoryItem m_item;
    AppState& m_appState;
    Services m_services;
    bool m_isExpanded = false;
    bool m_isRetrying = false;
    bool m_isLeaving = false;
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
    // Eased progress 0 (collapsed) to 1 (expanded); runs only while the card moves.
    QVariantAnimation* m_expansion = nullptr;
    // Clips the divider and details to the animated height; none while collapsed.
    QWidget* m_reveal = nullptr;
    QGraphicsOpacityEffect* m_revealFade = nullptr;
    QWidget* m_details = nullptr;
    QAbstractButton* m_rawCopyButton = nullptr;
    QAbstractButton* m_cleanedCopyButton = nullptr;
};
