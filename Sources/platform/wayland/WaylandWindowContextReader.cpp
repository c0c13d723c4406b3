#include "platform/wayland/WaylandWindowContextReader.h"

#include "platform/wayland/WaylandScreencopy.h"
#include "platform/wayland/WaylandToplevels.h"
#include "platform/wayland/WaylandToplevelsSway.h"
#include "platform/x11/X11WindowContextReader.h"

WaylandWindowContextReader::WaylandWindowContextReader(std::shared_ptr<WaylandToplevels> toplevels,
                                                       std::unique_ptr<WindowContextReader> x11,
                                                       SelectedTextSource selectedText, Options options)
    : m_toplevels(std::move(toplevels)), m_x11(std::move(x11)), m_selectedText(std::move(selectedText)),
      m_options(std::move(options))
{
    if (m_options.swaySocket.isEmpty())
        m_options.swaySocket = qgetenv("SWAYSOCK");
}

WaylandWindowContextReader::~WaylandWindowContextReader() = default;

std::optional<SwayFocusedWindow> WaylandWindowContextReader::swayFocused(int limitMs) const
{
    if (m_options.swaySocket.isEmpty())
        return std::nullopt;
    return SwayIpc::focusedWindow(m_options.swaySocket, std::chrono::milliseconds(limitMs));
}

bool WaylandWindowContextReader::sameWindow(const WaylandToplevel& toplevel, const SwayFocusedWindow& sway)
{
    // sway names an X11 client's window list entry after its class, and gives it no app id
    // of its own.
    return toplevel.title == sway.title || (!sway.appId.isEmpty() && toplevel.appId == sway.appId);
}

bool WaylandWindowContextReader::sameX11Window(const WaylandToplevel& front, const FrontmostApplication& x11,
                                               const std::optional<QString>& x11Title)
{
    // The X server's active window is the one in front when it is the same window, as its
    // process (where both say it) or its title tells: the X server keeps naming its last
    // active window while a Wayland window has the focus.
    if (front.processIdentifier > 0 && x11.processIdentifier > 0)
        return front.processIdentifier == x11.processIdentifier;
    return x11Title && *x11Title == front.title;
}

FrontmostApplication WaylandWindowContextReader::waylandApplication(const WaylandToplevel& front,
                                                                    const std::optional<SwayFocusedWindow>& sway)
{
    FrontmostApplication app;
    app.focusedWindow = front.key;
    app.processIdentifier = front.processIdentifier;
    if (sway && sameWindow(front, *sway) && sway->processIdentifier > 0)
        app.processIdentifier = sway->processIdentifier;
    if (!front.appId.isEmpty())
        app.bundleIdentifier = X11WindowContextReader::bundleIdentifierForWindowClass(front.appId);
    // An app id names the program's desktop entry, as a window class does on X11.
    app.localizedName = X11WindowContextReader::applicationName(front.appId, front.appId, app.processIdentifier);
    return app;
}

std::optional<FrontmostApplication> WaylandWindowContextReader::frontmostApplication()
{
    const std::optional<WaylandToplevel> front = m_toplevels->activated();
    if (!front)
        return std::nullopt;
    const std::optional<SwayFocusedWindow> sway = swayFocused(m_options.requestMs);
    if (sway && sameWindow(*front, *sway)) {
        if (sway->x11Client && m_x11) {
            if (std::optional<FrontmostApplication> app = m_x11->frontmostApplication())
                return app;
        }
        return waylandApplication(*front, sway);
    }
    if (m_x11) {
        std::optional<FrontmostApplication> x11 = m_x11->frontmostApplication();
        if (x11 && sameX11Window(*front, *x11, m_x11->focusedWindowTitle(*x11)))
            return x11;
    }
    return waylandApplication(*front, sway);
}

WindowContextReader::SelectionReads WaylandWindowContextReader::readSelection()
{
    // Taken on the main thread as the shortcut goes down: sway is given less time, and the
    // X server is asked once, within its reader's own bound for the whole.
    SelectionReads out;
    const std::optional<WaylandToplevel> front = m_toplevels->activated();
    if (!front)
        return out;
    const std::optional<SwayFocusedWindow> sway = swayFocused(std::min(m_options.requestMs, 150));
    const bool swayKnows = sway && sameWindow(*front, *sway);
    if (m_x11 && (!swayKnows || sway->x11Client)) {
        SelectionReads x11 = m_x11->readSelection();
        if (x11.app && (swayKnows || sameX11Window(*front, *x11.app, x11.title)))
            return x11;
    }
    out.app = waylandApplication(*front, sway);
    out.title = front->title;
    if (m_selectedText)
        out.selectedText = m_selectedText();
    return out;
}

std::optional<QString> WaylandWindowContextReader::focusedWindowTitle(const FrontmostApplication& app)
{
    if (!WaylandToplevels::isToplevelKey(app.focusedWindow))
        return m_x11 ? m_x11->focusedWindowTitle(app) : std::nullopt;
    const std::optional<WaylandToplevel> toplevel = m_toplevels->toplevel(app.focusedWindow);
    if (!toplevel)
        return std::nullopt;
    return toplevel->title;
}

std::optional<QRect> WaylandWindowContextReader::frameOf(const FrontmostApplication& app)
{
    if (app.focusedWindow == 0)
        return std::nullopt;
    const std::optional<SwayFocusedWindow> sway = swayFocused(m_options.requestMs);
    if (WaylandToplevels::isToplevelKey(app.focusedWindow)) {
        const std::optional<WaylandToplevel> toplevel = m_toplevels->toplevel(app.focusedWindow);
        if (!toplevel)
            return std::nullopt;
        if (toplevel->frame)
            return toplevel->frame;
        if (toplevel->activated && sway && !sway->x11Client && sameWindow(*toplevel, *sway))
            return sway->frame;
        return std::nullopt;
    }
    // An X11 client: sway knows where its window is in the layout; elsewhere the X server's
    // coordinates are the layout's.
    if (sway && sway->x11Client && sway->x11Window == app.focusedWindow)
        return sway->frame;
    if (!m_x11)
        return std::nullopt;
    if (const std::optional<QRectF> frame = m_x11->focusedWindowFrame(app))
        return frame->toRect();
    return std::nullopt;
}

std::optional<QRectF> WaylandWindowContextReader::focusedWindowFrame(const FrontmostApplication& app)
{
    if (const std::optional<QRect> frame = frameOf(app))
        return QRectF(*frame);
    return std::nullopt;
}

std::optional<QString> WaylandWindowContextReader::selectedText(const FrontmostApplication& app)
{
    if (!WaylandToplevels::isToplevelKey(app.focusedWindow))
        return m_x11 ? m_x11->selectedText(app) : std::nullopt;
    if (!m_selectedText)
        return std::nullopt;
    return m_selectedText();
}

bool WaylandWindowContextReader::screenCaptureAllowed()
{
    if (!m_options.screencopy)
        return false;
    // Only the focused window is copied, so without its frame nothing would be.
    const std::optional<FrontmostApplication> app = frontmostApplication();
    if (!app)
        return false;
    const std::optional<QRect> frame = frameOf(*app);
    return frame && !frame->isEmpty();
}

std::optional<QList<WindowListEntry>> WaylandWindowContextReader::windowList()
{
    // The session tells where the focused window is, and of no other.
    QList<WindowListEntry> out;
    const std::optional<FrontmostApplication> app = frontmostApplication();
    if (!app)
        return out;
    WindowListEntry entry;
    entry.windowNumber = app->focusedWindow;
    if (app->processIdentifier > 0)
        entry.ownerProcessIdentifier = app->processIdentifier;
    entry.onScreen = true;
    entry.layer = 0;
    if (const std::optional<QRect> frame = frameOf(*app))
        entry.bounds = QRectF(*frame);
    entry.name = focusedWindowTitle(*app);
    out.append(entry);
    return out;
}

QImage WaylandWindowContextReader::windowImage(quint32 windowNumber)
{
    if (!m_options.screencopy || windowNumber == 0)
        return {};
    FrontmostApplication app;
    app.focusedWindow = windowNumber;
    const std::optional<QRect> frame = frameOf(app);
    if (!frame || frame->isEmpty())
        return {};
    return WaylandScreencopy::capture(m_options.waylandSocket, *frame, std::chrono::milliseconds(m_options.imageMs));
}

QImage WaylandWindowContextReader::screenImage()
{
    return {};
}

std::optional<FocusedWindow> WaylandWindowContextReader::focusedWindow() const
{
    return m_toplevels->focusedWindow();
}
