#pragma once

#include "platform/AppName.h"
#include "settingswindow/SettingsWindowEnvironment.h"

#include <QWidget>

#include <optional>

class AppState;
class QAbstractButton;
class QVBoxLayout;

// The separate settings window's content: a sidebar of fixed width listing the tabs and,
// beside it, the page of AppState::selectedSettingsTab (General when none is selected).
// The selection lives in the state, so it outlives the window. Switching to another tab
// replaces the page, so a page shown again starts afresh; selecting the tab that is
// already shown keeps the page as it is.
class SettingsView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int sidebarWidth = 180;

    SettingsView(AppState& appState, SettingsWindowEnvironment environment, QWidget* parent = nullptr);

    // The tab whose page is shown.
    SettingsTab shownTab() const { return m_shownTab; }
    QWidget* page() const { return m_page; }
    QWidget* sidebar() const { return m_sidebar; }
    // The sidebar rows, in order; each has the object name "sidebarRow_<raw value>".
    const QList<QAbstractButton*>& sidebarRows() const { return m_rows; }

    // The page of a tab, as the detail area builds it.
    static QWidget* makePage(SettingsTab tab, AppState& appState, const SettingsWindowEnvironment& environment,
                             QWidget* parent);

private:
    void showSelection(const std::optional<SettingsTab>& selection);

    AppState& m_appState;
    SettingsWindowEnvironment m_environment;
    QWidget* m_sidebar = nullptr;
    QList<QAbstractButton*> m_rows;
    QVBoxLayout* m_detailLayout = nullptr;
    QWidget* m_page = nullptr;
    SettingsTab m_shownTab = SettingsTab::general;
};
