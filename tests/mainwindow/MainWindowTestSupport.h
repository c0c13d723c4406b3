/*
 * Shared helpers for the main window's tests: run() builds history items, and RecordingEnvironment
 * takes the place of the application around a view and keeps what the view hands over, so a test
 * can act on the view and then read the lists. Its pointers are borrowed and have to outlive the
 * view.
 */
#pragma once

#include "history/PipelineHistoryItem.h"
#include "mainwindow/MainWindowEnvironment.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// GoogleTest finds this by argument-dependent lookup, which is why it stands in the global
// namespace beside QString and not in MainWindowTests.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace MainWindowTests {

// A run with the given texts and time; everything else empty.
inline PipelineHistoryItem run(const QDateTime& timestamp, const QString& raw, const QString& cleaned = {},
                               const std::optional<QString>& app = std::nullopt,
                               const std::optional<QString>& audio = std::nullopt)
{
    PipelineHistoryItem::Fields f;
    f.timestamp = timestamp;
    f.rawTranscript = raw;
    f.postProcessedTranscript = cleaned;
    f.contextAppName = app;
    f.audioFileName = audio;
    f.contextScreenshotStatus = QStringLiteral("No screenshot");
    f.postProcessingStatus = QStringLiteral("ok");
    return PipelineHistoryItem(f);
}

inline QTimeZone moscow()
{
    return QTimeZone(QByteArrayLiteral("Europe/Moscow"));
}
inline QTimeZone newYork()
{
    return QTimeZone(QByteArrayLiteral("America/New_York"));
}

// The environment with what the views hand over recorded instead of sent on.
class RecordingEnvironment : public MainWindowEnvironment {
public:
    CloudSession* cloudSession() const override { return session; }
    void copyText(const QString& text) override { copies << text; }
    QString fullUserName() const override { return userName; }
    Scheduler& scheduler() override { return *clock; }

    // While null, the plan card shows its signed-out figures.
    CloudSession* session = nullptr;
    // Has to be set before a view asks for the scheduler, which dereferences it.
    Scheduler* clock = nullptr;
    QStringList copies;
    QList<QUrl> opened;
    QString userName = QStringLiteral("Анна Петрова");

protected:
    void openURL(const QUrl& url) override { opened << url; }
};

} // namespace MainWindowTests
