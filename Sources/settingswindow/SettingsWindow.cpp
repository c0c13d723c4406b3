/*
 * Sets up the window's title, sizes and keyboard handling, then fills it edge to edge with one
 * SettingsView, which does the rest.
 */
#include "settingswindow/SettingsWindow.h"

#include "platform/AppName.h"
#include "settingswindow/SettingsView.h"
#include "ui/KeyboardFocus.h"

#include <QVBoxLayout>

#include <utility>

// The Qt::Window flag keeps this a separate window even with a parent, which then still owns it.
SettingsWindow::SettingsWindow(AppState& appState, SettingsWindowEnvironment environment, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(AppName::displayName());
    setMinimumSize(720, 520);
    resize(860, 640);
    KeyboardFocus::pressFocusedButtonsOnReturn(*this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SettingsView(appState, std::move(environment), this);
    layout->addWidget(m_view);
}
