#pragma once

#include "mainwindow/TabView.h"

class MainWindowEnvironment;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// The history tab: every kept run, newest first, narrowed by a text search, each with a
// copy button, its only action. The search text lives only as long as
// the view.
class HistoryTabView : public TabView {
    Q_OBJECT
public:
    HistoryTabView(AppState& appState, MainWindowEnvironment& environment, QWidget* parent = nullptr);
    void rebuild() override;

private:
    ShownInputs shownInputs() const override;
    MainWindowEnvironment& m_environment;
    QLabel* m_count;
    QWidget* m_search;
    QLineEdit* m_query;
    QWidget* m_empty;
    QScrollArea* m_scroll;
    QVBoxLayout* m_rows;
};
