#pragma once

#include <QString>

#include <optional>

// The context of one dictation: the frontmost application, what the user is doing, the
// prompts used to find that out, and the window screenshot or why there is none.
struct AppContext {
    std::optional<QString> appName;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> windowTitle;
    // Trimmed, line feeds turned into spaces; absent when empty.
    std::optional<QString> selectedText;
    // The two-sentence activity summary, or a fixed fallback sentence.
    QString currentActivity;
    std::optional<QString> contextSystemPrompt;
    std::optional<QString> contextPrompt;
    std::optional<QString> screenshotDataURL;
    std::optional<QString> screenshotMimeType;
    std::optional<QString> screenshotError;

    // What the rest of the system sends and records as the context summary.
    const QString& contextSummary() const { return currentActivity; }

    bool operator==(const AppContext&) const = default;
};
