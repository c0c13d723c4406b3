#pragma once

#include "platform/SyntheticKeyboard.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class WaylandToplevelsThread;

// One window of the compositor as its window list tells it.
struct WaylandToplevel {
    // Ours, stable while the window lives; never the number of an X11 window (those
    // leave the top three bits clear), so one field can carry either.
    quint32 key = 0;
    QString appId;
    QString title;
    bool activated = false;
    qint64 processIdentifier = 0; // 0: the compositor does not say
    std::optional<QRect> frame;   // global; where the compositor says it
    bool operator==(const WaylandToplevel&) const = default;
};

// The compositor's windows with their app id, title and focus, kept current by a
// connection and thread of its own: wlroots' foreign-toplevel list, else KWin's window
// management where KWin grants it to this program. Every read is a copy taken under a
// lock, so any thread may read at any time without waiting on the compositor. Once the
// connection is lost the list is empty for good.
class WaylandToplevels {
public:
    enum class Source { foreignToplevel, plasmaWindowManagement };

    // Connects to `socket` (empty: $WAYLAND_DISPLAY) and waits, at most `wait`, until the
    // compositor has listed its windows. None when there is no compositor, it offers
    // neither list or it did not answer in time.
    static std::unique_ptr<WaylandToplevels> start(const QByteArray& socket, std::chrono::milliseconds wait);
    ~WaylandToplevels();
    WaylandToplevels(const WaylandToplevels&) = delete;
    WaylandToplevels& operator=(const WaylandToplevels&) = delete;

    Source source() const { return m_source; }
    // Whether the compositor listed a global of `interface` when the connection began.
    bool offers(const QByteArray& interface) const { return m_interfaces.contains(interface); }
    // False once the compositor went away or broke the connection.
    bool connected() const;
    QList<WaylandToplevel> toplevels() const;
    // The window with the keyboard focus; none when no window of the list has it.
    std::optional<WaylandToplevel> activated() const;
    std::optional<WaylandToplevel> toplevel(quint32 key) const;
    // The activated window as the paste chord reads it: the app id as both class names.
    std::optional<FocusedWindow> focusedWindow() const;

    static bool isToplevelKey(quint32 window) { return (window & keyBits) == keyBits; }

private:
    friend class WaylandToplevelsThread;
    static constexpr quint32 keyBits = 0xE0000000u;

    WaylandToplevels() = default;
    void publish(QList<WaylandToplevel> list);
    void markLost();

    Source m_source = Source::foreignToplevel;
    QList<QByteArray> m_interfaces;
    mutable std::mutex m_mutex;
    QList<WaylandToplevel> m_list;
    bool m_lost = false;
    std::unique_ptr<WaylandToplevelsThread> m_thread;
};
