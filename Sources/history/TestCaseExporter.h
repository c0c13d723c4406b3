#pragma once

#include "history/PipelineHistoryItem.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// Writes one run record to a ZIP test case: "case.json" with the run's texts, prompts,
// context and settings, the screenshot as "screenshot.png"/"screenshot.jpg" and a copy of
// the run's audio file, all at the archive's root. Stateless; every operation is static.
class TestCaseExporter {
public:
    TestCaseExporter() = delete;

    // The export's own failures, each with the description an alert shows.
    class ExportError {
    public:
        enum class Kind { tempDirectoryCreationFailed, zipFailed, missingAudioFile, screenshotDecodeFailed, platform };

        static ExportError tempDirectoryCreationFailed(const std::optional<QString>& underlying);
        static ExportError zipFailed(qint32 status);
        static ExportError missingAudioFile(const QString& name);
        static ExportError screenshotDecodeFailed();
        // A file-system, JSON or process failure, passed on with its own description.
        static ExportError platform(const QString& description);

        Kind kind() const { return m_kind; }
        const QString& description() const { return m_description; }

    private:
        ExportError(Kind kind, QString description);
        Kind m_kind;
        QString m_description;
    };

    // Asks for a destination in a save dialog ("Export Test Case", proposed name
    // "zerbkorvel-case-<file timestamp>.zip") and, once the user confirms, builds the
    // archive on a pool thread. A failure is shown in an alert "Export Failed" on the main
    // thread; success and cancelling show nothing. Main thread; returns at once.
    // Defined in the UI library (zk_ui).
    static void exportWithSavePanel(const PipelineHistoryItem& item, const QString& audioDir);

    // Builds the archive for `item` in a fresh private work folder and puts it at
    // `destination`, replacing a file already there. `audioDir` holds the runs' audio
    // copies; `timestamp` is the record's file timestamp. Blocks until `zipProgram` has
    // exited; safe on any thread. The work folder is removed on every path. None on
    // success.
    static std::optional<ExportError> writeZip(const PipelineHistoryItem& item, const QString& audioDir,
                                               const QString& timestamp, const QString& destination,
                                               const QString& zipProgram = QStringLiteral("/usr/bin/zip"));

    // "2025-03-07T09-05-03": the UTC date and time to the second, colons made hyphens.
    static QString isoTimestamp(const QDateTime& time);
    // "2025-03-07T09:05:03Z".
    static QString internetDateTime(const QDateTime& time);
    // The Base64 text after the last comma, decoded with characters outside the Base64
    // alphabet skipped; none without a comma or when the rest does not decode. The part
    // before the comma is not looked at.
    static std::optional<QByteArray> decodeDataURL(const QString& dataURL);
    // The content of "case.json"; `timestamp` is the record's file timestamp; the two paths
    // are added to "pipeline" when given.
    static QJsonObject caseRecord(const PipelineHistoryItem& item, const QString& timestamp,
                                  const QDateTime& exportedAt, const std::optional<QString>& screenshotPath,
                                  const std::optional<QString>& audioPath);
    // "zerbkorvel-case-" + the file timestamp + ".zip".
    static QString proposedFileName(const PipelineHistoryItem& item);
};
