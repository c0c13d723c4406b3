#pragma once

#include "cloud/URLLoadingError.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>

#include <functional>
#include <variant>

class CancellationToken;
class QNetworkAccessManager;
class QObject;

// One HTTP exchange on a QNetworkAccessManager with the client's time limits:
//  - inactivity: the request fails when no byte moves for that long (QNetworkRequest's
//    transfer timeout, which is inactivity only);
//  - whole exchange: a timer of its own aborts the request after that long in total.
// Every request is sent with the same-origin redirect policy, so whatever it carries
// (a bearer token, a password, a key) never follows a redirect to another origin; a
// refused redirect is a URLLoadingError.
//
// The outcome is decided by the HTTP status first (Qt also flags 4xx/5xx as reply
// errors, but those are answers): an answer with a status is an Answer whatever its
// status; network-level failures, time-outs, cancellations and a body larger than
// Limits::maxBodyBytes (declared or received) are URLLoadingErrors.
// Main thread only; `done` runs on the main thread, later, never inside send().
class HttpExchange {
public:
    struct Answer {
        int status = 0; // 0: the reply was not an HTTP answer
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;

        bool isHTTP() const { return status > 0; }
    };
    using Outcome = std::variant<Answer, URLLoadingError>;

    // No honest answer of the services this client talks to (JSON records, transcripts)
    // comes near this; a larger body is refused before it is held in memory.
    static constexpr qint64 defaultMaxBodyBytes = 4 * 1024 * 1024;

    struct Limits {
        int inactivityMs = 60000;
        int totalMs = 120000;
        qint64 maxBodyBytes = defaultMaxBodyBytes;
    };

    // `context` guards the completion: when it is destroyed first, the request is aborted
    // and `done` is not called. A cancelled `cancellation` aborts the request with
    // URLLoadingError::cancelled.
    static void send(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& method,
                     const QByteArray& body, Limits limits, CancellationToken* cancellation, QObject* context,
                     std::function<void(Outcome)> done);
};
