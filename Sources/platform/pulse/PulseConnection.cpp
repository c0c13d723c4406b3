/*
 * Keeps one connection to the sound server and lets ordinary threads wait on its asynchronous
 * answers with a time limit. run() first calls ensureConnected(), which makes or renews the
 * context, then starts an operation and sleeps until the callback finishes the Request or time
 * runs out. Two locks work together: libpulse's loop lock guards the context, and m_stateMutex
 * guards a counter of state changes. Where both are needed the loop's lock is taken first.
 */
#include "platform/pulse/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <chrono>

void PulseConnection::Request::finish()
{
    std::lock_guard lock(m_mutex);
    m_done = true;
    // Signalled with the mutex held, so the waiter cannot return from waitFor() while the
    // condition is still in use. m_done is not reset: a Request serves one operation.
    m_finished.notify_all();
}

bool PulseConnection::Request::isFinished()
{
    std::lock_guard lock(m_mutex);
    return m_done;
}

bool PulseConnection::Request::waitFor(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_done; });
}

PulseConnection::PulseConnection(QByteArray clientName) : m_clientName(std::move(clientName))
{
    m_loop = pa_threaded_mainloop_new();
    if (m_loop && pa_threaded_mainloop_start(m_loop) < 0) {
        pa_threaded_mainloop_free(m_loop);
        // Without a loop the object still exists, but ensureConnected() and run() return false at
        // once.
        m_loop = nullptr;
    }
}

PulseConnection::~PulseConnection()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    dropContextLocked();
    pa_threaded_mainloop_unlock(m_loop);
    // Must come after the unlock: stopping joins the loop's thread, which may be waiting for the
    // lock.
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

// Takes no lock, so it belongs before the first connection attempt; the same goes for
// setOnDisconnected().
void PulseConnection::setOnConnected(std::function<void(pa_context*)> callback)
{
    m_onConnected = std::move(callback);
}

void PulseConnection::setOnDisconnected(std::function<void()> callback)
{
    m_onDisconnected = std::move(callback);
}

void PulseConnection::contextStateChanged(pa_context* context, void* self)
{
    auto* connection = static_cast<PulseConnection*>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        connection->m_wasReady = true;
    } else if (!PA_CONTEXT_IS_GOOD(state) && connection->m_wasReady) {
        connection->m_wasReady = false;
        if (connection->m_onDisconnected)
            connection->m_onDisconnected();
    }
    std::lock_guard lock(connection->m_stateMutex);
    ++connection->m_stateChanges;
    connection->m_stateChanged.notify_all();
}

void PulseConnection::dropContextLocked()
{
    if (!m_context)
        return;
    // The callbacks go first, so that a disconnect of our own making does not reach
    // m_onDisconnected.
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
    m_wasReady = false;
}

bool PulseConnection::ensureConnected(int timeoutMs)
{
    if (!m_loop)
        return false;
    std::lock_guard connecting(m_connectMutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);

    pa_threaded_mainloop_lock(m_loop);
    // A context that failed or ended cannot be connected again; it has to be replaced by a new
    // one.
    if (m_context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
        dropContextLocked();
    // An existing connection is reused without calling m_onConnected, which would otherwise
    // subscribe again on each call.
    if (m_context && pa_context_get_state(m_context) == PA_CONTEXT_READY) {
        pa_threaded_mainloop_unlock(m_loop);
        return true;
    }
    if (!m_context) {
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), m_clientName.constData());
        if (!m_context) {
            pa_threaded_mainloop_unlock(m_loop);
            return false;
        }
        pa_context_set_state_callback(m_context, &PulseConnection::contextStateChanged, this);
        // Never start a server of our own: the session's server is the one that counts.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            dropContextLocked();
            pa_threaded_mainloop_unlock(m_loop);
            return false;
        }
    }

    bool ready = false;
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY) {
            ready = true;
            break;
        }
        if (!PA_CONTEXT_IS_GOOD(state))
            break;
        // The loop's own wait has no timeout: wait on our condition, which the state
        // callback signals, with the loop unlocked so that the callback can run.
        std::unique_lock stateLock(m_stateMutex);
        // The count is read while the loop is still locked, so no change can slip in between the
        // state check and the wait. If it reads 3 and the callback makes it 4 before the wait
        // begins, the wait returns at once.
        const quint64 seen = m_stateChanges;
        pa_threaded_mainloop_unlock(m_loop);
        const bool changed = m_stateChanged.wait_until(stateLock, deadline, [&] { return m_stateChanges != seen; });
        // Released before the loop is locked again: the state callback holds the loop's lock while
        // it asks for this mutex, and the opposite order here could deadlock.
        stateLock.unlock();
        pa_threaded_mainloop_lock(m_loop);
        // The context may have become ready just as time ran out; the next turn then accepts it.
        if (!changed && pa_context_get_state(m_context) != PA_CONTEXT_READY)
            break;
    }
    if (ready) {
        if (m_onConnected)
            m_onConnected(m_context);
    } else {
        dropContextLocked();
    }
    pa_threaded_mainloop_unlock(m_loop);
    return ready;
}

bool PulseConnection::run(int timeoutMs, Request& request, const std::function<pa_operation*(pa_context*)>& begin)
{
    if (!ensureConnected(timeoutMs))
        return false;
    pa_threaded_mainloop_lock(m_loop);
    // The loop was unlocked since ensureConnected(), and another thread's call may have dropped
    // the context meanwhile.
    pa_operation* operation = m_context ? begin(m_context) : nullptr;
    pa_threaded_mainloop_unlock(m_loop);
    if (!operation)
        return false;
    request.waitFor(timeoutMs);
    pa_threaded_mainloop_lock(m_loop);
    // Checked again with the loop locked: the answer may have come just after the wait.
    const bool finished = request.isFinished();
    // Callbacks run with the loop locked, so after this cancel none can touch the Request, and the
    // caller may destroy it once run() returns.
    if (!finished)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    pa_threaded_mainloop_unlock(m_loop);
    return finished;
}
