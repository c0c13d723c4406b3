/*
 * Counts the live holds and queues redraws while the count is above zero. The last hold to end
 * empties the queue and posts the work in the order it was asked for.
 */
#include "ui/ViewRefreshGate.h"

#include "platform/PostToOwner.h"

#include <QMetaObject>
#include <QObject>

#include <utility>

ViewRefreshGate::Hold::Hold(Hold&& other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)) {}

ViewRefreshGate::Hold& ViewRefreshGate::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        // Ends the hold this object already had; overwriting it would leave the count raised for
        // good.
        end();
        m_gate = std::exchange(other.m_gate, nullptr);
    }
    return *this;
}

ViewRefreshGate::Hold::~Hold()
{
    end();
}

void ViewRefreshGate::Hold::end()
{
    // Clears the pointer before releasing, so end() followed by the destructor lowers the count
    // once.
    if (ViewRefreshGate* gate = std::exchange(m_gate, nullptr))
        gate->release();
}

ViewRefreshGate::Hold ViewRefreshGate::hold()
{
    ++m_holds;
    return Hold(this);
}

void ViewRefreshGate::afterHolds(QObject* context, std::function<void()> work)
{
    if (!isHeld()) {
        postToOwner(context, std::move(work));
        return;
    }
    m_waiting.push_back({context, std::move(work)});
}

void ViewRefreshGate::release()
{
    if (--m_holds > 0)
        return;
    // Posted rather than run: the hold usually ends inside the urgent work itself, which
    // is to finish first.
    std::vector<Waiting> waiting = std::exchange(m_waiting, {});
    for (Waiting& w : waiting) {
        if (w.context)
            postToOwner(w.context.data(), std::move(w.work));
    }
}
