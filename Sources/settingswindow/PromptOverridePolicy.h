#pragma once

#include <QString>

#include <optional>

// How an editable prompt overrides its built-in text: what an edit stores, and what the
// stored prompt and its day stamp say about it. Pure; any thread.
//
// A custom prompt is in force while the stored text is not empty (untrimmed: a stored
// text of spaces counts). Its stamp is the "yyyy-MM-dd" day it was last edited; the
// built-in text is newer when that stamp sorts before the built-in text's revision day
// as plain text (not parsed, so "2026-5-20" sorts after "2026-05-13").
namespace PromptOverridePolicy {

bool isCustomInUse(const QString& storedPrompt);
bool isBuiltInNewer(const QString& storedPrompt, const QString& storedStamp, const QString& builtInDate);

// The writes one edit makes, to be assigned in this order: the prompt, then the stamp.
// An absent member is not written.
struct Writes {
    std::optional<QString> prompt;
    std::optional<QString> stamp;

    bool operator==(const Writes&) const = default;
};

// The editor now holds `editorText`. Blank, or the built-in text give or take white space
// and line breaks at the ends: the custom prompt and its stamp are cleared (nothing is
// written when none is stored). Anything else is stored trimmed, on every edit, and
// stamped `today` unless the stamp already says so.
Writes afterEdit(const QString& editorText, const QString& builtInPrompt, const QString& storedPrompt,
                 const QString& storedStamp, const QString& today);

} // namespace PromptOverridePolicy
