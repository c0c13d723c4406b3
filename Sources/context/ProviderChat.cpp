/*
 * Sends one chat-completions request and reduces the reply to its text. content() checks the
 * address and the key before it builds the request, sends it through the shared transport with a
 * fixed deadline, and passes a 200 body to answerContent(), which walks the JSON one level at a
 * time. Each failure ends in an absent result, so a caller cannot tell a refused address from a
 * bad reply.
 */
#include "context/ProviderChat.h"

#include "cloud/LLMAPITransport.h"
#include "cloud/SecretDestination.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>

namespace ProviderChat {

std::optional<QString> content(const QString& baseURL, const QString& apiKey, const QByteArray& body,
                               double timeoutSeconds, const CancellationToken* cancellation)
{
    // Strict parsing makes a malformed address invalid instead of letting QUrl repair it into a
    // different one.
    const QUrl url(baseURL + QStringLiteral("/chat/completions"), QUrl::StrictMode);
    // The key goes only where it cannot be read on the way.
    if (!url.isValid() || !SecretDestination::isAllowed(url))
        return std::nullopt;
    // A line break inside the key would end the Authorization header early and let the rest be
    // read as further headers.
    if (apiKey.contains(QChar(u'\r')) || apiKey.contains(QChar(u'\n')) || apiKey.contains(QChar(u'\0')))
        return std::nullopt;

    QNetworkRequest request(url);
    request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + apiKey.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    // One absolute point in time, to whole milliseconds: 12.0 seconds gives now + 12000 ms.
    const auto deadline = LLMAPITransport::Clock::now() + std::chrono::milliseconds(qint64(timeoutSeconds * 1000.0));
    const std::optional<HttpExchange::Outcome> sent =
        LLMAPITransport::shared().data(request, "POST", body, cancellation, deadline);
    if (!sent)
        return std::nullopt;
    const auto* answer = std::get_if<HttpExchange::Answer>(&*sent);
    // The outcome is a variant, so a reply that is not an Answer gives a null pointer here and
    // counts as failure.
    if (!answer || !answer->isHTTP() || answer->status != 200)
        return std::nullopt;
    return answerContent(answer->body);
}

std::optional<QString> answerContent(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue choices = document.object().value(QLatin1String("choices"));
    // The empty check must come before first(), which needs at least one element.
    if (!choices.isArray() || choices.toArray().isEmpty() || !choices.toArray().first().isObject())
        return std::nullopt;
    const QJsonValue message = choices.toArray().first().toObject().value(QLatin1String("message"));
    if (!message.isObject())
        return std::nullopt;
    const QJsonValue text = message.toObject().value(QLatin1String("content"));
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

} // namespace ProviderChat
