#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

// A test's children end with the test process, however it ends (a crash, SIGKILL, the
// test command's time limit). Left running they would keep the test's output pipe open,
// so that the run waits for them and reports a bare timeout instead of the crash, and
// hold the display, the ports or the selections the next tests need.
namespace ChildProcesses {

// Call before start(): the child asks the kernel for SIGKILL once the thread that started
// it ends (for a process started on the main thread, the test process itself).
inline void endWithThisProcess(QProcess& process)
{
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have ended between the fork and the request.
        if (::getppid() != parent)
            ::_exit(127);
    });
}

} // namespace ChildProcesses
