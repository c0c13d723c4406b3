#pragma once

#include "settingswindow/RunLogEntryView.h"

#include <QHash>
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
// feedback) while the list is reloaded, e.g. after a retry. Main thread only.
class RunLogView final : public QWidget {
    Q_OBJECT
public:
    RunLogView(AppState& appState, const SettingsWindowEnvironment& environment, QWidget* parent = nullptr);
    // With an audio backend of the caller's (tests).
    RunLogView(AppState& appState, const SettingsWindowEnvironment& environment, AudioPreviewPlayerBackend& audio,
               QWidget* parent = nullptr);

    // The cards in list order.
    QList<RunLogEntryView*> entries() const;
    RunLogEntryView* entry(const QUuid& id) const { return m_entries.value(id); }
    QPushButton* clearButton() const { return m_clearButton; }

private:
    void showHistory(const QList<PipelineHistoryItem>& history);

    AppState& m_appState;
    RunLogEntryView::Services m_services;
    QPushButton* m_clearButton = nullptr;
    QWidget* m_emptyState = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QHash<QUuid, RunLogEntryView*> m_entries;
};
