#include "platform/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <mutex>

namespace {
// The error handler is one for the whole process: traps on different threads (the
// keyboard's and the main one) take turns, or one would restore the handler under the
// other and an error of the other's calls would end the process.
std::recursive_mutex g_trapMutex;
thread_local X11ErrorTrap* t_current = nullptr;
thread_local int t_errorCode = 0;

int trapHandler(Display*, XErrorEvent* event)
{
    if (t_errorCode == 0)
        t_errorCode = event->error_code;
    return 0;
}
} // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : m_display(display), m_outer(t_current)
{
    g_trapMutex.lock();
    if (m_display)
        XSync(m_display, False);
    t_errorCode = 0;
    m_previousHandler = reinterpret_cast<void*>(XSetErrorHandler(trapHandler));
    t_current = this;
}

X11ErrorTrap::~X11ErrorTrap()
{
    if (m_display)
        XSync(m_display, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(m_previousHandler));
    t_current = m_outer;
    g_trapMutex.unlock();
}

bool X11ErrorTrap::failed()
{
    return errorCode() != 0;
}

int X11ErrorTrap::errorCode()
{
    if (m_display)
        XSync(m_display, False);
    return t_errorCode;
}
