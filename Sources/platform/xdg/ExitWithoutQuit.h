#pragma once

#include <functional>

// Qt's X11 connection ends the process with exit() when the X server goes away (a session
// ended under the desktop, a crashed server): no quit runs, nothing on the stack is
// destroyed, and exit() goes on to destroy the static objects of Qt, Qt Multimedia and the
// sound library while our threads (a recording's among them) still use them.
//
// While one of these is alive, such an exit() first runs its clean-up, before any static
// object made before it was destroyed, and then ends the process with exit()'s status
// without destroying anything, as main() ends. Make it once the objects the clean-up uses
// and the libraries they rest on are up. Its destructor lets exit() run as usual again.
// One at a time; the clean-up runs on the thread that called exit().
class ExitWithoutQuit {
public:
    explicit ExitWithoutQuit(std::function<void()> cleanUp);
    ~ExitWithoutQuit();
    ExitWithoutQuit(const ExitWithoutQuit&) = delete;
    ExitWithoutQuit& operator=(const ExitWithoutQuit&) = delete;

    // Static objects made after the clean-up was set (the sound library's, at the first
    // recording) would be destroyed before it runs: from now on it runs before those too.
    static void comeBeforeStaticsMadeSoFar();

private:
    std::function<void()> m_cleanUp;
};
