#include "platform/x11/X11ErrorTrap.h"

#include <X11/Xlib.h>

namespace {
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
