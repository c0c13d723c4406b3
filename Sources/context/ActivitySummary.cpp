/*
 * Asks a chat model what the user is doing and reduces its answer to at most two sentences. infer
 * formats the metadata once and hands it to attempt, which builds the request body, sends it
 * through ProviderChat and passes the reply to activityFromAnswer. An attempt that yields no
 * usable text returns nothing, which is what makes infer go on from the image request to the
 * text-only one. No state is kept between calls.
 */
#include "context/ActivitySummary.h"

#include "context/ProviderChat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace ActivitySummary {

namespace {

const QString textOnlyInstruction =
    QStringLiteral("Analyze the context and infer the user's current activity in exactly two sentences.\n\n");
const QString screenshotInstruction = QStringLiteral("Analyze the screenshot plus metadata to infer current activity.");

// Covers the ideographic full stop (U+3002) as well, so answers in Chinese or Japanese are also
// split into sentences.
bool endsSentence(QChar c)
{
    return c == u'.' || c == u'\u3002' || c == u'!' || c == u'?';
}

std::optional<Result> attempt(const Settings& settings, const QString& model, const QString& metadata,
                              const std::optional<QString>& screenshotDataURL, const QString& systemPrompt,
                              const CancellationToken* cancellation)
{
    // The content takes two shapes: an array of typed parts when there is an image, a plain string
    // otherwise. userText follows along as the readable record of the same message.
    QJsonValue userContent;
    QString userText;
    if (screenshotDataURL) {
        userContent = QJsonArray{
            QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                        {QStringLiteral("text"), screenshotInstruction}},
            QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), metadata}},
            QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                        {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), *screenshotDataURL}}}},
        };
        // A marker stands in for the image, which keeps the long data URL out of the recorded
        // prompt.
        userText = QStringLiteral("[screenshot attached]\n") + screenshotInstruction + QStringLiteral("\n") + metadata;
    } else {
        userText = textOnlyInstruction + metadata;
        userContent = userText;
    }
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("temperature"), 0.2},
        {QStringLiteral("messages"),
         QJsonArray{
             QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), systemPrompt}},
             QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), userContent}},
         }},
    };
    const QString prompt = QStringLiteral("Model: ") + model + QStringLiteral("\n\n[System]\n") + systemPrompt +
                           QStringLiteral("\n[User]\n") + userText;

    const std::optional<QString> content =
        ProviderChat::content(settings.baseURL, settings.apiKey, QJsonDocument(body).toJson(QJsonDocument::Compact),
                              settings.timeoutSeconds, cancellation);
    const std::optional<QString> activity = activityFromAnswer(content);
    // No content and blank content are treated alike, so the caller cannot tell a failed request
    // from an empty answer.
    if (!activity)
        return std::nullopt;
    return Result{*activity, prompt};
}

} // namespace

QString metadataBlock(const std::optional<QString>& appName, const std::optional<QString>& bundleIdentifier,
                      const std::optional<QString>& windowTitle, const std::optional<QString>& selectedText)
{
    const QString unknown = QStringLiteral("Unknown");
    return QStringLiteral("App: ") + appName.value_or(unknown) + QStringLiteral("\nBundle ID: ") +
           bundleIdentifier.value_or(unknown) + QStringLiteral("\nWindow: ") + windowTitle.value_or(unknown) +
           QStringLiteral("\nSelected text: ") + selectedText.value_or(QStringLiteral("None"));
}

QString normalizedActivitySummary(const QString& text)
{
    // Splits at every sentence mark and drops the marks. Blank pieces are skipped, so the run of
    // dots in "Wait... done" ends one sentence, not three.
    QStringList pieces;
    QString current;
    const auto flush = [&] {
        const QString piece = current.trimmed();
        if (!piece.isEmpty())
            pieces.append(piece);
        current.clear();
    };
    for (const QChar c : text) {
        if (endsSentence(c))
            flush();
        else
            current.append(c);
    }
    // The last sentence may lack a closing mark; without this call it would not be counted.
    flush();
    // "Reading mail! Replying? Done." gives three pieces and becomes "Reading mail. Replying."
    // With two pieces or fewer the text is returned as it came, its own marks included.
    if (pieces.size() > 2)
        return pieces.at(0) + QStringLiteral(". ") + pieces.at(1) + QStringLiteral(".");
    return text;
}

std::optional<QString> activityFromAnswer(const std::optional<QString>& content)
{
    if (!content)
        return std::nullopt;
    const QString trimmed = content->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return normalizedActivitySummary(trimmed);
}

QString fallbackCurrentActivity(const std::optional<QString>& appName, bool screenshotAvailable)
{
    const QString name = appName.value_or(QStringLiteral("the active application"));
    return QStringLiteral("Could not reliably infer a two-sentence summary for ") + name +
           (screenshotAvailable ? QStringLiteral(" from the screenshot and metadata.")
                                : QStringLiteral(" from the visible metadata."));
}

std::optional<Result> infer(const Settings& settings, const std::optional<QString>& appName,
                            const std::optional<QString>& bundleIdentifier, const std::optional<QString>& windowTitle,
                            const std::optional<QString>& selectedText, const std::optional<QString>& screenshotDataURL,
                            const QString& systemPrompt, const CancellationToken* cancellation)
{
    const QString metadata = metadataBlock(appName, bundleIdentifier, windowTitle, selectedText);
    if (screenshotDataURL) {
        // Any failure of the image request leads to the text-only one, whether the model takes no
        // images or the answer was blank. The prompt returned belongs to the attempt that
        // succeeded.
        if (std::optional<Result> withImage =
                attempt(settings, settings.model, metadata, screenshotDataURL, systemPrompt, cancellation))
            return withImage;
    }
    // Also the only attempt when there is no screenshot. It gets the same token and a full
    // time-out of its own, so two attempts may take up to twice the configured time.
    return attempt(settings, settings.model, metadata, std::nullopt, systemPrompt, cancellation);
}

} // namespace ActivitySummary
