#pragma once

#include "ui/QueuedRefresh.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <utility>

class AppDelegate;
class AppState;
class Clipboard;
class MenuBarView;
class QImage;
class QMenu;
class QSystemTrayIcon;
class UserDefaults;

// The application's tray presence: the icon (shown while "show_menu_bar_icon" is true,
// following the key live) and the panel it opens. The delegate it is given owns the
// central state; without a tray host the application simply runs with its windows.
class ZerbKorvelApp : public QObject {
    Q_OBJECT
public:
    // `clipboard` receives the transcripts the panel copies.
    ZerbKorvelApp(AppDelegate& delegate, UserDefaults& defaults, Clipboard& clipboard, QObject* parent = nullptr);
    ~ZerbKorvelApp() override;

    static constexpr const char* showMenuBarIconKey = "show_menu_bar_icon";

    // Whether the icon is wanted: the stored Boolean, true when nothing is stored.
    bool showMenuBarIcon() const;
    bool isTrayIconVisible() const;
    // The image the icon shows now.
    QIcon currentIcon() const;
    // The tray image for a state: the theme's ink on a light halo, the same on every panel
    // and before or after the application palette is set.
    static QImage trayImage(bool isDevBundle, bool isRecording, bool isTranscribing);

    // Opens the panel under the icon (or the pointer); a second call closes it.
    void openPanel();
    // The open panel, if any.
    MenuBarView* panel() const;

private:
    friend class ZerbKorvelAppTestAccess;
    void updateVisibility();
    void updateIcon();
    void fillContextMenu();

    AppDelegate& m_delegate;
    UserDefaults& m_defaults;
    Clipboard& m_clipboard;
    // For tray hosts that only ask for a menu: the panel's commands.
    QMenu* m_contextMenu = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QPointer<MenuBarView> m_panel;
    // The (recording, transcribing) pair the icon shows: most state changes leave it as it is,
    // and handing the tray host a new icon costs a round trip and a repaint.
    std::optional<std::pair<bool, bool>> m_iconState;
    bool m_steppedAside = false;
    QueuedRefresh m_queuedIconUpdate{this, [this] { updateIcon(); }};
};
