#pragma once

#include "history/PipelineHistoryItem.h"

#include <QString>

#include <optional>

// How an edit-mode command was triggered; stored and compared by its text.
enum class CommandInvocation { automatic, manual };

namespace CommandInvocations {
QString rawValue(CommandInvocation invocation);
// Exactly "automatic" or "manual"; none for anything else.
std::optional<CommandInvocation> fromRawValue(const QString& raw);
} // namespace CommandInvocations

size_t qHash(CommandInvocation invocation, size_t seed = 0) noexcept;

// What one recording is for: plain dictation, or an edit-mode command on the text that
// was selected when it started (kept untrimmed). A plain value.
class SessionIntent {
public:
    static SessionIntent dictation() { return SessionIntent(); }
    static SessionIntent command(CommandInvocation invocation, QString selectedText);

    bool isCommandMode() const { return m_invocation.has_value(); }
    bool isManualCommand() const { return m_invocation == CommandInvocation::manual; }
    // The command's trigger; none for dictation.
    std::optional<CommandInvocation> invocation() const { return m_invocation; }
    // The command's selection; empty for dictation.
    const QString& selectedText() const { return m_selectedText; }

    // The run history's form of the intent and its selection.
    PipelineHistoryItemIntent persistedIntent() const;
    std::optional<QString> persistedSelectedText() const;
    // A stored command with its selection is that command again; every other
    // combination, a command stored without a selection included, is dictation.
    static SessionIntent fromPersisted(PipelineHistoryItemIntent intent, const std::optional<QString>& selectedText);

    bool operator==(const SessionIntent&) const = default;

private:
    SessionIntent() = default;
    std::optional<CommandInvocation> m_invocation;
    QString m_selectedText;
};
