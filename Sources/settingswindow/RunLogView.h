#pragma once

#include "settingswindow/RunLogEntryView.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>
#include <QWidget>

class AppState;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
struct SettingsWindowEnvironment;

// The run-log tab of the settings window: the stored runs, newest first, one card each,
// under a header with the kept-count note and the button that clears the history. Cards
// are keyed by the run's id, so a card keeps its own state (expansion, disclosures, copy
// feedback) while the list is reloaded, e.g. after a retry. A run deleted from its card
// leaves with a short collapse and fade; a cleared history empties the list at once.
// Main thread only.
class RunLogView final : public QWidget {
    Q_OBJECT
public:
    RunLogView(AppState& appState, const SettingsWindowEnvironment& environment, QWidget* parent = nullptr);
    // With an audio backend of the caller's (tests).
    RunLogView(AppState& appState, const SettingsWindowEnvironment& environment, AudioPreviewPlayerBackend& audio,
               QWidget* parent = nullptr);

    // The cards of the listed runs in list order (not those on their way out).
    QList<RunLogEntryView*> entries() const;
    RunLogEntryView* entry(const QUuid& id) const { return m_entries.value(id); }
    QPushButton* clearButton() const { return m_clearButton; }

private:
    friend class RunLogViewTestAccess;

    void showHistory(const QList<PipelineHistoryItem>& history);
    void deleteRun(const QUuid& id);
    // Starts the card's way out; it stays in place until the motion ends.
    void letGo(RunLogEntryView* card);
    void drop(RunLogEntryView* card);

    AppState& m_appState;
    RunLogEntryView::Services m_services;
    QPushButton* m_clearButton = nullptr;
    QWidget* m_emptyState = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QHash<QUuid, RunLogEntryView*> m_entries;
    // Runs whose removal from the list animates: those deleted from their own card.
    QSet<QUuid> m_animatedRemovals;
    QList<RunLogEntryView*> m_leaving;
};
