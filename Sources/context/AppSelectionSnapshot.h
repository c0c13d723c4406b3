#pragma once

#include <QString>

#include <optional>

// The frontmost application as it was when the shortcut went down. Every field is
// absent when no application is frontmost.
struct AppSelectionSnapshot {
    std::optional<QString> appName;
    std::optional<QString> bundleIdentifier; // WM_CLASS on X11
    // Trimmed, line feeds turned into spaces; the application's name when no title is readable.
    std::optional<QString> windowTitle;
    // Exactly as the application reports it; absent when nothing or an empty text is selected.
    std::optional<QString> selectedText;

    bool operator==(const AppSelectionSnapshot&) const = default;
};
