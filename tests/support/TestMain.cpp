#include "support/DescendantReaper.h"

#include <QApplication>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace {

#if !defined(__SANITIZE_ADDRESS__) // the sanitiser's own report says more
// A test process that aborts or crashes says where before it goes: ctest shows only what
// the process printed, and a rare abort on a loaded machine is otherwise a bare
// "Subprocess aborted". Only async-signal-safe calls here.
void printBacktraceAndDie(int signal)
{
    static const char header[] = "\n*** test process got a fatal signal; backtrace:\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, header, sizeof header - 1);
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, STDERR_FILENO);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installCrashBacktrace()
{
    // Loads the unwinder now: the first backtrace() call may allocate, which a handler
    // running on a corrupt heap must not.
    void* warmUp[1];
    ::backtrace(warmUp, 1);
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, printBacktraceAndDie);
}
#else
void installCrashBacktrace() {}
#endif

// The test display resets when its last client leaves and drops connections that arrive
// meanwhile; Qt aborts on the first refusal. A test process that asks for the real display
// waits until it answers, for a few seconds at most, so the reset is not a failed test.
// The connection that found it answering stays open until Qt has its own: closed before,
// it could be the last client, and the reset it starts would refuse Qt's.
xcb_connection_t* waitForTheDisplay()
{
    if (!qgetenv("QT_QPA_PLATFORM").startsWith("xcb"))
        return nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) == 0)
            return connection;
        xcb_disconnect(connection);
        ::usleep(40 * 1000);
    }
    return nullptr;
}

} // namespace

// One QApplication for every test executable. Widget tests run offscreen unless a test
// executable asks for a real display (the X11 tests set QT_QPA_PLATFORM=xcb themselves).
int main(int argc, char** argv)
{
    DescendantReaper::start();
    installCrashBacktrace();
    // As in the app's own main: the code under test writes to sockets whose far end may be
    // gone (an X connection the server killed), and that must fail the write, not end the
    // whole test process with a bare SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    xcb_connection_t* answering = waitForTheDisplay();
    int status = 0;
    {
        QApplication app(argc, argv);
        if (answering)
            xcb_disconnect(answering);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    // Qt Multimedia's sound-server connection is a library global whose destructor tears
    // the connection down while its event thread still runs, which now and then aborts
    // inside libpulse after every test has passed. Nothing of ours is left to destroy.
    std::fflush(nullptr);
    std::_Exit(status);
}
