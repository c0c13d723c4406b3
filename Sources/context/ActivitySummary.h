#pragma once

#include <QString>

#include <optional>

class CancellationToken;

// The activity summary request: a model of the provider describes, in two sentences,
// what the user is doing in the frontmost application.
namespace ActivitySummary {

struct Settings {
    QString apiKey;
    QString baseURL;
    QString model;
    double timeoutSeconds = 20.0;
};

struct Result {
    QString activity; // cut to two sentences
    QString prompt;   // the record of what was sent, without the image
};

// "App: ...\nBundle ID: ...\nWindow: ...\nSelected text: ..."; absent values read
// "Unknown" (and "None" for the selection).
QString metadataBlock(const std::optional<QString>& appName, const std::optional<QString>& bundleIdentifier,
                      const std::optional<QString>& windowTitle, const std::optional<QString>& selectedText);
// More than two sentences: the first two, each ended by a full stop. Otherwise unchanged.
QString normalizedActivitySummary(const QString& text);
// The activity an answer's content gives: trimmed and cut to two sentences; none when
// there is no content or it is blank. Pure; any thread.
std::optional<QString> activityFromAnswer(const std::optional<QString>& content);
QString fallbackCurrentActivity(const std::optional<QString>& appName, bool screenshotAvailable);

// With a screenshot: first with the image, then once more without it. The first answer
// wins; none when every attempt fails. Blocking (worker thread only); each attempt is
// bounded by the settings' time-out.
std::optional<Result> infer(const Settings& settings, const std::optional<QString>& appName,
                            const std::optional<QString>& bundleIdentifier, const std::optional<QString>& windowTitle,
                            const std::optional<QString>& selectedText, const std::optional<QString>& screenshotDataURL,
                            const QString& systemPrompt, const CancellationToken* cancellation = nullptr);

} // namespace ActivitySummary
