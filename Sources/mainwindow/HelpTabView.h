#pragma once

#include "mainwindow/TabLabels.h"
#include "mainwindow/TabView.h"

class MainWindowEnvironment;
class QVBoxLayout;

// The help tab: four numbered cards on how the product works (the first names the
// current hold shortcut) and links to the public repository and its issue tracker.
class HelpTabView : public TabView {
    Q_OBJECT
public:
    HelpTabView(AppState& appState, MainWindowEnvironment& environment, QWidget* parent = nullptr);
    void rebuild() override;

private:
    ShownInputs shownInputs() const override;
    MainWindowEnvironment& m_environment;
    QVBoxLayout* m_cards;
};
