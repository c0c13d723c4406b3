#pragma once

#include "mainwindow/MainWindowWidgets.h"

class MainWindowEnvironment;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class RunAudioPlayer;

// The history tab: every kept run, newest first, narrowed by a text search, each with
// copy, playback of its recording and delete. The search text lives only as long as
// the view.
class HistoryTabView : public TabView {
    Q_OBJECT
public:
    HistoryTabView(AppState& appState, MainWindowEnvironment& environment, QWidget* parent = nullptr);
    void rebuild() override;
    RunAudioPlayer& audioPlayer() const { return *m_player; }

private:
    ShownInputs shownInputs() const override;
    MainWindowEnvironment& m_environment;
    RunAudioPlayer* m_player;
    QLabel* m_count;
    QWidget* m_search;
    QLineEdit* m_query;
    QWidget* m_empty;
    QScrollArea* m_scroll;
    QVBoxLayout* m_rows;
};
