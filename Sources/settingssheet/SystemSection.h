#pragma once

#include <QWidget>

class AppState;
class QComboBox;
class SettingsRow;
class SettingsToggle;
class UserDefaults;

// The "Система" section: launch at login, the tray icon and the recording widget's form.
class SystemSection : public QWidget {
    Q_OBJECT
public:
    SystemSection(AppState& appState, UserDefaults& defaults, QWidget* parent = nullptr);

    static constexpr const char* showMenuBarIconKey = "show_menu_bar_icon";
    static constexpr const char* useCompactOverlayKey = "use_compact_overlay";

private:
    void refresh();

    AppState& m_appState;
    UserDefaults& m_defaults;
    SettingsToggle* m_launchAtLogin;
    SettingsToggle* m_menuBarIcon;
    QComboBox* m_overlayStyle;
    SettingsRow* m_overlayRow;
};
