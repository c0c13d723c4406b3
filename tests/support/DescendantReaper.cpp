#include "support/DescendantReaper.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace DescendantReaper {

namespace {

bool carriesMark(pid_t pid, const std::string& entry)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/environ", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::string environment;
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        environment.append(buffer, size_t(n));
    ::close(fd);
    // Entries are NUL-separated; the mark must be a whole entry.
    size_t at = 0;
    while (at < environment.size()) {
        const size_t end = environment.find('\0', at);
        const size_t length = (end == std::string::npos ? environment.size() : end) - at;
        if (environment.compare(at, length, entry) == 0)
            return true;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return false;
}

// Kills every other process with the mark; the number killed.
int killMarked(const std::string& entry)
{
    int killed = 0;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    while (const dirent* d = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(d->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == ::getpid())
            continue;
        if (carriesMark(pid_t(pid), entry) && ::kill(pid_t(pid), SIGKILL) == 0) {
            ++killed;
            std::fprintf(stderr, "test process ended: killed its process %ld, left running\n", pid);
        }
    }
    ::closedir(proc);
    return killed;
}

[[noreturn]] void watch(int readEnd, const std::string& entry)
{
    // Lives until the test process has gone, whatever the terminal or the runner sends.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        std::signal(signal, SIG_IGN);
    ::prctl(PR_SET_NAME, "zk-test-reaper");
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != readEnd)
            ::close(fd);
    }
    ::close(STDIN_FILENO);
    char byte;
    for (;;) {
        const ssize_t n = ::read(readEnd, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    // Children may start more while they are killed: go on until a pass finds none.
    for (int pass = 0; pass < 10 && killMarked(entry) > 0; ++pass)
        ::usleep(20000);
    std::fflush(stderr);
    ::_exit(0);
}

} // namespace

void start()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::string mark =
        std::to_string(::getpid()) + '-' + std::to_string(now.tv_sec) + '.' + std::to_string(now.tv_nsec);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("DescendantReaper: pipe");
        return;
    }
    const pid_t watcher = ::fork();
    if (watcher < 0) {
        std::perror("DescendantReaper: fork");
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (watcher == 0) {
        ::close(fds[1]);
        watch(fds[0], std::string(markVariable) + '=' + mark);
    }
    ::close(fds[0]);
    // The write end stays open as long as this process lives; nothing execed inherits it.
    ::setenv(markVariable, mark.c_str(), 1);
}

} // namespace DescendantReaper
