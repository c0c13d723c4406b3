#pragma once

#include "platform/x11/X11PropertyDecoding.h"

#include <QByteArray>
#include <QList>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

// A connection of our own to the X server for reads that must not hang: the connection
// itself and every answer are awaited only until a deadline the caller gives, so one
// deadline can bound a whole series of requests. For the .cpp files of platform/x11 only.
class XcbConnection {
public:
    using Clock = std::chrono::steady_clock;

    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

    // `display` empty: $DISPLAY. A server that has not accepted the connection by the
    // deadline leaves it not ok(); the attempt then ends on its own, off the caller's
    // thread.
    XcbConnection(const QByteArray& display, Clock::time_point deadline);
    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    bool ok() const;
    xcb_connection_t* get() const { return m_c; }
    xcb_window_t root() const;
    // The number of the display's screen the connection uses (DISPLAY=:0.<n>).
    int screenNumber() const { return m_screenNumber; }
    uint32_t resourceMask() const;

    // The reply of request `sequence`, or none at the deadline or on an error.
    template <typename T> Reply<T> wait(unsigned sequence, Clock::time_point deadline)
    {
        return Reply<T>(static_cast<T*>(waitReply(sequence, deadline)));
    }
    // The next event that `accept` takes, or none at the deadline.
    template <typename Accept> Reply<xcb_generic_event_t> waitEvent(Clock::time_point deadline, Accept accept)
    {
        xcb_flush(m_c);
        for (;;) {
            if (!watchLetsWait())
                return nullptr;
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
                Reply<xcb_generic_event_t> owned(event);
                if (accept(owned.get()))
                    return owned;
            }
            if (!waitReadable(deadline))
                return nullptr;
        }
    }

    // The atoms of `names` in one round trip; None for each one not answered in time.
    QList<xcb_atom_t> atoms(const QList<QByteArray>& names, Clock::time_point deadline);

    // The property in full (up to 4 MB), or none when it is absent, unreadable or late.
    std::optional<X11PropertyDecoding::Property> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                                          Clock::time_point deadline, bool remove = false);
    // The same for a GetProperty request already sent.
    std::optional<X11PropertyDecoding::Property> propertyReply(xcb_get_property_cookie_t cookie,
                                                               Clock::time_point deadline);

    // Waits until the connection has something to read; false at the deadline.
    bool waitReadable(Clock::time_point deadline);

    // From now on every wait also ends (as at its deadline) once `keepWaiting` says no;
    // it is asked every `interval`, whether or not anything arrives meanwhile (an owner
    // sending without pause must not keep a cancelled read going).
    void watchWaits(std::function<bool()> keepWaiting, std::chrono::milliseconds interval);

private:
    void* waitReply(unsigned sequence, Clock::time_point deadline);
    // Asks the watch when its interval has passed; false once it said no.
    bool watchLetsWait();

    std::function<bool()> m_keepWaiting;
    std::chrono::milliseconds m_watchInterval{0};
    Clock::time_point m_nextWatch{};
    bool m_watchSaidNo = false;
    xcb_connection_t* m_c = nullptr;
    xcb_screen_t* m_screen = nullptr;
    int m_screenNumber = 0;
};
