#pragma once

#include "mainwindow/MainTab.h"

#include <QWidget>

class AppState;
class QLabel;
class QStackedLayout;
class QPushButton;

// The main window's content: the sidebar of tabs and the selected tab's page. It
// follows `AppState::mainWindowTab` (ignoring texts that name no tab) and shows the
// settings sheet while `AppState::showSettingsSheet` is true. The tab pages are not
// built yet in this version; each says so.
class MainWindowView : public QWidget {
    Q_OBJECT
public:
    explicit MainWindowView(AppState& appState, QWidget* parent = nullptr);

    MainTab selectedTab() const { return m_selected; }
    bool isSettingsSheetShown() const;

private:
    void select(MainTab tab);
    void syncFromState();

    AppState& m_appState;
    MainTab m_selected = MainTab::home;
    QLabel* m_pageTitle = nullptr;
    QWidget* m_sheet = nullptr;
    QList<QPushButton*> m_tabButtons;
};
