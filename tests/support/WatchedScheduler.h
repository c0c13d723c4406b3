#pragma once

#include "platform/Scheduler.h"
#include "support/OwnTimeClock.h"

#include <QList>

#include <algorithm>
#include <memory>

// Another scheduler (the real timers, say) with a record of the work handed to it: by the
// delay asked for, how much has been asked and how much has not run yet, and how long
// each piece held the main thread once it ran (its own time, see OwnTimeClock). Tests
// wait on it for scheduled work itself (a delivery's restore) instead of for a fixed time.
// Work whose context went away before it ran counts as no longer pending.
class WatchedScheduler final : public Scheduler {
public:
    explicit WatchedScheduler(Scheduler& inner) : m_inner(inner) {}

    void schedule(double delaySeconds, QObject* context, std::function<void()> work) override
    {
        m_inner.schedule(delaySeconds, context, watched(delaySeconds, false, std::move(work)));
    }
    void scheduleExactly(double delaySeconds, QObject* context, std::function<void()> work) override
    {
        m_inner.scheduleExactly(delaySeconds, context, watched(delaySeconds, true, std::move(work)));
    }

    struct Job {
        double delaySeconds = 0;
        bool exactly = false;
        bool ran = false;
        bool dropped = false; // cancelled with its context, never run
        qint64 heldMs = 0;    // how long running it took on the main thread, its own time
        bool pending() const { return !ran && !dropped; }
    };

    // Everything asked for so far, in the order asked.
    QList<Job> jobs() const
    {
        QList<Job> all;
        for (const auto& job : m_jobs)
            all.append(*job);
        return all;
    }
    int asked(double delaySeconds) const
    {
        return int(std::count_if(m_jobs.begin(), m_jobs.end(),
                                 [&](const auto& job) { return job->delaySeconds == delaySeconds; }));
    }
    int pending(double delaySeconds) const
    {
        return int(std::count_if(m_jobs.begin(), m_jobs.end(),
                                 [&](const auto& job) { return job->delaySeconds == delaySeconds && job->pending(); }));
    }

private:
    // Marks the job dropped when the work goes without having run.
    struct Release {
        explicit Release(std::shared_ptr<Job> watchedJob) : job(std::move(watchedJob)) {}
        Release(const Release&) = delete;
        Release& operator=(const Release&) = delete;
        std::shared_ptr<Job> job;
        ~Release()
        {
            if (!job->ran)
                job->dropped = true;
        }
    };

    std::function<void()> watched(double delaySeconds, bool exactly, std::function<void()> work)
    {
        auto job = std::make_shared<Job>();
        job->delaySeconds = delaySeconds;
        job->exactly = exactly;
        m_jobs.append(job);
        auto release = std::make_shared<Release>(job);
        return [job, release, work = std::move(work)] {
            OwnTimeClock clock;
            work();
            job->heldMs = clock.elapsedMs();
            job->ran = true;
        };
    }

    Scheduler& m_inner;
    QList<std::shared_ptr<Job>> m_jobs;
};
