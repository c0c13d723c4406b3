/*
 * Sorts transport failures into a small set of codes and answers two questions about them: what
 * text to show, and whether the service was out of reach. An error comes from fromNetworkError,
 * which classifies Qt's number, or from responseTooLarge, which also stores the limit that was
 * exceeded. errorDescription and isOutOfReach then work from that stored state alone. Both switch
 * over Code without a default, so a new code needs a case in each of them.
 */
#include "cloud/URLLoadingError.h"

#include <QNetworkReply>

URLLoadingError URLLoadingError::fromNetworkError(int networkError, const QString& qtMessage)
{
    // The int must hold a QNetworkReply::NetworkError value. NoError has no case of its own and
    // would come out as unknown, so call this only for a reply that failed.
    switch (static_cast<QNetworkReply::NetworkError>(networkError)) {
    case QNetworkReply::OperationCanceledError:
        return {Code::cancelled, qtMessage};
    case QNetworkReply::TimeoutError:
        return {Code::timedOut, qtMessage};
    case QNetworkReply::HostNotFoundError:
    // A proxy whose name does not resolve gives the same code as a server whose name does not, so
    // the user reads the same sentence for both.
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
    // Errors without a case, such as ContentNotFoundError, end here. Their Qt message matters more
    // than for the other codes, because errorDescription shows it to the user.
    default:
        return {Code::unknown, qtMessage};
    }
}

URLLoadingError URLLoadingError::responseTooLarge(qint64 limitBytes)
{
    URLLoadingError error(Code::responseTooLarge,
                          QStringLiteral("reply body over ") + QString::number(limitBytes) + QStringLiteral(" bytes"));
    // The constructor takes no limit, so it is set afterwards; left at 0, the description would
    // speak of a reply over 0 bytes.
    error.m_limitBytes = limitBytes;
    return error;
}

// Shown to the user as they are (a failed dictation's error in the tray), so in the
// interface's language, as the system's own texts for these failures are there.
QString URLLoadingError::errorDescription() const
{
    switch (m_code) {
    case Code::cancelled:
        return QStringLiteral("отменено");
    case Code::timedOut:
        return QStringLiteral("Превышено время ожидания запроса.");
    case Code::cannotFindHost:
        return QStringLiteral("Не удалось найти сервер с указанным именем.");
    case Code::cannotConnectToHost:
        return QStringLiteral("Не удалось подключиться к серверу.");
    case Code::networkConnectionLost:
        return QStringLiteral("Сетевое соединение было потеряно.");
    case Code::secureConnectionFailed:
        return QStringLiteral("Не удалось установить защищённое соединение с сервером.");
    case Code::redirectRefused:
        return QStringLiteral("Сервер перенаправил запрос на другой адрес; перенаправление не выполнено.");
    case Code::tooManyRedirects:
        return QStringLiteral("Слишком много перенаправлений HTTP.");
    case Code::badServerResponse:
        return QStringLiteral("Не удалось разобрать ответ сервера.");
    case Code::responseTooLarge: {
        const qint64 mib = 1024 * 1024;
        // Whole mebibytes by integer division, plain bytes below one: 10485760 reads as 10 МБ,
        // 1572864 as 1 МБ and 524288 as 524288 байт.
        const QString limit = m_limitBytes >= mib ? QString::number(m_limitBytes / mib) + QStringLiteral(" МБ")
                                                  : QString::number(m_limitBytes) + QStringLiteral(" байт");
        return QStringLiteral("Ответ сервера слишком большой (больше ") + limit + QStringLiteral("), он не принят.");
    }
    case Code::unknown:
        break;
    }
    // Only the unknown code gets this far. It has no sentence of its own, so the library's message
    // is shown, and the fixed sentence stands in when that message is empty.
    return m_detail.isEmpty() ? QStringLiteral("Произошла неизвестная ошибка сети.") : m_detail;
}

bool URLLoadingError::isOutOfReach() const
{
    switch (m_code) {
    case Code::timedOut:
    case Code::cannotFindHost:
    case Code::cannotConnectToHost:
    case Code::networkConnectionLost:
    case Code::secureConnectionFailed:
    // Unknown counts as out of reach, so every Qt error that fromNetworkError does not single out
    // is also reported as one a later try may get past.
    case Code::unknown:
        return true;
    case Code::cancelled:
    case Code::redirectRefused:
    case Code::tooManyRedirects:
    case Code::badServerResponse:
    case Code::responseTooLarge:
        return false;
    }
    // Reached only by a value outside the enumeration, as each named code has returned above.
    return false;
}
