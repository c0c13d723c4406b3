/*
 * Bounds waits for X replies by a deadline, without xcb's blocking reply calls: a request is
 * flushed, then the code alternates between xcb's non-blocking poll and a poll() on the socket
 * until the answer or the deadline comes. Connecting runs on a detached thread that the caller
 * waits for only so long. An optional watch can end waits early, and its refusal holds until a new
 * watch is set. Callers check ok() first, since the request methods use the connection unchecked.
 */
#include "platform/x11/XcbConnection.h"

#include <xcb/xcbext.h>

#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

// xcb_connect has no time limit of its own; it runs on a thread of its own, and a
// connection that comes too late is closed there.
struct ConnectAttempt {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    xcb_connection_t* connection = nullptr;
    int screen = 0;
};

// The state is shared by pointer because the detached thread may outlive this call. The mutex
// settles who owns the connection: if `finished` is set first, the caller gets it; if `abandoned`
// is set first, the thread closes it.
xcb_connection_t* connectWithin(const QByteArray& display, XcbConnection::Clock::time_point deadline, int* screen)
{
    auto attempt = std::make_shared<ConnectAttempt>();
    std::thread([attempt, display] {
        int number = 0;
        xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &number);
        std::lock_guard lock(attempt->mutex);
        if (attempt->abandoned) {
            xcb_disconnect(c);
            return;
        }
        attempt->connection = c;
        attempt->screen = number;
        attempt->finished = true;
        attempt->done.notify_all();
    }).detach();
    std::unique_lock lock(attempt->mutex);
    // At the deadline the predicate is checked once more with the lock held, so a connection
    // finished just in time is still taken.
    if (!attempt->done.wait_until(lock, deadline, [&] { return attempt->finished; })) {
        attempt->abandoned = true;
        return nullptr;
    }
    *screen = attempt->screen;
    return attempt->connection;
}

} // namespace

XcbConnection::XcbConnection(const QByteArray& display, Clock::time_point deadline)
{
    int screenNumber = 0;
    m_c = connectWithin(display, deadline, &screenNumber);
    // xcb_connect reports failure through an error object, not null, so m_c is kept here for the
    // destructor to release.
    if (!m_c || xcb_connection_has_error(m_c))
        return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
    // A screen number past the last root runs `rem` down to 0, which leaves m_screen null and ok()
    // false.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (it.rem) {
        m_screen = it.data;
        m_screenNumber = screenNumber;
    }
}

XcbConnection::~XcbConnection()
{
    if (m_c)
        xcb_disconnect(m_c);
}

bool XcbConnection::ok() const
{
    return m_c && !xcb_connection_has_error(m_c) && m_screen;
}

xcb_window_t XcbConnection::root() const
{
    // Requires ok(): m_screen is null otherwise.
    return m_screen->root;
}

uint32_t XcbConnection::resourceMask() const
{
    return xcb_get_setup(m_c)->resource_id_mask;
}

void* XcbConnection::waitReply(unsigned sequence, Clock::time_point deadline)
{
    xcb_flush(m_c);
    for (;;) {
        if (!watchLetsWait()) {
            // Tells xcb to drop the reply if it still arrives; otherwise it would stay queued with
            // nobody to free it.
            xcb_discard_reply(m_c, sequence);
            return nullptr;
        }
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        // True once the request is settled, also by an error; `reply` is then null, which callers
        // see as no answer. Asked before sleeping, because the reply may already sit in xcb's
        // queue, where the socket shows nothing to read.
        if (xcb_poll_for_reply(m_c, sequence, &reply, &error)) {
            std::free(error);
            return reply;
        }
        if (!waitReadable(deadline)) {
            xcb_discard_reply(m_c, sequence);
            return nullptr;
        }
    }
}

bool XcbConnection::waitReadable(Clock::time_point deadline)
{
    for (;;) {
        // Rounds down to whole milliseconds, so 0.9 ms left counts as expired.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || xcb_connection_has_error(m_c))
            return false;
        if (!watchLetsWait())
            return false;
        // Sleeps no longer than to the next question to the watch: with 150 ms left and the watch
        // due in 20, poll gets 20. The minimum of 1 keeps a fraction of a millisecond from
        // becoming a busy loop.
        if (m_keepWaiting && m_watchInterval.count() > 0)
            left = std::min<long long>(
                left, std::max<long long>(
                          1, std::chrono::duration_cast<std::chrono::milliseconds>(m_nextWatch - Clock::now()).count()));
        pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the time left is computed afresh.
        if (::poll(&fd, 1, int(left)) > 0)
            return true;
    }
}

bool XcbConnection::watchLetsWait()
{
    if (!m_keepWaiting || m_watchSaidNo)
        return !m_watchSaidNo;
    const Clock::time_point now = Clock::now();
    if (now < m_nextWatch)
        return true;
    m_nextWatch = now + m_watchInterval;
    m_watchSaidNo = !m_keepWaiting();
    return !m_watchSaidNo;
}

void XcbConnection::watchWaits(std::function<bool()> keepWaiting, std::chrono::milliseconds interval)
{
    m_keepWaiting = std::move(keepWaiting);
    m_watchInterval = interval;
    m_nextWatch = Clock::now() + interval;
    m_watchSaidNo = false;
}

QList<xcb_atom_t> XcbConnection::atoms(const QList<QByteArray>& names, Clock::time_point deadline)
{
    QList<xcb_intern_atom_cookie_t> cookies;
    // All requests go out before the first reply is awaited, which makes this one round trip.
    for (const QByteArray& name : names)
        cookies.append(xcb_intern_atom(m_c, 0, uint16_t(name.size()), name.constData()));
    QList<xcb_atom_t> out;
    for (const xcb_intern_atom_cookie_t& cookie : cookies) {
        const Reply<xcb_intern_atom_reply_t> reply = wait<xcb_intern_atom_reply_t>(cookie.sequence, deadline);
        // None keeps the place, so the result at index i belongs to name i.
        out.append(reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE));
    }
    return out;
}

std::optional<X11PropertyDecoding::Property>
XcbConnection::property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, Clock::time_point deadline, bool remove)
{
    if (name == XCB_ATOM_NONE)
        return std::nullopt;
    // Up to 4 MB: enough for a title, a client list or a selection.
    return propertyReply(xcb_get_property(m_c, remove ? 1 : 0, window, name, type, 0, 1u << 20), deadline);
}

std::optional<X11PropertyDecoding::Property> XcbConnection::propertyReply(xcb_get_property_cookie_t cookie,
                                                                          Clock::time_point deadline)
{
    const Reply<xcb_get_property_reply_t> reply = wait<xcb_get_property_reply_t>(cookie.sequence, deadline);
    if (!reply)
        return std::nullopt;
    // xcb hands out the reply as the server sent it: the head and `length` words after it.
    std::optional<X11PropertyDecoding::Property> p = X11PropertyDecoding::decodeReply(
        reply.get(), sizeof(xcb_get_property_reply_t) + std::size_t(reply->length) * 4);
    // The server answers for an absent property with type None, not with an error.
    if (!p || p->type == XCB_ATOM_NONE)
        return std::nullopt;
    return p;
}
