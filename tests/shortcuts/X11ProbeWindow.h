#pragma once

// A window of the tests' own on the Xvfb display, with XTest typing into it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <ostream>

#include <QList>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

namespace X11Probe {

// One key change as the probe window received it.
struct KeyChange {
    KeySym sym = 0;
    bool down = false;
    bool operator==(const KeyChange&) const = default;
};

inline void PrintTo(const KeyChange& c, std::ostream* os)
{
    const char* name = XKeysymToString(c.sym);
    *os << (name ? name : "?") << (c.down ? " down" : " up");
}

inline KeyChange press(KeySym sym)
{
    return {sym, true};
}
inline KeyChange release(KeySym sym)
{
    return {sym, false};
}

// Xvfb resets itself when its last client leaves and refuses connections meanwhile;
// one connection held for the whole run keeps it from resetting between tests.
inline Display* openDisplay()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (Display* d = XOpenDisplay(nullptr))
            return d;
        QThread::msleep(40);
    }
    return nullptr;
}

inline void keepServerUp()
{
    static Display* keeper = openDisplay();
    Q_UNUSED(keeper);
}

// A window of our own that holds the input focus, on a connection of its own, into which
// keys are typed through XTest. It tells whether a key reached it.
class ProbeWindow {
public:
    ProbeWindow()
    {
        keepServerUp();
        m_display = openDisplay();
        if (!m_display)
            return;
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 10, 10, 200, 100, 0, 0, 0);
        XSelectInput(m_display, m_window, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(m_display, m_window);
        XEvent e;
        do {
            XNextEvent(m_display, &e);
        } while (e.type != MapNotify);
        XSetInputFocus(m_display, m_window, RevertToParent, CurrentTime);
        XSync(m_display, False);
    }
    ~ProbeWindow()
    {
        if (m_display) {
            XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
    }
    bool ok() const { return m_display != nullptr; }
    Display* display() const { return m_display; }

    unsigned int keycode(KeySym sym) const { return XKeysymToKeycode(m_display, sym); }

    void type(KeySym sym, bool down)
    {
        XTestFakeKeyEvent(m_display, keycode(sym), down ? True : False, CurrentTime);
        XFlush(m_display);
    }

    // A key change that should reach the window: waits for it, bounded only against a
    // hang, since a busy machine's main loop answers the key source late.
    bool arrives(KeySym sym, bool down) { return received(sym, down, 5000); }

    // Spins the main loop (where the key source answers) until the probe has seen the key
    // event or the time is up. Swallowed keys need the full wait; passed ones return early.
    bool received(KeySym sym, bool down, int timeoutMs = 250)
    {
        const unsigned int code = keycode(sym);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            XSync(m_display, False);
            while (XPending(m_display)) {
                XEvent e;
                XNextEvent(m_display, &e);
                if ((e.type == KeyPress || e.type == KeyRelease) && e.xkey.keycode == code &&
                    (e.type == KeyPress) == down)
                    return true;
            }
            QThread::msleep(2);
        }
        return false;
    }

    // Every key change that reaches the window, in order, until `count` have come or the
    // time is up. Spins the main loop only when asked (it may run on another thread).
    QList<KeyChange> collect(int count, int timeoutMs = 5000, bool spinMainLoop = true)
    {
        return collectWhile([count](const QList<KeyChange>& changes) { return changes.size() < count; }, timeoutMs,
                            spinMainLoop);
    }

    // Every key change that reaches the window, in order, up to and with `last`, the last
    // key typed that should reach it: the server delivers in order, so what was let
    // through before it has come by then.
    QList<KeyChange> collectThrough(KeyChange last, int timeoutMs = 5000)
    {
        return collectWhile([last](const QList<KeyChange>& changes) { return !changes.contains(last); }, timeoutMs,
                            true);
    }

    template <typename More>
    QList<KeyChange> collectWhile(More more, int timeoutMs, bool spinMainLoop)
    {
        QList<KeyChange> changes;
        QElapsedTimer timer;
        timer.start();
        while (more(changes) && timer.elapsed() < timeoutMs) {
            if (spinMainLoop)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            XSync(m_display, False);
            while (XPending(m_display)) {
                XEvent e;
                XNextEvent(m_display, &e);
                if (e.type == KeyPress || e.type == KeyRelease)
                    changes << KeyChange{XkbKeycodeToKeysym(m_display, KeyCode(e.xkey.keycode), 0, 0),
                                         e.type == KeyPress};
            }
            QThread::msleep(2);
        }
        return changes;
    }

    // Types a sequence of key changes.
    void type(const QList<KeyChange>& changes)
    {
        for (const KeyChange& c : changes)
            type(c.sym, c.down);
    }

    // Lets the key source handle whatever is queued.
    void settle(int ms = 60)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
        XSync(m_display, False);
        while (XPending(m_display)) {
            XEvent e;
            XNextEvent(m_display, &e);
        }
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

} // namespace X11Probe
