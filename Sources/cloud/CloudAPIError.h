#pragma once

#include <QString>

// Failures made by the cloud client itself. Network-level failures and undecodable
// answers are not wrapped in it: they travel as URLLoadingError and DecodingError.
class CloudAPIError {
public:
    enum class Kind { http, transport, needsVerification, notAuthenticated, sessionNotStored };

    static CloudAPIError http(int status, QString message);
    static CloudAPIError transport(QString message);
    static CloudAPIError needsVerification(QString email);
    static CloudAPIError notAuthenticated();
    // The service signed the user in, but the secret store refused the session's tokens
    // (`reason`: the store's own words).
    static CloudAPIError sessionNotStored(QString reason);

    Kind kind() const { return m_kind; }
    // http only: the answer's status code.
    int status() const { return m_status; }
    // http and transport: the message; sessionNotStored: the store's reason.
    const QString& message() const { return m_message; }
    // needsVerification only: the address whose verification is pending.
    const QString& email() const { return m_email; }

    bool isHTTP(int status) const { return m_kind == Kind::http && m_status == status; }

    // What the interface shows.
    QString errorDescription() const;

    bool operator==(const CloudAPIError&) const = default;

private:
    CloudAPIError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    int m_status = 0;
    QString m_message;
    QString m_email;
};
