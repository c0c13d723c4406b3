#pragma once

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

// Time on the thread that made the clock, less the time the thread stood ready to run but
// waited for a CPU. A wait the code chose (a deadline, a reply) counts in full; what a
// loaded machine's run queue adds does not. Read it on the thread that started it.
// Without the kernel's scheduler statistics it is the plain elapsed time.
class OwnTimeClock {
public:
    OwnTimeClock() { start(); }

    void start()
    {
        m_wall.start();
        m_queuedAtStart = queuedNanoseconds();
    }
    qint64 elapsedMs() const { return (m_wall.nsecsElapsed() - queuedSinceStartNs()) / 1000000; }
    // Time the thread waited for a CPU since start().
    qint64 queuedMs() const { return queuedSinceStartNs() / 1000000; }
    qint64 wallMs() const { return m_wall.elapsed(); }

    // The calling thread's run-queue wait so far, from /proc/thread-self/schedstat
    // ("<on cpu ns> <waiting for a cpu ns> <slices>"); 0 where it cannot be read.
    static qint64 queuedNanoseconds()
    {
        const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return 0;
        char buffer[128];
        const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
        ::close(fd);
        if (n <= 0)
            return 0;
        buffer[n] = '\0';
        unsigned long long onCpu = 0, waiting = 0;
        if (std::sscanf(buffer, "%llu %llu", &onCpu, &waiting) != 2)
            return 0;
        return qint64(waiting);
    }

private:
    qint64 queuedSinceStartNs() const { return queuedNanoseconds() - m_queuedAtStart; }

    QElapsedTimer m_wall;
    qint64 m_queuedAtStart = 0;
};
