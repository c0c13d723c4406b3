#pragma once

#include <QString>

// A request that did not produce an HTTP answer: no connection, a time-out, a
// cancellation, a refused redirect. Callers show errorDescription().
class URLLoadingError {
public:
    enum class Code {
        cancelled,
        timedOut,
        cannotFindHost,
        cannotConnectToHost,
        networkConnectionLost,
        secureConnectionFailed,
        redirectRefused,
        tooManyRedirects,
        badServerResponse,
        unknown,
        // The answer's body was over the client's limit; it was not read.
        responseTooLarge,
    };

    URLLoadingError(Code code, QString detail = {}) : m_code(code), m_detail(std::move(detail)) {}
    // Classifies a QNetworkReply::NetworkError value (passed as int to keep QtNetwork out of this header).
    static URLLoadingError fromNetworkError(int networkError, const QString& qtMessage);
    static URLLoadingError responseTooLarge(qint64 limitBytes);

    Code code() const { return m_code; }
    // The underlying library's own text, for logs; may be empty.
    const QString& detail() const { return m_detail; }
    QString errorDescription() const;
    // The service could not be reached (no network yet, no route, a name that does not
    // resolve, a time-out): a later try may get through. Not a cancellation, a refused
    // redirect or an answer the client refused.
    bool isOutOfReach() const;

    bool operator==(const URLLoadingError& other) const { return m_code == other.m_code; }

private:
    Code m_code;
    QString m_detail;
    qint64 m_limitBytes = 0;
};
