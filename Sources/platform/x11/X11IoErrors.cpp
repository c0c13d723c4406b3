/*
 * Lets the process outlive an I/O error on an adopted display: the process-wide handler returns
 * for it, and its exit handler only sets the owner's flag. The set of adopted displays is shared
 * between threads under g_ioMutex.
 */
#include "platform/x11/X11IoErrors.h"

#include <X11/Xlib.h>

#include <mutex>
#include <set>

namespace {
std::mutex g_ioMutex;
std::set<Display*> g_ourDisplays;
XIOErrorHandler g_previousIoHandler = nullptr;

int ioErrorHandler(Display* display)
{
    {
        std::lock_guard lock(g_ioMutex);
        if (g_ourDisplays.count(display))
            return 0;
    }
    // Called with the lock released, since the previous handler may never return.
    return g_previousIoHandler ? g_previousIoHandler(display) : 0;
}

void noteIoError(Display*, void* flag)
{
    *static_cast<bool*>(flag) = true;
}
} // namespace

namespace X11IoErrors {

void adopt(Display* display, bool* ioErrorFlag)
{
    static std::once_flag installed;
    std::call_once(installed, [] { g_previousIoHandler = XSetIOErrorHandler(ioErrorHandler); });
    {
        std::lock_guard lock(g_ioMutex);
        g_ourDisplays.insert(display);
    }
    XSetIOErrorExitHandler(display, noteIoError, ioErrorFlag);
}

void release(Display* display)
{
    std::lock_guard lock(g_ioMutex);
    g_ourDisplays.erase(display);
}

} // namespace X11IoErrors
