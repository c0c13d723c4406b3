#pragma once

#include "mainwindow/MainTab.h"
#include "ui/QueuedRefresh.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class AppState;
class MainWindowEnvironment;
class QVariantAnimation;
class QVBoxLayout;
class RunsLabel;
class SidebarRow;
class PlanUsageCard;

// The main window's content: a title bar naming the selected tab, the sidebar of tabs
// with the plan card, and the content area that holds only the selected tab's view
// (built anew on every selection, so a tab's drafts reset). The selection is mirrored
// in AppState::mainWindowTab both ways: a selection made here sets the view first and
// the text second; a text written elsewhere selects its tab with the snap animation,
// and a text that names no tab is ignored. The settings sheet is shown over the window
// while AppState::showSettingsSheet is true. Main thread only.
class MainWindowView : public QWidget {
    Q_OBJECT
public:
    // With the application's own environment.
    explicit MainWindowView(AppState& appState, QWidget* parent = nullptr);
    // The environment must outlive the view.
    MainWindowView(AppState& appState, MainWindowEnvironment& environment, QWidget* parent = nullptr);
    ~MainWindowView() override;

    MainTab selectedTab() const { return m_selected; }
    // Selects a tab from inside the window (the shortcuts and the sidebar do this).
    void switchTab(MainTab tab);
    QWidget* currentTabView() const { return m_tabView; }
    bool isSettingsSheetShown() const;
    // True while a tab switch is animating.
    bool isSwitchAnimationRunning() const;

    // The title bar's menu (a right click on the bar): the quit command with its key.
    // Returns the menu shown; it deletes itself once closed.
    class QMenu* showTitleBarMenu(const QPoint& globalPosition);

    // The sidebar's version line for a version string ("v1.4.2  ·  Ambrel").
    static QString versionLine(const std::optional<QString>& version);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void refreshPlanCard();
    void build();
    QWidget* buildTitleBar();
    QWidget* buildSidebar();
    QWidget* makeTabView(MainTab tab);
    // The content of the settings sheet: the one place that decides what the sheet shows.
    QWidget* makeSettingsSheetContent();
    void select(MainTab tab, bool animated);
    void handleMainWindowTabChanged(const QString& value);
    void syncSettingsSheet(bool shown);
    void layoutSheet();
    void restoreFocusAfterSheet();

    AppState& m_appState;
    std::unique_ptr<MainWindowEnvironment> m_ownEnvironment;
    MainWindowEnvironment& m_environment;
    MainTab m_selected = MainTab::home;
    RunsLabel* m_title = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QWidget* m_tabView = nullptr;
    QList<SidebarRow*> m_rows;
    PlanUsageCard* m_planCard = nullptr;
    // The plan card has no subscription of its own: it follows the state's changes.
    QueuedRefresh m_queuedPlanRefresh{this, [this] { refreshPlanCard(); }};
    QPointer<QWidget> m_sheetHost;
    // What had the focus when the sheet opened; it gets it back when the sheet closes.
    QPointer<QWidget> m_sheetOpener;
    QVariantAnimation* m_switchAnimation = nullptr;
};
