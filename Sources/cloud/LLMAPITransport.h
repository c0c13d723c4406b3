#pragma once

#include "cloud/HttpExchange.h"

#include <QByteArray>
#include <QNetworkRequest>

#include <chrono>
#include <memory>
#include <optional>

class CancellationToken;

// The one way requests to the model provider leave the process: nothing is cached or
// kept (no cache, no cookies, no stored credentials), a request fails after 20 s
// without a byte moving and after 30 s in total, and redirects are followed only
// within the same origin, so the provider key never reaches another host.
//
// The shared instance runs its HTTP client on a thread of its own, made once on first
// use and stopped when the application object goes away. Requests bring their own
// address and key; the transport keeps neither.
class LLMAPITransport {
public:
    struct Limits {
        int inactivityMs = 20000;
        int totalMs = 30000;
    };

    using Clock = std::chrono::steady_clock;

    // Made on first use, exactly once even when several threads ask together.
    static LLMAPITransport& shared();
    ~LLMAPITransport();
    LLMAPITransport(const LLMAPITransport&) = delete;
    LLMAPITransport& operator=(const LLMAPITransport&) = delete;

    // Sends the request and waits for its end. Blocking: call it from a worker thread
    // (any thread but the transport's own; never the main thread, which must not wait).
    // Several threads may call it at once. The outcome is the HTTP answer whatever its
    // status, or the client's failure (no connection, time-out, a refused redirect).
    // A cancelled `cancellation` (which must outlive the call) aborts the request and
    // gives URLLoadingError::cancelled. When `deadline` passes first the request is
    // aborted and the result is none.
    std::optional<HttpExchange::Outcome> data(const QNetworkRequest& request, const QByteArray& method,
                                              const QByteArray& body, const CancellationToken* cancellation = nullptr,
                                              std::optional<Clock::time_point> deadline = std::nullopt);

    const Limits& limits() const { return m_limits; }

private:
    explicit LLMAPITransport(Limits limits);
    // Ends the transport's thread once: what is under way ends cancelled, and so does any
    // call made later (also one that had passed its first look when the stop came).
    void stop();
    friend class LLMAPITransportTestAccess;

    struct Worker;
    Limits m_limits;
    std::unique_ptr<Worker> m_worker;
};
