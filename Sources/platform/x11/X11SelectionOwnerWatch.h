#pragma once

#include <QByteArray>

#include <chrono>
#include <memory>

class XcbConnection;

// Tells when an X11 selection gets a new owner. In a Wayland session XWayland's bridge
// takes CLIPBOARD and PRIMARY for contents a Wayland program set, some time after the
// compositor took them: an X11 program that pastes before then gets the old contents.
// Every wait is bounded; without an X server (or XFixes) nothing is watched.
class X11SelectionOwnerWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Starts watching `selection` ("CLIPBOARD", "PRIMARY") on $DISPLAY.
    X11SelectionOwnerWatch(const QByteArray& selection, Clock::time_point deadline);
    ~X11SelectionOwnerWatch();
    X11SelectionOwnerWatch(const X11SelectionOwnerWatch&) = delete;
    X11SelectionOwnerWatch& operator=(const X11SelectionOwnerWatch&) = delete;

    bool ok() const;
    // Waits for the first owner change since the watch began; false at the deadline.
    bool waitForNewOwner(Clock::time_point deadline);

private:
    std::unique_ptr<XcbConnection> m_connection;
    unsigned m_firstEvent = 0;
    bool m_ok = false;
};
