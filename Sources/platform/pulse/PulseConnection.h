#pragma once

#include <QByteArray>

#include <condition_variable>
#include <functional>
#include <mutex>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

// One client connection to the sound server (PulseAudio, or PipeWire's PulseAudio
// service) on libpulse's threaded main loop. Every call waits for at most its timeout;
// libpulse's callbacks run on the loop's own thread with the loop locked. Calls may come
// from any thread except the loop's.
class PulseConnection {
public:
    // Signalled by an operation's callback when its answer is complete.
    class Request {
    public:
        void finish();
        bool isFinished();
        bool waitFor(int timeoutMs);

    private:
        std::mutex m_mutex;
        std::condition_variable m_finished;
        bool m_done = false;
    };

    explicit PulseConnection(QByteArray clientName);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Connects when not connected; true when the connection is ready. A server that
    // refuses or is absent answers at once; one that does not answer costs `timeoutMs`.
    bool ensureConnected(int timeoutMs);

    // Connects if needed, then starts one operation with `begin` (called with the loop
    // locked; its callback must call request.finish()) and waits for its answer. False
    // when there is no connection, the operation could not start or no answer came in
    // time (the operation is then cancelled, so its callback will not run any more).
    bool run(int timeoutMs, Request& request, const std::function<pa_operation*(pa_context*)>& begin);

    // Called on the connecting thread, loop locked, each time a connection has become
    // ready (to subscribe to events, for instance).
    void setOnConnected(std::function<void(pa_context*)> callback);
    // Called on the loop's thread, loop locked, when a ready connection fails or ends.
    void setOnDisconnected(std::function<void()> callback);

private:
    static void contextStateChanged(pa_context* context, void* self);
    void dropContextLocked();

    QByteArray m_clientName;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr; // guarded by the loop's lock
    bool m_wasReady = false;
    std::mutex m_connectMutex; // one connection attempt at a time
    std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    quint64 m_stateChanges = 0;
    std::function<void(pa_context*)> m_onConnected;
    std::function<void()> m_onDisconnected;
};
