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
        const SchedStat now = schedStat();
        m_queuedAtStart = now.queued;
        m_onCpuAtStart = now.onCpu;
    }
    qint64 elapsedMs() const { return (m_wall.nsecsElapsed() - queuedSinceStartNs()) / 1000000; }
    // Time the thread waited for a CPU since start().
    qint64 queuedMs() const { return queuedSinceStartNs() / 1000000; }
    // Time the thread ran on a CPU since start(); the rest of elapsedMs() it slept.
    qint64 onCpuMs() const { return (schedStat().onCpu - m_onCpuAtStart) / 1000000; }
    qint64 wallMs() const { return m_wall.elapsed(); }

    // The calling thread's run-queue wait so far; 0 where it cannot be read.
    static qint64 queuedNanoseconds() { return schedStat().queued; }

private:
    struct SchedStat {
        qint64 onCpu = 0;
        qint64 queued = 0;
    };
    // The calling thread's /proc/thread-self/schedstat ("<on cpu ns> <waiting for a cpu ns>
    // <slices>"); zeros where it cannot be read.
    static SchedStat schedStat()
    {
        const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        char buffer[128];
        const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
        ::close(fd);
        if (n <= 0)
            return {};
        buffer[n] = '\0';
        unsigned long long onCpu = 0, waiting = 0;
        if (std::sscanf(buffer, "%llu %llu", &onCpu, &waiting) != 2)
            return {};
        return {qint64(onCpu), qint64(waiting)};
    }
    qint64 queuedSinceStartNs() const { return queuedNanoseconds() - m_queuedAtStart; }

    QElapsedTimer m_wall;
    qint64 m_queuedAtStart = 0;
    qint64 m_onCpuAtStart = 0;
};
