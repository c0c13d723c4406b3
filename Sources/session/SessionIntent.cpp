/*
 * Converts a session's intent to and from its stored form. An intent without an invocation is a
 * dictation; one with an invocation is a command that carries selected text. Saving splits it into
 * a kind and an optional text, and loading needs both to agree before it yields a command.
 */
#include "session/SessionIntent.h"

#include <QHashFunctions>

#include <utility>

namespace CommandInvocations {

QString rawValue(CommandInvocation invocation)
{
    return invocation == CommandInvocation::automatic ? QStringLiteral("automatic") : QStringLiteral("manual");
}

std::optional<CommandInvocation> fromRawValue(const QString& raw)
{
    if (raw == QLatin1String("automatic"))
        return CommandInvocation::automatic;
    if (raw == QLatin1String("manual"))
        return CommandInvocation::manual;
    // Matching is exact and case-sensitive, so "Manual" gives no value.
    return std::nullopt;
}

} // namespace CommandInvocations

// Hashes the raw string, so equal invocations hash alike for the same seed.
size_t qHash(CommandInvocation invocation, size_t seed) noexcept
{
    return qHash(CommandInvocations::rawValue(invocation), seed);
}

SessionIntent SessionIntent::command(CommandInvocation invocation, QString selectedText)
{
    SessionIntent intent;
    intent.m_invocation = invocation;
    intent.m_selectedText = std::move(selectedText);
    return intent;
}

PipelineHistoryItemIntent SessionIntent::persistedIntent() const
{
    if (!m_invocation)
        return PipelineHistoryItemIntent::dictation;
    return *m_invocation == CommandInvocation::automatic ? PipelineHistoryItemIntent::commandAutomatic
                                                         : PipelineHistoryItemIntent::commandManual;
}

std::optional<QString> SessionIntent::persistedSelectedText() const
{
    if (!m_invocation)
        return std::nullopt;
    // An empty selection is still returned as a present value, which keeps a command recognisable
    // on loading.
    return m_selectedText;
}

SessionIntent SessionIntent::fromPersisted(PipelineHistoryItemIntent intent, const std::optional<QString>& selectedText)
{
    // Absent text outweighs the stored kind: `commandManual` without text loads as a dictation,
    // while `commandManual` with an empty string stays a command.
    if (!selectedText)
        return dictation();
    switch (intent) {
    case PipelineHistoryItemIntent::commandAutomatic:
        return command(CommandInvocation::automatic, *selectedText);
    case PipelineHistoryItemIntent::commandManual:
        return command(CommandInvocation::manual, *selectedText);
    case PipelineHistoryItemIntent::dictation:
        break;
    }
    return dictation();
}
