#pragma once

// X errors arrive asynchronously and the default handler ends the process. A trap
// catches every error of the calls made while it lives, on one display, and syncs
// with the server before it reports, so the error belongs to those calls.
// Usage:
//   X11ErrorTrap trap(display);
//   XGrabKey(...);
//   if (trap.failed()) ...
// Traps on different threads take turns (the handler is process-wide); use each on the
// thread that owns its display.
typedef struct _XDisplay Display;

class X11ErrorTrap {
public:
    explicit X11ErrorTrap(Display* display);
    ~X11ErrorTrap();
    X11ErrorTrap(const X11ErrorTrap&) = delete;
    X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

    // Syncs with the server; true when any call since the trap was set failed.
    bool failed();
    // The X error code of the first failure (0 when none).
    int errorCode();

private:
    Display* m_display;
    void* m_previousHandler;
    X11ErrorTrap* m_outer;
};
