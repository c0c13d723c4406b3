/*
 * Sends one request and reduces however it ends to a single outcome. The size limit, the overall
 * timer and the cancellation token each set a flag in a shared state and abort the reply; the
 * finished handler then reads the flags to tell these endings apart. Destroying the context takes
 * another path, which silences the reply before aborting it.
 */
#include "cloud/HttpExchange.h"

#include "cloud/CancellationToken.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>

namespace {

// Network-layer failures (Qt's codes 1-199 are the connection and proxy layer): the
// request did not complete, whatever status may have arrived before.
bool isLoadingFailure(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    return code >= 1 && code < 200;
}

} // namespace

void HttpExchange::send(QNetworkAccessManager& network, QNetworkRequest request, const QByteArray& method,
                        const QByteArray& body, Limits limits, CancellationToken* cancellation, QObject* context,
                        std::function<void(Outcome)> done)
{
    QPointer<QObject> guard(context);
    // Nothing is sent for a token that is already cancelled. The completion still goes through the
    // event loop, so the caller never sees it run inside send().
    if (cancellation && cancellation->isCancelled()) {
        QTimer::singleShot(0, context,
                           [done = std::move(done)] { done(URLLoadingError(URLLoadingError::Code::cancelled)); });
        return;
    }

    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setTransferTimeout(limits.inactivityMs);

    QNetworkReply* reply =
        method == "GET" && body.isEmpty() ? network.get(request) : network.sendCustomRequest(request, method, body);

    // Held by shared pointer because the handlers that use it run after send() has returned.
    struct State {
        bool cancelledByOwner = false;
        bool timedOut = false;
        bool tooLarge = false;
    };
    auto state = std::make_shared<State>();

    // Refused as soon as the size is known: from the declared length, else while it arrives.
    const qint64 maxBody = limits.maxBodyBytes;
    auto refuseWhenTooLarge = [reply, state, maxBody](qint64 size) {
        if (size <= maxBody || state->tooLarge)
            return;
        // The flag is set before abort(), which can run the finished handler before it returns;
        // the handler would otherwise miss the cause. A body of exactly maxBody bytes passes.
        state->tooLarge = true;
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseWhenTooLarge] {
        bool known = false;
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known)
            refuseWhenTooLarge(declared);
    });
    // Nothing reads from the reply until it finishes, so bytesAvailable() is the total received so
    // far.
    QObject::connect(reply, &QNetworkReply::readyRead, reply,
                     [reply, refuseWhenTooLarge] { refuseWhenTooLarge(reply->bytesAvailable()); });

    // A child of the reply, so it is deleted with it and cannot fire afterwards.
    auto* overall = new QTimer(reply);
    overall->setSingleShot(true);
    QObject::connect(overall, &QTimer::timeout, reply, [reply, state] {
        state->timedOut = true;
        reply->abort();
    });
    overall->start(limits.totalMs);

    if (cancellation) {
        QObject::connect(cancellation, &CancellationToken::cancelled, reply, [reply, state] {
            state->cancelledByOwner = true;
            reply->abort();
        });
    }
    if (context) {
        // The owner is going away: stop the request and drop its completion.
        QObject::connect(context, &QObject::destroyed, reply, [reply] {
            // Disconnecting comes first, so that abort() does not reach the finished handler. That
            // handler would have scheduled the deletion, so it is done here instead.
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
        });
    }

    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, guard, maxBody, done = std::move(done)] {
        reply->deleteLater();
        if (!guard)
            return;
        const QNetworkReply::NetworkError error = reply->error();
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);

        // The flags are tested before the reply's error, since each abort() surfaces as the same
        // OperationCanceledError. The byte count is checked again for data that arrived with the
        // end of the reply.
        if (state->tooLarge || reply->bytesAvailable() > maxBody) {
            done(URLLoadingError::responseTooLarge(maxBody));
            return;
        }
        if (state->cancelledByOwner) {
            done(URLLoadingError(URLLoadingError::Code::cancelled));
            return;
        }
        if (state->timedOut) {
            done(URLLoadingError(URLLoadingError::Code::timedOut));
            return;
        }
        if (error == QNetworkReply::OperationCanceledError) {
            // Nobody here aborted it: the transfer timeout did.
            done(URLLoadingError(URLLoadingError::Code::timedOut, reply->errorString()));
            return;
        }
        // Tested before the status: a 200 whose connection closes halfway has error code 2 and
        // must not pass as a complete answer.
        if (isLoadingFailure(error)) {
            done(URLLoadingError::fromNetworkError(error, reply->errorString()));
            return;
        }
        // A 404 carries Qt's error code 203, outside the loading range, so it arrives here and is
        // delivered with its status and body.
        if (statusAttribute.isValid() && statusAttribute.toInt() > 0) {
            Answer answer;
            answer.status = statusAttribute.toInt();
            answer.body = reply->readAll();
            for (const auto& pair : reply->rawHeaderPairs())
                answer.headers.append({pair.first, pair.second});
            done(answer);
            return;
        }
        if (error != QNetworkReply::NoError) {
            done(URLLoadingError::fromNetworkError(error, reply->errorString()));
            return;
        }
        // The status stays 0, which makes isHTTP() false for the receiver.
        Answer notHTTP;
        notHTTP.body = reply->readAll();
        done(notHTTP);
    });
}
