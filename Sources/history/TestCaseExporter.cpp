/*
 * Packs one history run into a zip archive holding a case.json record and, when the run has them,
 * its screenshot and audio. The export gathers these files in a fresh private work folder, runs an
 * external zip program there and moves the result to the destination. Each step reports failure as
 * an optional error, where an empty optional means success, and the first error ends the export. A
 * guard object removes the work folder on every return path. The remaining functions build the
 * error values, the time texts and the JSON record.
 */
#include "history/TestCaseExporter.h"

#include "history/PipelineHistoryStore.h"
#include "platform/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <utility>

#include <sys/stat.h>

namespace {

using ExportError = TestCaseExporter::ExportError;

// Names both the work folder and the archive, so exports that run at the same time do not share a
// path.
QString upperUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Removes the work folder however the export ends; a failure to remove is ignored.
class WorkFolderGuard {
public:
    // Construct it only once the folder has been created by this export, since the destructor
    // deletes whatever stands at the path.
    explicit WorkFolderGuard(QString path) : m_path(std::move(path)) {}
    ~WorkFolderGuard() { QDir(m_path).removeRecursively(); }
    // A copy would delete the folder at the end of its own scope, while the export still uses it.
    WorkFolderGuard(const WorkFolderGuard&) = delete;
    WorkFolderGuard& operator=(const WorkFolderGuard&) = delete;

private:
    QString m_path;
};

// Creates a new file and never overwrites one: NewOnly makes the open fail when the path exists.
// The explicit flush brings a late write error, such as a full disk, into the result; the
// destructor's own close could not report it.
std::optional<ExportError> writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() || !file.flush())
        return ExportError::platform(file.errorString());
    return std::nullopt;
}

// Moves the archive over the destination. rename() replaces an existing file at once;
// across file systems the bytes go through a save file beside the destination instead.
std::optional<ExportError> placeArchive(const QString& archive, const QString& destination)
{
    if (std::rename(QFile::encodeName(archive).constData(), QFile::encodeName(destination).constData()) == 0)
        return std::nullopt;
    // EXDEV is rename's answer for two different file systems, the one failure that copying can
    // get round. Any other cause is returned as it is.
    if (errno != EXDEV)
        return ExportError::platform(qt_error_string(errno));

    QFile source(archive);
    if (!source.open(QIODevice::ReadOnly))
        return ExportError::platform(source.errorString());
    // QSaveFile writes to a temporary file and replaces the destination only in commit(). An early
    // return below therefore leaves an existing archive at the destination unchanged.
    QSaveFile target(destination);
    if (!target.open(QIODevice::WriteOnly))
        return ExportError::platform(target.errorString());
    while (!source.atEnd()) {
        // Reads at most 1 MiB (1 << 20 = 1,048,576 bytes) at a time, so a large archive is never
        // held in memory whole. An empty chunk alone does not prove a failure, hence the look at
        // the error state.
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            return ExportError::platform(source.errorString());
        if (target.write(chunk) != chunk.size())
            return ExportError::platform(target.errorString());
    }
    if (!target.commit())
        return ExportError::platform(target.errorString());
    return std::nullopt;
}

// Accepts the standard alphabet only, not the URL variant's "-" and "_". "=" passes too, so that
// the padding is still there for decodeDataURL to check.
bool isBase64Character(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/' ||
           c == u'=';
}

} // namespace

TestCaseExporter::ExportError::ExportError(Kind kind, QString description)
    : m_kind(kind), m_description(std::move(description))
{
}

ExportError TestCaseExporter::ExportError::tempDirectoryCreationFailed(const std::optional<QString>& underlying)
{
    QString text = QStringLiteral("Could not create temporary export directory");
    if (underlying)
        text += QStringLiteral(": ") + *underlying;
    return ExportError(Kind::tempDirectoryCreationFailed, text);
}

ExportError TestCaseExporter::ExportError::zipFailed(qint32 status)
{
    return ExportError(Kind::zipFailed, QStringLiteral("zip exited with code ") + QString::number(status));
}

ExportError TestCaseExporter::ExportError::missingAudioFile(const QString& name)
{
    return ExportError(Kind::missingAudioFile, QStringLiteral("Missing audio file for export: ") + name);
}

ExportError TestCaseExporter::ExportError::screenshotDecodeFailed()
{
    return ExportError(Kind::screenshotDecodeFailed, QStringLiteral("Could not decode screenshot data URL"));
}

ExportError TestCaseExporter::ExportError::platform(const QString& description)
{
    return ExportError(Kind::platform, description);
}

// Gives a UTC time that can stand in a file name: 07:08:09Z becomes 07-08-09. Qt::ISODate carries
// no milliseconds, so two times within the same second give the same text.
QString TestCaseExporter::isoTimestamp(const QDateTime& time)
{
    QString text = time.toUTC().toString(Qt::ISODate);
    if (text.endsWith(QLatin1Char('Z')))
        text.chop(1);
    return text.replace(QLatin1Char(':'), QLatin1Char('-'));
}

QString TestCaseExporter::internetDateTime(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODate);
}

// Decodes what follows the last comma; the part before it is not checked, and text without a comma
// is refused. "data:image/png;base64,QUJD" gives the three bytes "ABC". An empty payload passes
// every check and gives empty bytes, not a failure.
std::optional<QByteArray> TestCaseExporter::decodeDataURL(const QString& dataURL)
{
    const qsizetype comma = dataURL.lastIndexOf(QLatin1Char(','));
    if (comma < 0)
        return std::nullopt;
    QByteArray base64;
    for (const QChar c : QStringView(dataURL).mid(comma + 1)) {
        // Other characters, such as line breaks within the payload, are dropped before the length
        // is checked.
        if (isBase64Character(c.unicode()))
            base64.append(char(c.unicode()));
    }
    // Padded Base64 only: whole groups of four, "=" only at the very end.
    if (base64.size() % 4 != 0)
        return std::nullopt;
    // The first "=" may stand only in the last two places, and in the last but one only if another
    // follows. With four characters, "QQ==" and "QUI=" pass, while "Q===" and "QQ=A" are refused.
    const qsizetype firstPad = base64.indexOf('=');
    if (firstPad >= 0 && (firstPad < base64.size() - 2 || (firstPad == base64.size() - 2 && !base64.endsWith('='))))
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return decoded.decoded;
}

// Builds the content of case.json without touching the disk. Absent texts are written as empty
// strings, so their keys are always present; the two path keys are left out when there is no such
// file.
QJsonObject TestCaseExporter::caseRecord(const PipelineHistoryItem& item, const QString& timestamp,
                                         const QDateTime& exportedAt, const std::optional<QString>& screenshotPath,
                                         const std::optional<QString>& audioPath)
{
    const auto orEmpty = [](const std::optional<QString>& text) { return text.value_or(QString()); };

    QJsonObject metadata;
    metadata.insert(QStringLiteral("app_name"), orEmpty(item.contextAppName()));
    metadata.insert(QStringLiteral("bundle_identifier"), orEmpty(item.contextBundleIdentifier()));
    metadata.insert(QStringLiteral("window_title"), orEmpty(item.contextWindowTitle()));
    // A captured selection wins whenever it is present, even if its text is empty; the selected
    // text is only the fallback.
    metadata.insert(QStringLiteral("selected_text"),
                    item.capturedSelection() ? *item.capturedSelection() : orEmpty(item.selectedText()));

    QJsonObject pipeline;
    pipeline.insert(QStringLiteral("raw_transcript"), item.rawTranscript());
    pipeline.insert(QStringLiteral("post_processed_transcript"), item.postProcessedTranscript());
    pipeline.insert(QStringLiteral("context_summary"), item.contextSummary());
    pipeline.insert(QStringLiteral("context_prompt"), orEmpty(item.contextPrompt()));
    pipeline.insert(QStringLiteral("post_processing_prompt"), orEmpty(item.postProcessingPrompt()));
    pipeline.insert(QStringLiteral("post_processing_status"), item.postProcessingStatus());
    pipeline.insert(QStringLiteral("screenshot_status"), item.contextScreenshotStatus());
    if (screenshotPath)
        pipeline.insert(QStringLiteral("screenshot_path"), *screenshotPath);
    if (audioPath)
        pipeline.insert(QStringLiteral("audio_path"), *audioPath);

    QJsonObject settings;
    settings.insert(QStringLiteral("custom_vocabulary"), item.customVocabulary());
    settings.insert(QStringLiteral("system_prompt"), orEmpty(item.systemPrompt()));
    settings.insert(QStringLiteral("context_system_prompt"), orEmpty(item.contextSystemPrompt()));

    QJsonObject record;
    // The id uses the caller's timestamp text unchanged, while run_timestamp below is taken from
    // the run itself.
    record.insert(QStringLiteral("id"), QStringLiteral("case-") + timestamp);
    record.insert(QStringLiteral("exported_at"), internetDateTime(exportedAt));
    record.insert(QStringLiteral("intent"), PipelineHistoryItemIntents::rawValue(item.intent()));
    record.insert(QStringLiteral("run_uuid"), item.id().toString(QUuid::WithoutBraces).toUpper());
    record.insert(QStringLiteral("run_timestamp"), internetDateTime(item.timestamp()));
    record.insert(QStringLiteral("metadata"), metadata);
    record.insert(QStringLiteral("pipeline"), pipeline);
    record.insert(QStringLiteral("settings"), settings);
    return record;
}

QString TestCaseExporter::proposedFileName(const PipelineHistoryItem& item)
{
    return QStringLiteral("zerbkorvel-case-") + isoTimestamp(item.timestamp()) + QStringLiteral(".zip");
}

// Runs the whole export on the calling thread and blocks until the zip program has ended. The
// timestamp argument goes only into the record's id; the destination is not touched before the
// last step.
std::optional<ExportError> TestCaseExporter::writeZip(const PipelineHistoryItem& item, const QString& audioDir,
                                                      const QString& timestamp, const QString& destination,
                                                      const QString& zipProgram)
{
    // The work folder lives in the private 0700 temporary folder, never straight in /tmp,
    // and only when that folder is really ours (not a symlink, not another user's).
    const std::optional<QString> privateBase = AppPaths::ensurePrivateTemporaryFolder();
    if (!privateBase)
        return ExportError::tempDirectoryCreationFailed(
            QStringLiteral("the private temporary folder is missing or not the user's own"));
    const QString& base = *privateBase;
    const QString work = base + QStringLiteral("/zerbkorvel-case-") + upperUuid();
    // mkdir fails when the name already exists, so a folder made by someone else is never adopted,
    // and the 0700 mode applies from the moment of creation.
    if (::mkdir(QFile::encodeName(work).constData(), 0700) != 0)
        return ExportError::tempDirectoryCreationFailed(qt_error_string(errno));
    // Declared before the process object below and therefore destroyed after it, so the folder
    // outlives the zip run.
    const WorkFolderGuard guard(work);

    QStringList names;
    std::optional<QString> screenshotPath;
    if (const auto& dataURL = item.contextScreenshotDataURL()) {
        const auto bytes = decodeDataURL(*dataURL);
        if (!bytes)
            return ExportError::screenshotDecodeFailed();
        // The extension follows the URL's prefix, not the bytes: anything not declared as PNG is
        // named jpg.
        const QString ext =
            dataURL->startsWith(QLatin1String("data:image/png")) ? QStringLiteral("png") : QStringLiteral("jpg");
        if (auto error = writeFile(work + QStringLiteral("/screenshot.") + ext, *bytes))
            return error;
        screenshotPath = QStringLiteral("./screenshot.") + ext;
    }

    std::optional<QString> audioPath;
    if (const auto& audioName = item.audioFileName()) {
        // A name that is not a plain file name cannot be in the audio folder; it must not
        // reach the zip command line either (a leading "-" would be an option).
        const QString source = audioDir + QLatin1Char('/') + *audioName;
        // The name is checked first, so a refused name never reaches the file system. Both cases
        // give the same error.
        if (!PipelineHistoryStore::isSafeAudioFileName(*audioName) || !QFileInfo::exists(source))
            return ExportError::missingAudioFile(*audioName);
        QFile audio(source);
        // QFile::copy does not overwrite, so an audio file named like the screenshot just written
        // ends the export with an error.
        if (!audio.copy(work + QLatin1Char('/') + *audioName))
            return ExportError::platform(audio.errorString());
        audioPath = QStringLiteral("./") + *audioName;
    }

    const QJsonObject record = caseRecord(item, timestamp, QDateTime::currentDateTimeUtc(), screenshotPath, audioPath);
    if (auto error =
            writeFile(work + QStringLiteral("/case.json"), QJsonDocument(record).toJson(QJsonDocument::Indented)))
        return error;

    // The archive is built inside the work folder so that the guard removes it too, but in a
    // subfolder of its own, which the listing below skips; otherwise zip would be told to pack its
    // own output.
    const QString archiveFolder = work + QStringLiteral("/__archive-work");
    if (!QDir().mkpath(archiveFolder))
        return ExportError::platform(QStringLiteral("Could not create folder ") + archiveFolder);
    const QString archive = archiveFolder + QLatin1Char('/') + upperUuid() + QStringLiteral(".zip");

    QDir workDir(work);
    // Hidden entries are included because an audio file name may begin with a dot.
    const QStringList listing =
        workDir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : listing) {
        if (name != QLatin1String("__archive-work"))
            names << name;
    }

    QProcess zip;
    zip.setProgram(zipProgram);
    // The arguments go to the program as a list without a shell, so spaces in names need no
    // quoting.
    zip.setArguments(QStringList{QStringLiteral("-r"), archive} + names);
    // The names are relative, so zip must run in the work folder; the entries then sit at the
    // archive's root, matching the "./" paths in the record.
    zip.setWorkingDirectory(work);
    zip.setProcessChannelMode(QProcess::ForwardedChannels);
    zip.start();
    if (!zip.waitForStarted(-1))
        return ExportError::platform(zip.errorString());
    // Closing the input gives a program that reads from it an end of file instead of an endless
    // wait.
    zip.closeWriteChannel();
    zip.waitForFinished(-1);
    // Checked before the exit code, which means something only after a normal exit.
    if (zip.exitStatus() != QProcess::NormalExit)
        return ExportError::platform(zip.errorString());
    if (zip.exitCode() != 0)
        return ExportError::zipFailed(qint32(zip.exitCode()));

    return placeArchive(archive, destination);
}
