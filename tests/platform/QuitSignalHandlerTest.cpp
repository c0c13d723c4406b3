#include "platform/xdg/QuitSignalHandler.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs in a child process, since the handlers are the process's: the first signal must
// reach quitRequested through the event loop; the ones after it arrive while that quit is
// under way. Exit codes: 128 + signal when one of them ended the process; 2 when no quit
// came; 3 when a later signal asked to quit a second time; 0 when the process lived on.
[[noreturn]] void signalInTurn(const std::vector<int>& sequence)
{
    QuitSignalHandler handler;
    int quits = 0;
    QEventLoop loop;
    QObject::connect(&handler, &QuitSignalHandler::quitRequested, &loop, [&] {
        ++quits;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, [] { ::_exit(2); });
    handler.watch();
    // Sent before the loop runs: it waits in the pipe and is seen once the loop starts.
    ::raise(sequence.front());
    loop.exec();
    for (std::size_t i = 1; i < sequence.size(); ++i)
        ::raise(sequence[i]);
    // Whatever the later signals wrote to the pipe would be read here.
    QEventLoop rest;
    QTimer::singleShot(200, &rest, &QEventLoop::quit);
    rest.exec();
    ::_exit(quits == 1 ? 0 : 3);
}

TEST(QuitSignalHandler, OnlyARepeatedInterruptEndsAQuitUnderWay)
{
    struct Case {
        const char* name;
        std::vector<int> sequence;
        int exitCode;
    };
    const Case cases[] = {
        {"a stop request alone", {SIGTERM}, 0},
        {"a closed terminal alone", {SIGHUP}, 0},
        {"Ctrl+C alone", {SIGINT}, 0},
        {"systemd ending the session", {SIGTERM, SIGHUP}, 0},
        {"the pair the other way round", {SIGHUP, SIGTERM}, 0},
        {"a stop request repeated", {SIGTERM, SIGTERM, SIGHUP, SIGHUP}, 0},
        {"Ctrl+C twice", {SIGINT, SIGINT}, 128 + SIGINT},
        {"one Ctrl+C during a stop request", {SIGTERM, SIGINT}, 0},
        {"two Ctrl+C during a stop request", {SIGTERM, SIGINT, SIGHUP, SIGINT}, 128 + SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            signalInTurn(c.sequence);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    }
}

} // namespace
