/*
 * Lays out the sidebar and the detail area and keeps both in step with the selected tab in
 * AppState. Control runs one way: a click on a row writes the tab to the state, the state's signal
 * calls showSelection, and that marks the rows and swaps the page. A selection made elsewhere
 * takes the same path. One page exists in the layout at a time, built by makePage.
 */
#include "settingswindow/SettingsView.h"

#include "app/AppState.h"
#include "settingswindow/DebugSettingsView.h"
#include "settingswindow/GeneralSettingsView.h"
#include "settingswindow/PromptsSettingsView.h"
#include "settingswindow/RunLogView.h"
#include "settingswindow/SettingsWindowSidebarRow.h"
#include "settingswindow/VoiceMacrosSettingsView.h"
#include "ui/SettingsStyle.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// The page of a tab that is built elsewhere and not yet part of this window.
QWidget* notBuiltPage(const QString& title, QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("notBuiltPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(SettingsStyle::label(title, SettingsStyle::largeTitle(), page));
    layout->addWidget(SettingsStyle::caption(QStringLiteral("This page is not built yet."), page));
    layout->addStretch(1);
    return page;
}

} // namespace

QWidget* SettingsView::makePage(SettingsTab tab, AppState& appState, const SettingsWindowEnvironment& environment,
                                QWidget* parent)
{
    switch (tab) {
    case SettingsTab::general:
        return new GeneralSettingsView(appState, environment, parent);
    case SettingsTab::debug:
        return new DebugSettingsView(appState, parent);
    case SettingsTab::prompts:
        return new PromptsSettingsView(appState, environment, parent);
    case SettingsTab::macros:
        return new VoiceMacrosSettingsView(appState, parent);
    case SettingsTab::runLog:
        return new RunLogView(appState, environment, parent);
    }
    // The switch has no default, so a tab without a case of its own lands here and gets the
    // placeholder.
    return notBuiltPage(SettingsTabs::title(tab), parent);
}

SettingsView::SettingsView(AppState& appState, SettingsWindowEnvironment environment, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("settingsView"));
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_sidebar = new QWidget(this);
    m_sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    m_sidebar->setFixedWidth(sidebarWidth);
    // A plain child widget paints no background of its own; auto-fill paints it with the palette's
    // Window role, which is why that role is replaced below.
    m_sidebar->setAutoFillBackground(true);
    QPalette sidebarPalette = m_sidebar->palette();
    sidebarPalette.setColor(QPalette::Window, SettingsStyle::windowBackground(palette()));
    m_sidebar->setPalette(sidebarPalette);
    auto* sidebarLayout = new QVBoxLayout(m_sidebar);
    sidebarLayout->setContentsMargins(10, 10, 10, 10);
    sidebarLayout->setSpacing(2);
    for (const SettingsTab tab : SettingsTabs::visibleCases(AppBuild::isDevBundle(m_environment.bundle))) {
        auto* row = new SettingsWindowSidebarRow(SettingsTabs::title(tab), SettingsTabs::icon(tab), m_sidebar);
        row->setObjectName(QStringLiteral("sidebarRow_") + SettingsTabs::rawValue(tab));
        // The raw value ties the button back to its tab; showSelection compares it with the
        // selection.
        row->setProperty("tab", SettingsTabs::rawValue(tab));
        // The click changes only the state; the row is marked and the page replaced when the
        // signal comes back. The tab is captured by value because the loop variable is gone by
        // then.
        connect(row, &QAbstractButton::clicked, this, [this, tab] { m_appState.setSelectedSettingsTab(tab); });
        sidebarLayout->addWidget(row);
        m_rows.append(row);
    }
    sidebarLayout->addStretch(1);
    root->addWidget(m_sidebar);
    root->addWidget(SettingsStyle::divider(Qt::Vertical, this));

    auto* detail = new QWidget(this);
    detail->setObjectName(QStringLiteral("settingsDetail"));
    detail->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_detailLayout = new QVBoxLayout(detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    root->addWidget(detail, 1);

    // The tab and its page must be in place before showSelection runs, since it reads the page's
    // parent when it replaces one. Here it finds the tab already shown, so it only marks the rows.
    m_shownTab = appState.selectedSettingsTab().value_or(SettingsTab::general);
    m_page = makePage(m_shownTab, m_appState, m_environment, detail);
    m_detailLayout->addWidget(m_page);
    showSelection(appState.selectedSettingsTab());
    // The change is announced before it is stored: the signal's value is the new one.
    connect(&appState, &AppState::selectedSettingsTabChanged, this, &SettingsView::showSelection);
}

void SettingsView::showSelection(const std::optional<SettingsTab>& selection)
{
    for (QAbstractButton* button : m_rows) {
        // Without a selection no row is marked, although the page falls back to General. Clearing
        // the selection while General is shown therefore unmarks its row and keeps the page.
        const bool selected = selection && button->property("tab").toString() == SettingsTabs::rawValue(*selection);
        // The cast holds because the constructor puts nothing but SettingsWindowSidebarRow objects
        // in the list.
        static_cast<SettingsWindowSidebarRow*>(button)->setSelected(selected);
    }
    const SettingsTab tab = selection.value_or(SettingsTab::general);
    if (tab == m_shownTab && m_page)
        return;
    // The parent is taken from the old page so that the new one lands in the same detail area. The
    // old page is hidden at once but deleted from the event loop, because the tab change may have
    // come from one of its own handlers, which must still be able to return.
    QWidget* parent = m_page->parentWidget();
    m_page->hide();
    m_page->deleteLater();
    m_shownTab = tab;
    m_page = makePage(tab, m_appState, m_environment, parent);
    m_detailLayout->addWidget(m_page);
    // A child created under a visible parent starts hidden, so it is shown explicitly.
    m_page->show();
}
