/*
 * Builds fixed history records for the history tests and compares two of them field by field. A
 * test takes a set of fields from one of the two builders, changes what it needs and constructs
 * the item from it. Both builders leave the id unset, so the item gives itself a new one unless
 * the test fills it in. The print overloads let GoogleTest show Qt values as text when a
 * comparison fails.
 */
#pragma once

#include "history/PipelineHistoryItem.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for the Qt values these tests compare.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
// GoogleTest finds these overloads by argument-dependent lookup, so they stay in the global
// namespace beside the Qt types, outside HistoryFixtures.
inline void PrintTo(const QUuid& id, std::ostream* os)
{
    *os << id.toString().toStdString();
}
// Milliseconds are printed because two times may differ by less than a second and would otherwise
// look equal in the message.
inline void PrintTo(const QDateTime& t, std::ostream* os)
{
    *os << t.toString(Qt::ISODateWithMs).toStdString();
}

namespace HistoryFixtures {

// 2025-03-07 09:05:03 UTC.
inline QDateTime baseTime()
{
    // Fixed and in UTC, so the results depend neither on the clock nor on the machine's time zone.
    return QDateTime(QDate(2025, 3, 7), QTime(9, 5, 3), Qt::UTC);
}

// A record with every optional present and distinct texts, so a field mapped to the
// wrong column shows up.
inline PipelineHistoryItem::Fields fullFields(const QString& tag, const QDateTime& timestamp)
{
    PipelineHistoryItem::Fields f;
    // Not the intent a record has by default, so losing it on the way shows.
    f.intent = PipelineHistoryItemIntent::commandAutomatic;
    f.selectedText = QStringLiteral("selected ") + tag;
    f.capturedSelection = QStringLiteral("captured ") + tag;
    f.timestamp = timestamp;
    f.rawTranscript = QStringLiteral("raw ") + tag;
    f.postProcessedTranscript = QStringLiteral("final ") + tag;
    f.postProcessingPrompt = QStringLiteral("(cloud cleanup)");
    f.systemPrompt = QStringLiteral("system ") + tag;
    f.contextSummary = QStringLiteral("summary ") + tag;
    f.contextSystemPrompt = QStringLiteral("context system ") + tag;
    f.contextPrompt = QStringLiteral("context prompt ") + tag;
    f.contextScreenshotDataURL = QStringLiteral("data:image/jpeg;base64,/9j/4AAQ");
    f.contextScreenshotStatus = QStringLiteral("available (image/jpeg)");
    f.postProcessingStatus = QStringLiteral("status ") + tag;
    f.debugStatus = QStringLiteral("debug ") + tag;
    // The line break inside the text has to survive storage too.
    f.customVocabulary = QStringLiteral("Qt\nSQLite ") + tag;
    f.audioFileName = tag + QStringLiteral(".wav");
    // Text outside ASCII, so an encoding mistake on the way to the database or JSON and back
    // shows.
    f.contextAppName = QStringLiteral("Текстовый редактор ") + tag;
    f.contextBundleIdentifier = QStringLiteral("org.example.") + tag;
    f.contextWindowTitle = QStringLiteral("Window ") + tag;
    return f;
}

// A dictation record with every optional absent.
inline PipelineHistoryItem::Fields bareFields(const QDateTime& timestamp)
{
    // The intent is left at its default, dictation.
    PipelineHistoryItem::Fields f;
    f.timestamp = timestamp;
    f.rawTranscript = QStringLiteral("raw");
    f.postProcessedTranscript = QStringLiteral("final");
    f.contextSummary = QStringLiteral("summary");
    f.contextScreenshotStatus = QStringLiteral("Screenshot unavailable");
    f.postProcessingStatus = QStringLiteral("ok");
    f.debugStatus = QStringLiteral("Idle");
    return f;
}

// Uses EXPECT, not ASSERT, so one run reports every differing field by its name. A field added to
// the record must be added here as well, or its loss goes unnoticed.
inline void expectSameFields(const PipelineHistoryItem& actual, const PipelineHistoryItem& expected)
{
    const auto& a = actual.fields();
    const auto& e = expected.fields();
    EXPECT_EQ(a.intent, e.intent);
    EXPECT_EQ(a.selectedText, e.selectedText);
    EXPECT_EQ(a.capturedSelection, e.capturedSelection);
    EXPECT_EQ(a.id, e.id);
    EXPECT_EQ(a.timestamp, e.timestamp);
    EXPECT_EQ(a.rawTranscript, e.rawTranscript);
    EXPECT_EQ(a.postProcessedTranscript, e.postProcessedTranscript);
    EXPECT_EQ(a.postProcessingPrompt, e.postProcessingPrompt);
    EXPECT_EQ(a.systemPrompt, e.systemPrompt);
    EXPECT_EQ(a.contextSummary, e.contextSummary);
    EXPECT_EQ(a.contextSystemPrompt, e.contextSystemPrompt);
    EXPECT_EQ(a.contextPrompt, e.contextPrompt);
    EXPECT_EQ(a.contextScreenshotDataURL, e.contextScreenshotDataURL);
    EXPECT_EQ(a.contextScreenshotStatus, e.contextScreenshotStatus);
    EXPECT_EQ(a.postProcessingStatus, e.postProcessingStatus);
    EXPECT_EQ(a.debugStatus, e.debugStatus);
    EXPECT_EQ(a.customVocabulary, e.customVocabulary);
    EXPECT_EQ(a.audioFileName, e.audioFileName);
    EXPECT_EQ(a.contextAppName, e.contextAppName);
    EXPECT_EQ(a.contextBundleIdentifier, e.contextBundleIdentifier);
    EXPECT_EQ(a.contextWindowTitle, e.contextWindowTitle);
}

} // namespace HistoryFixtures
