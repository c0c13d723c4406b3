#pragma once

#include "settingswindow/SettingsWindowEnvironment.h"

#include <QWidget>

class AppState;
class SettingsView;

// The top-level window that hosts SettingsView. Nothing in the application opens it.
class SettingsWindow final : public QWidget {
    Q_OBJECT
public:
    SettingsWindow(AppState& appState, SettingsWindowEnvironment environment, QWidget* parent = nullptr);
    SettingsView* view() const { return m_view; }

private:
    SettingsView* m_view;
};
