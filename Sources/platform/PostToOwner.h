#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <utility>

// Handing work back to the object it belongs to. What is handed back always runs later,
// through the event loop of the owner's thread, never inside the call that hands it over;
// an owner that is gone by then (or already was) drops it unrun, so the work may use the
// owner without looking whether it still exists.

// Posts `work` to the thread `owner` lives on, queued behind what is posted there already,
// also when called on that thread. Any thread may call it, as long as `owner` cannot be
// destroyed during the call: its own thread, or a thread the owner outlives. A null owner
// drops the work. Qt removes the events of an object that is destroyed, which is what
// drops work posted before the owner went.
template <typename Work> void postToOwner(QObject* owner, Work&& work)
{
    if (owner)
        QMetaObject::invokeMethod(owner, std::forward<Work>(work), Qt::QueuedConnection);
}

// The same for an owner that may be gone already. The pointer is read once, here: on
// another thread that read is only as safe as the owner's lifetime allows, which is why
// runThenPostToOwner() never reads it on its worker.
template <typename Owner, typename Work> void postToOwner(const QPointer<Owner>& owner, Work&& work)
{
    postToOwner(static_cast<QObject*>(owner.data()), std::forward<Work>(work));
}

// Runs `work` on a thread of `pool`, then hands its result to `done(result)` on the main
// thread while `owner` still exists; once it is gone, `work` still runs and the result is
// dropped. Called on the main thread, with `owner` living there. The worker never touches
// `owner`, which the main thread may destroy at any moment: the result is posted to the
// application object, which outlives every worker, and the guard is read on the main
// thread only. Without an application object the result is dropped. Both callables are
// copied into the pool's task, so they must be copyable.
template <typename Work, typename Done> void runThenPostToOwner(QThreadPool& pool, QObject* owner, Work work, Done done)
{
    const QPointer<QObject> guard(owner);
    pool.start([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto value = work();
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [guard, value = std::move(value), done = std::move(done)]() mutable {
                if (guard)
                    done(std::move(value));
            },
            Qt::QueuedConnection);
    });
}
