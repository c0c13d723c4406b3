#include "cloud/URLLoadingError.h"

#include <QNetworkReply>

URLLoadingError URLLoadingError::fromNetworkError(int networkError, const QString& qtMessage)
{
    switch (static_cast<QNetworkReply::NetworkError>(networkError)) {
    case QNetworkReply::OperationCanceledError:
        return {Code::cancelled, qtMessage};
    case QNetworkReply::TimeoutError:
        return {Code::timedOut, qtMessage};
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return {Code::cannotFindHost, qtMessage};
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
        return {Code::cannotConnectToHost, qtMessage};
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionClosedError:
        return {Code::networkConnectionLost, qtMessage};
    case QNetworkReply::SslHandshakeFailedError:
        return {Code::secureConnectionFailed, qtMessage};
    case QNetworkReply::InsecureRedirectError:
        return {Code::redirectRefused, qtMessage};
    case QNetworkReply::TooManyRedirectsError:
        return {Code::tooManyRedirects, qtMessage};
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolUnknownError:
        return {Code::badServerResponse, qtMessage};
    default:
        return {Code::unknown, qtMessage};
    }
}

URLLoadingError URLLoadingError::responseTooLarge(qint64 limitBytes)
{
    URLLoadingError error(Code::responseTooLarge,
                          QStringLiteral("reply body over ") + QString::number(limitBytes) + QStringLiteral(" bytes"));
    error.m_limitBytes = limitBytes;
    return error;
}

QString URLLoadingError::errorDescription() const
{
    switch (m_code) {
    case Code::cancelled:
        return QStringLiteral("cancelled");
    case Code::timedOut:
        return QStringLiteral("The request timed out.");
    case Code::cannotFindHost:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case Code::cannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case Code::networkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case Code::secureConnectionFailed:
        return QStringLiteral("A secure connection to the server could not be made.");
    case Code::redirectRefused:
        return QStringLiteral("The server redirected the request to another address; it was not followed.");
    case Code::tooManyRedirects:
        return QStringLiteral("Too many HTTP redirects.");
    case Code::badServerResponse:
        return QStringLiteral("The server's answer could not be understood.");
    case Code::responseTooLarge: {
        const qint64 mib = 1024 * 1024;
        const QString limit = m_limitBytes >= mib ? QString::number(m_limitBytes / mib) + QStringLiteral(" МБ")
                                                  : QString::number(m_limitBytes) + QStringLiteral(" байт");
        return QStringLiteral("Ответ сервера слишком большой (больше ") + limit + QStringLiteral("), он не принят.");
    }
    case Code::unknown:
        break;
    }
    return m_detail.isEmpty() ? QStringLiteral("An unknown network error occurred.") : m_detail;
}
