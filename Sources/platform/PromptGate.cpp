/*
 * Counts the active holds under a mutex and keeps the prompts requested meanwhile until the count
 * is back at zero. Closing raises the count and hands out a token whose deleter lowers it again;
 * the last release posts the waiting prompts to their contexts in the order they came.
 */
#include "platform/PromptGate.h"

#include "platform/PostToOwner.h"

#include <QMutex>

#include <utility>
#include <vector>

struct PromptGate::State {
    QMutex mutex;
    int holds = 0;
    struct Waiting {
        QPointer<QObject> context;
        std::function<void()> show;
    };
    std::vector<Waiting> waiting;

    void release()
    {
        std::vector<Waiting> due;
        {
            QMutexLocker lock(&mutex);
            if (--holds > 0)
                return;
            // Taken out under the lock but posted after it, so the mutex is not held while events
            // are queued.
            due.swap(waiting);
        }
        for (Waiting& w : due)
            postToOwner(w.context, std::move(w.show));
    }
};

PromptGate::PromptGate() : m_state(std::make_shared<State>()) {}

PromptGate::~PromptGate() = default;

PromptGate::Hold PromptGate::close()
{
    {
        QMutexLocker lock(&m_state->mutex);
        ++m_state->holds;
    }
    // The token keeps the state alive, so a hold may end after the gate is gone.
    std::shared_ptr<State> state = m_state;
    return Hold(std::shared_ptr<void>(state.get(), [state](void*) { state->release(); }));
}

bool PromptGate::isOpen() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->holds == 0;
}

void PromptGate::whenOpen(QObject* context, std::function<void()> show)
{
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_state->holds > 0) {
            m_state->waiting.push_back({QPointer<QObject>(context), std::move(show)});
            return;
        }
    }
    postToOwner(context, std::move(show));
}
