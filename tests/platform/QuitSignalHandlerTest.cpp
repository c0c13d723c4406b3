#include "platform/xdg/QuitSignalHandler.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs in a child process, since the handlers are the process's: the first signal must
// reach quitRequested through the event loop, the second must end the process at once.
// Exit codes: 128 + signal when it went as meant; 2 when no quit came; 0 when the second
// signal did not end it.
[[noreturn]] void signalTwice(int signo)
{
    QuitSignalHandler handler;
    QEventLoop loop;
    QObject::connect(&handler, &QuitSignalHandler::quitRequested, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, [] { ::_exit(2); });
    handler.watch();
    // Sent before the loop runs: it waits in the pipe and is seen once the loop starts.
    ::raise(signo);
    loop.exec();
    ::raise(signo);
    ::_exit(0);
}

TEST(QuitSignalHandler, TheFirstSignalAsksToQuitAndTheSecondEndsTheProcess)
{
    for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signo);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            signalTwice(signo);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 128 + signo);
    }
}

} // namespace
