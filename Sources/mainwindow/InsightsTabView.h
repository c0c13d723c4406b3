#pragma once

#include "mainwindow/TabView.h"

class QVBoxLayout;

// The statistics tab: the figures of InsightsStatistics in a strip of three, the
// application card beside the streak card with its twelve-week map, and the language
// card. Recomputed from the run list at every redraw; nothing is interactive.
class InsightsTabView : public TabView {
    Q_OBJECT
public:
    explicit InsightsTabView(AppState& appState, QWidget* parent = nullptr);
    void rebuild() override;

private:
    ShownInputs shownInputs() const override;
    QVBoxLayout* m_column;
};
