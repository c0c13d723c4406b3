#pragma once

#include "menubar/MenuBarPanelModel.h"
#include "ui/QueuedRefresh.h"

#include <QWidget>

class AppState;
class Clipboard;
class QVBoxLayout;
class UpdateManager;

// The tray icon's panel: header with the status pill, permission banners, the recording
// button, error rows, the newest transcripts, the update banner and the commands. It keeps
// no state of its own: every change of AppState or the update manager builds its content
// again from MenuBarPanelModel. Main thread only.
//
// Every action that leaves the panel (a command, a copy, a banner, stopping a recording)
// asks for the popup to close: the popup holds the keyboard and pointer grab, and the
// text of a dictation, a paste or a modal alert must reach the window the user works in.
class MenuBarView : public QWidget {
    Q_OBJECT
public:
    MenuBarView(AppState& appState, UpdateManager& updateManager, Clipboard& clipboard, QWidget* parent = nullptr);

    // The running version: "CFBundleShortVersionString" when it is a string, else "1.0".
    static QString appVersion();
    // The model's input from the current state, aged against `now`.
    MenuBarPanelModel::Input currentInput(const QDateTime& now) const;

    // Builds the content again from the current state.
    void refresh();
    // Runs one footer command as its row would.
    void runFooterCommand(MenuBarPanelModel::FooterCommand command);
    // What a command does, also from the tray's menu where no panel is open.
    static void runCommand(MenuBarPanelModel::FooterCommand command, UpdateManager& updateManager);
    static bool isCheckingForUpdates(const UpdateManager& updateManager);
    // What the update banner is fed from the updater.
    static MenuBarPanelModel::UpdateInput updateInput(const UpdateManager& updateManager);

Q_SIGNALS:
    // An action ran that hands over to another window; the popup closes.
    void commandTriggered();

private:
    void rebuild(const MenuBarPanelModel::State& state);
    void copyTranscript(const QString& text);
    void openRunLog();

    AppState& m_appState;
    UpdateManager& m_updateManager;
    Clipboard& m_clipboard;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_content = nullptr;
    QueuedRefresh m_queuedRefresh{this, [this] { refresh(); }};
};
