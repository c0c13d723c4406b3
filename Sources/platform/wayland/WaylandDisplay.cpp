/*
 * Keeps one libwayland connection and puts a deadline on its waits. Events are taken in by two
 * routes: dispatchUntil(), on which roundtrip() is built, blocks the caller, while
 * dispatchWaiting() runs from a socket notifier once watchFromEventLoop() was called. Both follow
 * libwayland's rule that a prepared read is either carried out or cancelled, and both report
 * failures to noteBroken(). connect() finishes a roundtrip before it hands out the object, so
 * global() and bind() find the list of globals filled.
 */
#include "platform/wayland/WaylandDisplay.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>

namespace {

// Rounded up: a wait that ends short of the deadline by a fraction of a millisecond would
// otherwise give up before it.
int millisecondsUntil(WaylandDisplay::Clock::time_point deadline)
{
    // With 0.3 ms left this gives 1, not 0. The cap of one minute keeps the value within an int;
    // waitFor() polls again when the deadline is further away.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - WaylandDisplay::Clock::now());
    return left.count() <= 0 ? 0 : int(std::min<long long>(left.count(), 60'000));
}

} // namespace

std::unique_ptr<WaylandDisplay> WaylandDisplay::connect(const QByteArray& socket, Clock::time_point deadline)
{
    // A local socket: the connect itself does not wait on the compositor.
    wl_display* display = wl_display_connect(socket.isEmpty() ? nullptr : socket.constData());
    if (!display)
        return nullptr;
    std::unique_ptr<WaylandDisplay> out(new WaylandDisplay(display));
    // Static because libwayland keeps the pointer to the listener rather than a copy.
    static const wl_registry_listener registryListener = {&handleGlobal, &handleGlobalRemove};
    out->m_registry = wl_display_get_registry(display);
    wl_registry_add_listener(out->m_registry, &registryListener, out.get());
    if (!out->roundtrip(deadline))
        return nullptr;
    return out;
}

WaylandDisplay::WaylandDisplay(wl_display* display)
    : m_display(display)
{
}

WaylandDisplay::~WaylandDisplay()
{
    // The notifier goes first, as disconnecting closes the socket it watches; the registry proxy
    // must also be destroyed while its display still exists.
    delete m_notifier;
    if (m_registry)
        wl_registry_destroy(m_registry);
    // Requests the owners of proxies queued on their way out are sent, without waiting.
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

bool WaylandDisplay::ok() const
{
    return !m_broken && wl_display_get_error(m_display) == 0;
}

std::optional<WaylandDisplay::Global> WaylandDisplay::global(const QByteArray& interface) const
{
    // The first match wins: of several globals with one interface, such as outputs, the one
    // announced earliest is returned.
    for (const Global& g : m_globals) {
        if (g.interface == interface)
            return g;
    }
    return std::nullopt;
}

void* WaylandDisplay::bind(const wl_interface* interface, quint32 maxVersion, quint32* boundVersion)
{
    const auto found = global(QByteArray(interface->name));
    if (!found)
        return nullptr;
    // The lowest of what the compositor offers, what the caller can handle and what the interface
    // description knows: 4, 2 and 3 give 2. Asking for more than the compositor offers is a
    // protocol error that ends the connection.
    const quint32 version = std::min<quint32>({found->version, maxVersion, quint32(interface->version)});
    if (boundVersion)
        *boundVersion = version;
    return wl_registry_bind(m_registry, found->name, interface, version);
}

bool WaylandDisplay::roundtrip(Clock::time_point deadline)
{
    bool done = false;
    static const wl_callback_listener listener = {
        [](void* data, wl_callback* callback, uint32_t) {
            *static_cast<bool*>(data) = true;
            wl_callback_destroy(callback);
        },
    };
    // The compositor handles requests in order, so the answer to this sync shows that everything
    // sent earlier was handled.
    wl_callback* callback = wl_display_sync(m_display);
    wl_callback_add_listener(callback, &listener, &done);
    // The callback writes to a local variable, so it must not outlive this call. It destroys its
    // own proxy when it fires; the failure path therefore destroys the proxy only while `done` is
    // still false.
    if (dispatchUntil(deadline, [&done] { return done; }))
        return true;
    // Late: a destroyed proxy's answer is dropped, so nothing writes to `done` afterwards.
    if (!done)
        wl_callback_destroy(callback);
    return false;
}

bool WaylandDisplay::dispatchUntil(Clock::time_point deadline, const std::function<bool()>& done)
{
    for (;;) {
        // Events already queued come first: they may satisfy `done` without any wait. Requests are
        // then flushed before waiting, since the compositor cannot answer what it has not
        // received.
        if (wl_display_dispatch_pending(m_display) < 0) {
            noteBroken();
            return false;
        }
        if (done())
            return true;
        if (!flush(deadline))
            return false;
        // Preparing a read fails while events are queued, so they are dispatched, and `done` asked
        // again, until the queue is empty. Otherwise the wait could sleep on an event that is
        // already here.
        while (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0) {
                noteBroken();
                return false;
            }
            if (done())
                return true;
        }
        if (!waitFor(POLLIN, deadline)) {
            wl_display_cancel_read(m_display);
            return false;
        }
        // This only moves events from the socket to the queue; the next turn of the loop
        // dispatches them.
        if (wl_display_read_events(m_display) < 0) {
            noteBroken();
            return false;
        }
    }
}

bool WaylandDisplay::flush(Clock::time_point deadline)
{
    // EAGAIN means the socket's buffer is full, and the flush is tried again when there is room.
    // Any other error marks trouble with the connection.
    while (wl_display_flush(m_display) < 0) {
        if (errno != EAGAIN || !waitFor(POLLOUT, deadline)) {
            if (errno != EAGAIN)
                noteBroken();
            return false;
        }
    }
    return ok();
}

bool WaylandDisplay::waitFor(short events, Clock::time_point deadline)
{
    pollfd fd{wl_display_get_fd(m_display), events, 0};
    for (;;) {
        const int n = ::poll(&fd, 1, millisecondsUntil(deadline));
        // An error condition still counts as ready when the wanted event came with it, so the
        // caller's read or write goes ahead and meets the error itself. A hang-up alone counts as
        // ready too.
        if (n > 0)
            return !(fd.revents & (POLLERR | POLLNVAL)) || (fd.revents & events);
        // The poll's own clock may end a little early: only the deadline ends the wait.
        if (n == 0 && Clock::now() >= deadline)
            return false;
        if (n == 0)
            continue;
        if (errno != EINTR)
            return false;
    }
}

void WaylandDisplay::watchFromEventLoop()
{
    if (m_notifier)
        return;
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read);
    // Qualified because the class's own static connect() hides QObject's.
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, [this] { dispatchWaiting(); });
    // What arrived before the watch began is dispatched now.
    dispatchWaiting();
}

void WaylandDisplay::dispatchWaiting()
{
    // If the read cannot be prepared, events are already queued and the dispatch below takes them.
    // The poll with no timeout keeps the event loop from waiting when nothing has arrived.
    if (wl_display_prepare_read(m_display) == 0) {
        pollfd fd{wl_display_get_fd(m_display), POLLIN, 0};
        if (::poll(&fd, 1, 0) > 0)
            wl_display_read_events(m_display);
        else
            wl_display_cancel_read(m_display);
    }
    // Flushed after dispatching, as handlers may have queued requests. A full socket is no failure
    // here: the rest stays in libwayland's buffer for a later flush.
    if (wl_display_dispatch_pending(m_display) < 0 || (wl_display_flush(m_display) < 0 && errno != EAGAIN)) {
        noteBroken();
        return;
    }
    Q_EMIT dispatched();
}

// Must be called while errno still holds the failed call's error. The notifier is switched off
// because a closed socket stays readable and would wake the event loop without end. lost() can
// also be emitted from inside a blocking wait such as roundtrip().
void WaylandDisplay::noteBroken()
{
    // A write to a closed socket is not always recorded as the connection's error.
    if (errno == EPIPE || errno == ECONNRESET)
        m_broken = true;
    if (ok())
        return;
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (!m_lostEmitted) {
        m_lostEmitted = true;
        Q_EMIT lost();
    }
}

void WaylandDisplay::handleGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version)
{
    // The string belongs to libwayland and lasts only for this call, so it is copied.
    static_cast<WaylandDisplay*>(data)->m_globals.append({name, QByteArray(interface), version});
}

void WaylandDisplay::handleGlobalRemove(void* data, wl_registry*, uint32_t name)
{
    auto& globals = static_cast<WaylandDisplay*>(data)->m_globals;
    // Matched by number, since several globals can share an interface. Proxies already bound to
    // the global are not touched.
    globals.removeIf([name](const Global& g) { return g.name == name; });
}
