#pragma once

#include <QString>

// The failures of a clean-up or edit-mode request that are not the transport's own.
class PostProcessingError {
public:
    enum class Kind {
        requestFailed,   // an HTTP status other than 200, with the reply body
        invalidResponse, // a reply without the expected content
        invalidInput,    // nothing to send, or nowhere it may be sent
        requestTimedOut, // no result within the time limit, both attempts together
        emptyOutput,     // content blank after trimming
    };

    static PostProcessingError requestFailed(int status, QString body);
    static PostProcessingError invalidResponse(QString detail);
    static PostProcessingError invalidInput(QString detail);
    static PostProcessingError requestTimedOut(double seconds);
    static PostProcessingError emptyOutput();

    Kind kind() const { return m_kind; }
    // requestFailed only; 0 otherwise.
    int status() const { return m_status; }
    // The reply body of requestFailed, the detail of invalidResponse and invalidInput.
    const QString& detail() const { return m_detail; }
    // requestTimedOut only.
    double seconds() const { return m_seconds; }
    // "Post-processing failed with status 500: <body>", "Post-processing timed out after 20s", ...
    QString errorDescription() const;

    bool operator==(const PostProcessingError&) const = default;

private:
    PostProcessingError(Kind kind, int status, QString detail, double seconds)
        : m_kind(kind), m_status(status), m_detail(std::move(detail)), m_seconds(seconds)
    {
    }

    Kind m_kind;
    int m_status;
    QString m_detail;
    double m_seconds;
};
