#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

struct wl_display;
struct wl_registry;
struct wl_interface;
class QSocketNotifier;

// A connection of our own to the Wayland compositor. Every wait on it ends at a deadline
// the caller gives, so a compositor that stops answering holds no thread for long. One
// connection serves one thread at a time: a service used from several threads opens one
// per thread. For the .cpp files of platform/wayland only.
class WaylandDisplay : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    struct Global {
        quint32 name = 0;
        QByteArray interface;
        quint32 version = 0;
    };

    // `socket` empty: $WAYLAND_DISPLAY. Reads the compositor's globals before returning;
    // none when there is no compositor or it did not list them by the deadline.
    static std::unique_ptr<WaylandDisplay> connect(const QByteArray& socket, Clock::time_point deadline);
    ~WaylandDisplay() override;
    WaylandDisplay(const WaylandDisplay&) = delete;
    WaylandDisplay& operator=(const WaylandDisplay&) = delete;

    wl_display* get() const { return m_display; }
    // False once the connection broke (the compositor went away or sent a protocol error).
    bool ok() const;

    QList<Global> globals() const { return m_globals; }
    std::optional<Global> global(const QByteArray& interface) const;
    // Binds the global of `interface` at its version, at most `maxVersion`; null when the
    // compositor has none. The caller owns the proxy.
    void* bind(const wl_interface* interface, quint32 maxVersion, quint32* boundVersion = nullptr);

    // Sends what is queued and waits until the compositor has answered everything sent
    // before, dispatching events meanwhile; false at the deadline or on a broken connection.
    bool roundtrip(Clock::time_point deadline);
    // Dispatches events until `done` says so; false at the deadline or on a broken
    // connection. `done` is asked before every wait.
    bool dispatchUntil(Clock::time_point deadline, const std::function<bool()>& done);
    // Sends what is queued, waiting for room in the socket at most until the deadline.
    bool flush(Clock::time_point deadline);

    // From now on events that arrive while nobody waits are dispatched from the event loop
    // of the calling thread, each batch followed by dispatched(); lost() is emitted once
    // when the connection breaks.
    void watchFromEventLoop();

Q_SIGNALS:
    void lost();
    // Events that arrived while nobody waited have all been dispatched.
    void dispatched();

private:
    WaylandDisplay(wl_display* display);
    bool waitFor(short events, Clock::time_point deadline);
    void dispatchWaiting();
    void noteBroken();

    static void handleGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                             uint32_t version);
    static void handleGlobalRemove(void* data, wl_registry* registry, uint32_t name);

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    QList<Global> m_globals;
    QSocketNotifier* m_notifier = nullptr;
    bool m_broken = false;
    bool m_lostEmitted = false;
};
