#pragma once

#include "platform/SyntheticKeyboard.h"
#include "platform/WindowContextReader.h"

#include <QByteArray>

#include <functional>
#include <memory>

class WaylandToplevels;
struct SwayFocusedWindow;
struct WaylandToplevel;

// The window context in a Wayland session: the frontmost application and its title from
// the compositor's window list, an X11 client's (one that runs through XWayland) from
// EWMH through the X11 reader given. The focused window's frame comes from the session
// where it says it (sway's IPC, KWin's window list); its image from wlroots' screencopy
// only, which asks the user nothing: without it, or without the frame, window images are
// not allowed, as without a permission.
//
// Every operation may be called from any thread at the same time: the window list is a
// copy under a lock, and every question to the compositor or sway opens a connection of
// its own that ends by the limits below.
class WaylandWindowContextReader : public WindowContextReader {
public:
    // The text selected in the frontmost Wayland window; blocking, bounded, callable from
    // any thread.
    using SelectedTextSource = std::function<std::optional<QString>()>;

    struct Options {
        QByteArray waylandSocket; // empty: $WAYLAND_DISPLAY
        QByteArray swaySocket;    // empty: $SWAYSOCK, if set
        bool screencopy = false;  // the compositor offers screencopy
        int requestMs = 300;      // one question to sway
        int imageMs = 1500;       // one window image
    };

    // `x11` reads X11 clients (and is asked nothing else); `selectedText` empty: the
    // selection of a Wayland window is not known.
    WaylandWindowContextReader(std::shared_ptr<WaylandToplevels> toplevels, std::unique_ptr<WindowContextReader> x11,
                               SelectedTextSource selectedText, Options options);
    ~WaylandWindowContextReader() override;

    std::optional<FrontmostApplication> frontmostApplication() override;
    std::optional<QString> focusedWindowTitle(const FrontmostApplication& app) override;
    std::optional<QRectF> focusedWindowFrame(const FrontmostApplication& app) override;
    std::optional<QString> selectedText(const FrontmostApplication& app) override;
    // The X server asked once at most, within its reader's bound for the whole.
    SelectionReads readSelection() override;
    bool screenCaptureAllowed() override;
    std::optional<QList<WindowListEntry>> windowList() override;
    QImage windowImage(quint32 windowNumber) override;
    // Never the whole screen: only the focused window's pixels are taken.
    QImage screenImage() override;

    // The window with the keyboard focus, its app id as both class names.
    std::optional<FocusedWindow> focusedWindow() const;

private:
    std::optional<SwayFocusedWindow> swayFocused(int limitMs) const;
    static bool sameWindow(const WaylandToplevel& toplevel, const SwayFocusedWindow& sway);
    static bool sameX11Window(const WaylandToplevel& front, const FrontmostApplication& x11,
                              const std::optional<QString>& x11Title);
    static FrontmostApplication waylandApplication(const WaylandToplevel& front,
                                                   const std::optional<SwayFocusedWindow>& sway);
    std::optional<QRect> frameOf(const FrontmostApplication& app);

    std::shared_ptr<WaylandToplevels> m_toplevels;
    std::unique_ptr<WindowContextReader> m_x11;
    SelectedTextSource m_selectedText;
    Options m_options;
};
