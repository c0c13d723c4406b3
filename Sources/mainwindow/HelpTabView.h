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

// A card presenting one figure: icon, large value, upper-cased caption. Ready for a page
// that lists figures side by side; no page shows it yet.
class StatCard : public QWidget {
    Q_OBJECT
public:
    StatCard(const QString& label, const QString& value, const QString& icon, bool mono, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};
