/*
 * Decides from plain strings whether a stored prompt is in force, whether it is outdated and what
 * an edit writes; the caller carries out the writes.
 */
#include "settingswindow/PromptOverridePolicy.h"

#include <QList>

namespace PromptOverridePolicy {

bool isCustomInUse(const QString& storedPrompt)
{
    return !storedPrompt.isEmpty();
}

// A stamp of \"2026-05-12\" against \"2026-05-13\" gives true; the same day or an empty stamp
// gives false.
bool isBuiltInNewer(const QString& storedPrompt, const QString& storedStamp, const QString& builtInDate)
{
    // By Unicode scalar value (UTF-16 units would misorder characters beyond the BMP).
    return isCustomInUse(storedPrompt) && !storedStamp.isEmpty() && storedStamp.toUcs4() < builtInDate.toUcs4();
}

Writes afterEdit(const QString& editorText, const QString& builtInPrompt, const QString& storedPrompt,
                 const QString& storedStamp, const QString& today)
{
    const QString trimmed = editorText.trimmed();
    if (trimmed.isEmpty() || trimmed == builtInPrompt.trimmed()) {
        if (storedPrompt.isEmpty())
            return {};
        // Present but empty strings tell the caller to clear both values, while the {} above
        // leaves both untouched.
        return {QString(), QString()};
    }
    Writes writes{trimmed, std::nullopt};
    if (storedStamp != today)
        writes.stamp = today;
    return writes;
}

} // namespace PromptOverridePolicy
