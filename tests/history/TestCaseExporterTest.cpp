/*
 * Runs history records through the export and reads the resulting ZIP files back with the unzip
 * program, so the checks see real archives. The fixture gives each test its own folder with an
 * audio side and an output side, and exportItem() runs writeZip() between them; an empty result
 * means success. TearDown() then looks for work folders left behind, which works because the
 * runtime folder was pointed at a directory of this process before the first test. Record
 * building, timestamps and data URL decoding are also called directly, without an archive. The
 * last test drives the save dialog through the Qt event loop and needs an existing QApplication.
 */
#include "history/TestCaseExporter.h"

#include "HistoryFixtures.h"
#include "platform/AppPaths.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include <sys/stat.h>

using namespace HistoryFixtures;
using Kind = TestCaseExporter::ExportError::Kind;

namespace {

// Arguments go to the process as a list with no shell between, so the space in "test case.zip"
// needs no quoting. On failure the test is marked failed and whatever output arrived is still
// returned.
QByteArray runUnzip(const QStringList& args)
{
    QProcess unzip;
    unzip.start(QStringLiteral("/usr/bin/unzip"), args);
    // EXPECT rather than ASSERT, because gtest's fatal checks can only be used in functions
    // returning void.
    EXPECT_TRUE(unzip.waitForFinished(10000)) << "unzip did not finish";
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
    return unzip.readAllStandardOutput();
}

QSet<QString> archiveEntries(const QString& archive)
{
    QSet<QString> names;
    // -Z1 prints bare entry names, one per line. The final newline leaves an empty last piece
    // after the split, which the check below drops.
    for (const QByteArray& line : runUnzip({QStringLiteral("-Z1"), archive}).split('\n')) {
        if (!line.isEmpty())
            names.insert(QString::fromUtf8(line));
    }
    return names;
}

// -p writes the entry's bytes to standard output with no headings, so binary content can be
// compared exactly. unzip treats the name as a pattern, so pass names without wildcard characters.
QByteArray archiveEntry(const QString& archive, const QString& name)
{
    return runUnzip({QStringLiteral("-p"), archive, name});
}

// A parse error marks the test failed and yields an empty object, so the caller's member checks
// then fail as well instead of crashing.
QJsonObject caseJson(const QString& archive)
{
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(archiveEntry(archive, QStringLiteral("case.json")), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.object();
}

// Encodes a real 3 by 2 image in memory. The buffer writes straight into the byte array and must
// be open before save() is called.
QByteArray pngBytes()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// gtest builds a new fixture object for each test, so files from one test cannot reach another,
// while the runtime folder is shared by the whole suite.
class TestCaseExporterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Work folders go to the process's private temporary folder; give this process one
        // of its own so the check for left-over work folders sees only ours.
        static QTemporaryDir runtime;
        // The static directory object lives until the process ends, so the variable keeps naming
        // an existing folder for later tests too.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }

    void SetUp() override
    {
        // A fatal failure in SetUp() skips the test body, so a machine without zip gives one plain
        // message instead of a series of odd export errors.
        ASSERT_TRUE(QFileInfo(QStringLiteral("/usr/bin/zip")).isExecutable()) << "/usr/bin/zip is missing";
        ASSERT_TRUE(QDir().mkpath(audioDir()));
    }

    void TearDown() override
    {
        // Runs after failed exports too, so the error paths are held to the same cleanup as the
        // successful ones. A private folder that does not exist gives an empty list and passes.
        const QStringList left =
            QDir(AppPaths::privateTemporaryFolder()).entryList({QStringLiteral("zerbkorvel-case-*")}, QDir::AllEntries);
        EXPECT_TRUE(left.isEmpty()) << "work folder left behind: " << left.join(QLatin1Char(' ')).toStdString();
    }

    QString audioDir() const { return m_dir.path() + QStringLiteral("/audio"); }
    // The space in the file name checks that the path reaches zip as one argument. The "out"
    // folder is not made by SetUp(); exportItem() or the test has to create it.
    QString destination() const { return m_dir.path() + QStringLiteral("/out/test case.zip"); }

    // Returns the full path. The file is flushed and closed when the local QFile goes out of
    // scope, so the content is on disk once the caller continues.
    QString writeAudio(const QString& name, const QByteArray& bytes)
    {
        QFile f(audioDir() + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    // Runs the export synchronously. The zip parameter lets a test swap in a program that fails or
    // does not exist.
    std::optional<TestCaseExporter::ExportError> exportItem(const PipelineHistoryItem& item,
                                                            const QString& zip = QStringLiteral("/usr/bin/zip"))
    {
        QDir().mkpath(QFileInfo(destination()).path());
        return TestCaseExporter::writeZip(item, audioDir(), TestCaseExporter::isoTimestamp(item.timestamp()),
                                          destination(), zip);
    }

    QTemporaryDir m_dir;
};

TEST_F(TestCaseExporterTest, RecordWithoutScreenshotOrAudioGivesOnlyTheCaseRecord)
{
    auto f = bareFields(baseTime());
    f.intent = PipelineHistoryItemIntent::commandManual;
    const PipelineHistoryItem item(f);
    // The range is widened by a second on both sides, so clock granularity cannot make the check
    // on exported_at fail.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const auto error = exportItem(item);
    ASSERT_FALSE(error) << error->description().toStdString();
    const QDateTime after = QDateTime::currentDateTimeUtc().addSecs(1);

    EXPECT_EQ(archiveEntries(destination()), QSet<QString>{QStringLiteral("case.json")});
    const QJsonObject c = caseJson(destination());
    // QJsonObject returns its keys sorted, so this comparison also fails on an unexpected extra
    // member.
    EXPECT_EQ(c.keys(), QStringList({"exported_at", "id", "intent", "metadata", "pipeline", "run_timestamp", "run_uuid",
                                     "settings"}));
    // The record's own time, not the export time.
    EXPECT_EQ(c.value("id").toString(), QStringLiteral("case-2025-03-07T09-05-03"));
    EXPECT_EQ(c.value("run_timestamp").toString(), QStringLiteral("2025-03-07T09:05:03Z"));
    const QString exportedAt = c.value("exported_at").toString();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(exportedAt).hasMatch())
        << exportedAt.toStdString();
    const QDateTime exported = QDateTime::fromString(exportedAt, Qt::ISODate);
    // exported_at has whole seconds, so the lower bound is cut to whole seconds too. If the test
    // starts at 10:00:05.700, "before" is 10:00:04.700 and the bound 10:00:04.000, which a stamp
    // of 10:00:05 meets.
    EXPECT_GE(exported, before.addMSecs(-before.time().msec()));
    EXPECT_LE(exported, after);
    EXPECT_EQ(c.value("intent").toString(), QStringLiteral("command:manual"));
    EXPECT_EQ(c.value("run_uuid").toString(), item.id().toString(QUuid::WithoutBraces).toUpper());

    const QJsonObject pipeline = c.value("pipeline").toObject();
    // With neither file present, screenshot_path and audio_path are left out altogether, not
    // written as empty strings.
    EXPECT_EQ(pipeline.keys(),
              QStringList({"context_prompt", "context_summary", "post_processed_transcript", "post_processing_prompt",
                           "post_processing_status", "raw_transcript", "screenshot_status"}));
    // toString() also gives an empty string for a missing member; the key list above is what
    // proves this one is present.
    EXPECT_EQ(pipeline.value("context_prompt").toString(), QString());
    EXPECT_EQ(pipeline.value("raw_transcript").toString(), QStringLiteral("raw"));
    EXPECT_EQ(pipeline.value("screenshot_status").toString(), QStringLiteral("Screenshot unavailable"));
    const QJsonObject metadata = c.value("metadata").toObject();
    EXPECT_EQ(metadata.keys(), QStringList({"app_name", "bundle_identifier", "selected_text", "window_title"}));
    // Comparing whole JSON values also checks the type: an absent text has to be written as an
    // empty string, and a JSON null would fail here.
    for (const QString& key : metadata.keys())
        EXPECT_EQ(metadata.value(key), QJsonValue(QString())) << key.toStdString();
    const QJsonObject settings = c.value("settings").toObject();
    EXPECT_EQ(settings.keys(), QStringList({"context_system_prompt", "custom_vocabulary", "system_prompt"}));

    // Written sorted, indented, one member per line.
    const QString text = QString::fromUtf8(archiveEntry(destination(), QStringLiteral("case.json")));
    QStringList topLevel;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Works on the raw text because parsing would lose the layout.
        const auto m = QRegularExpression(QStringLiteral("^ +\"([a-z_]+)\": ")).match(line);
        // Top-level members are indented by four spaces, so their first quote is at index 4. A
        // nested member such as app_name has it at index 8 and is skipped.
        if (m.hasMatch() && line.indexOf(QLatin1Char('"')) == 4)
            topLevel << m.captured(1);
    }
    // c.keys() is sorted, so equality proves the order in the file as well as the set of names.
    EXPECT_EQ(topLevel, c.keys());
}

TEST_F(TestCaseExporterTest, FullRecordCarriesScreenshotAudioAndEveryText)
{
    auto f = fullFields(QStringLiteral("full"), baseTime());
    // The payload need not be a valid image, since the export is expected to carry the decoded
    // bytes unchanged. The space after \xe0 also ends the hex escape; a hex digit there would be
    // read as part of it.
    const QByteArray jpeg = QByteArrayLiteral("\xff\xd8\xff\xe0 not really a jpeg");
    f.contextScreenshotDataURL = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
    // 16 header characters and 5000 bytes of value 1 make 5016 bytes, enough to show that binary
    // data survives compression intact.
    const QByteArray audio = QByteArray("RIFF....WAVEfmt ") + QByteArray(5000, '\x01');
    writeAudio(QStringLiteral("full.wav"), audio);
    const PipelineHistoryItem item(f);

    const auto error = exportItem(item);
    ASSERT_FALSE(error) << error->description().toStdString();
    EXPECT_EQ(
        archiveEntries(destination()),
        QSet<QString>({QStringLiteral("case.json"), QStringLiteral("screenshot.jpg"), QStringLiteral("full.wav")}));
    EXPECT_EQ(archiveEntry(destination(), QStringLiteral("screenshot.jpg")), jpeg);
    EXPECT_EQ(archiveEntry(destination(), QStringLiteral("full.wav")), audio);

    const QJsonObject c = caseJson(destination());
    EXPECT_EQ(c.value("intent").toString(), QStringLiteral("command:automatic"));
    const QJsonObject metadata = c.value("metadata").toObject();
    // The dereferences here and below rely on fullFields() having set these optional fields.
    EXPECT_EQ(metadata.value("app_name").toString(), *f.contextAppName);
    EXPECT_EQ(metadata.value("bundle_identifier").toString(), *f.contextBundleIdentifier);
    EXPECT_EQ(metadata.value("window_title").toString(), *f.contextWindowTitle);
    EXPECT_EQ(metadata.value("selected_text").toString(), *f.capturedSelection);

    const QJsonObject pipeline = c.value("pipeline").toObject();
    // The seven members of a bare record plus screenshot_path and audio_path.
    EXPECT_EQ(pipeline.size(), 9);
    EXPECT_EQ(pipeline.value("raw_transcript").toString(), f.rawTranscript);
    EXPECT_EQ(pipeline.value("post_processed_transcript").toString(), f.postProcessedTranscript);
    EXPECT_EQ(pipeline.value("context_summary").toString(), f.contextSummary);
    EXPECT_EQ(pipeline.value("context_prompt").toString(), *f.contextPrompt);
    EXPECT_EQ(pipeline.value("post_processing_prompt").toString(), *f.postProcessingPrompt);
    EXPECT_EQ(pipeline.value("post_processing_status").toString(), f.postProcessingStatus);
    EXPECT_EQ(pipeline.value("screenshot_status").toString(), f.contextScreenshotStatus);
    EXPECT_EQ(pipeline.value("screenshot_path").toString(), QStringLiteral("./screenshot.jpg"));
    EXPECT_EQ(pipeline.value("audio_path").toString(), QStringLiteral("./full.wav"));

    const QJsonObject settings = c.value("settings").toObject();
    EXPECT_EQ(settings.value("custom_vocabulary").toString(), f.customVocabulary);
    EXPECT_EQ(settings.value("system_prompt").toString(), *f.systemPrompt);
    EXPECT_EQ(settings.value("context_system_prompt").toString(), *f.contextSystemPrompt);

    // Neither the debug status nor the data URL itself travel in the record.
    const QByteArray text = archiveEntry(destination(), QStringLiteral("case.json"));
    // contains() is true for an empty search text, so this check needs a record whose debug status
    // is not empty.
    EXPECT_FALSE(text.contains(f.debugStatus.toUtf8()));
    EXPECT_FALSE(text.contains("data:image"));
}

TEST_F(TestCaseExporterTest, ScreenshotExtensionFollowsTheDataURLPrefix)
{
    const QByteArray png = pngBytes();
    const QString payload = QString::fromLatin1(png.toBase64());
    // The payload is PNG data in all four rows, so the extension can come only from the prefix.
    // The match is case-sensitive: the upper-case PNG prefix ends up as .jpg, as does text that is
    // no data URL at all.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("data:image/png;base64,"), QStringLiteral("screenshot.png")},
        {QStringLiteral("data:image/jpeg;base64,"), QStringLiteral("screenshot.jpg")},
        {QStringLiteral("DATA:IMAGE/PNG;BASE64,"), QStringLiteral("screenshot.jpg")},
        {QStringLiteral("whatever,"), QStringLiteral("screenshot.jpg")},
    };
    for (const auto& [prefix, entry] : cases) {
        SCOPED_TRACE(prefix.toStdString());
        auto f = bareFields(baseTime());
        f.contextScreenshotDataURL = prefix + payload;
        const auto error = exportItem(PipelineHistoryItem(f));
        ASSERT_FALSE(error) << error->description().toStdString();
        // The rows share one destination, and zip by default adds to an archive it finds. The
        // second row would therefore still list screenshot.png from the first if the old file were
        // not replaced.
        EXPECT_EQ(archiveEntries(destination()), QSet<QString>({QStringLiteral("case.json"), entry}));
        EXPECT_EQ(archiveEntry(destination(), entry), png);
        EXPECT_EQ(caseJson(destination()).value("pipeline").toObject().value("screenshot_path").toString(),
                  QStringLiteral("./") + entry);
    }
}

TEST_F(TestCaseExporterTest, SelectedTextFallsBackToTheShortcutSelection)
{
    struct Case {
        std::optional<QString> captured;
        std::optional<QString> selected;
        QString expected;
    };
    // Only an absent captured selection falls back. In the third row it is present but empty, so
    // the result is empty and "selected" is not used.
    const Case cases[] = {
        {QStringLiteral("captured"), QStringLiteral("selected"), QStringLiteral("captured")},
        {std::nullopt, QStringLiteral("selected"), QStringLiteral("selected")},
        {QString(), QStringLiteral("selected"), QString()},
        {std::nullopt, std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        auto f = bareFields(baseTime());
        f.capturedSelection = c.captured;
        f.selectedText = c.selected;
        // Builds the record in memory, so no archive is written. The "t" stamp and the export time
        // have no bearing on the member checked.
        const QJsonObject record = TestCaseExporter::caseRecord(PipelineHistoryItem(f), QStringLiteral("t"), baseTime(),
                                                                std::nullopt, std::nullopt);
        EXPECT_EQ(record.value("metadata").toObject().value("selected_text").toString(), c.expected);
    }
}

TEST_F(TestCaseExporterTest, FailuresLeaveNoArchive)
{
    // Each row starts from a valid bare record and applies one change, so the expected error has a
    // single cause.
    struct Case {
        const char* what;
        std::function<void(PipelineHistoryItem::Fields&)> change;
        QString zip;
        Kind kind;
        QString description;
    };
    const QString zip = QStringLiteral("/usr/bin/zip");
    // The first URL has a semicolon where the comma belongs. The second has 11 Base64 characters,
    // one short of a multiple of four because the padding is missing. /bin/false starts normally
    // and exits with 1, which is where the code in the last description comes from.
    const Case cases[] = {
        {"data URL without comma",
         [](auto& f) { f.contextScreenshotDataURL = QStringLiteral("data:image/png;base64;iVBORw0KGgo="); }, zip,
         Kind::screenshotDecodeFailed, QStringLiteral("Could not decode screenshot data URL")},
        {"data URL with broken Base64",
         [](auto& f) { f.contextScreenshotDataURL = QStringLiteral("data:image/png;base64,iVBORw0KGgo"); }, zip,
         Kind::screenshotDecodeFailed, QStringLiteral("Could not decode screenshot data URL")},
        {"audio file deleted since", [](auto& f) { f.audioFileName = QStringLiteral("gone.wav"); }, zip,
         Kind::missingAudioFile, QStringLiteral("Missing audio file for export: gone.wav")},
        {"audio name outside the folder", [](auto& f) { f.audioFileName = QStringLiteral("../secret.wav"); }, zip,
         Kind::missingAudioFile, QStringLiteral("Missing audio file for export: ../secret.wav")},
        {"audio name like an option", [](auto& f) { f.audioFileName = QStringLiteral("-T.wav"); }, zip,
         Kind::missingAudioFile, QStringLiteral("Missing audio file for export: -T.wav")},
        {"zip fails", [](auto&) {}, QStringLiteral("/bin/false"), Kind::zipFailed,
         QStringLiteral("zip exited with code 1")},
    };
    // Files that would be picked up if a check were missing.
    writeAudio(QStringLiteral("-T.wav"), "audio");
    // The copy lands one level above the audio folder, exactly where "../secret.wav" leads. Since
    // that file and "-T.wav" both exist, their rows can fail only because the name is refused.
    QFile::copy(writeAudio(QStringLiteral("present.wav"), "audio"), m_dir.path() + QStringLiteral("/secret.wav"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = bareFields(baseTime());
        c.change(f);
        // Removing any earlier output first means a file found after the export must come from
        // this row.
        QFile::remove(destination());
        const auto error = exportItem(PipelineHistoryItem(f), c.zip);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->description(), c.description);
        EXPECT_FALSE(QFileInfo::exists(destination()));
    }

    // A zip program that cannot start is the platform's error.
    const auto error = exportItem(PipelineHistoryItem(bareFields(baseTime())), m_dir.path() + QStringLiteral("/nozip"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::platform);
    // The wording comes from the system and can differ, so only its presence is checked.
    EXPECT_FALSE(error->description().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(destination()));
}

TEST_F(TestCaseExporterTest, APrivateFolderThatIsNotOursIsNeverWrittenInto)
{
    // Someone swapped the private temporary folder for a link to a folder of theirs.
    const QString privateFolder = AppPaths::privateTemporaryFolder();
    QTemporaryDir theirs;
    // The folder has to go first, because a link cannot be created under a name that is taken.
    ASSERT_TRUE(QDir(privateFolder).removeRecursively());
    ASSERT_TRUE(QFile::link(theirs.path(), privateFolder));

    const auto error = exportItem(PipelineHistoryItem(bareFields(baseTime())));
    // Removes the link itself and leaves its target alone. The real folder is restored before the
    // checks on the result, since a fatal check returns at once and later tests would inherit the
    // link.
    QFile::remove(privateFolder);
    ASSERT_TRUE(AppPaths::ensurePrivateTemporaryFolder());

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::tempDirectoryCreationFailed);
    EXPECT_TRUE(error->description().startsWith(QStringLiteral("Could not create temporary export directory: ")));
    // An error alone is not enough: nothing may have been written through the link before the
    // export gave up.
    EXPECT_TRUE(QDir(theirs.path()).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(destination()));
}

TEST_F(TestCaseExporterTest, ExportReplacesAnExistingFile)
{
    QDir().mkpath(QFileInfo(destination()).path());
    {
        // The inner scope closes the file, so its bytes are on disk before the export runs.
        QFile old(destination());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older export");
    }
    // A failed export leaves the earlier file alone.
    auto f = bareFields(baseTime());
    f.audioFileName = QStringLiteral("gone.wav");
    // A returned error is the expected outcome here; the audio file does not exist.
    ASSERT_TRUE(exportItem(PipelineHistoryItem(f)));
    QFile kept(destination());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("an older export"));
    kept.close();

    ASSERT_FALSE(exportItem(PipelineHistoryItem(bareFields(baseTime()))));
    // The old content was plain text, not a ZIP, so a readable listing shows that the file was
    // replaced rather than added to.
    EXPECT_EQ(archiveEntries(destination()), QSet<QString>{QStringLiteral("case.json")});
}

TEST_F(TestCaseExporterTest, ExportCrossesFileSystems)
{
    // The private temporary folder is often a tmpfs while the destination is on disk, where
    // a plain rename fails.
    QTemporaryDir other(QStringLiteral("/dev/shm/zk-export-XXXXXX"));
    ASSERT_TRUE(other.isValid()) << "this test needs a writable /dev/shm";
    // The struct keyword is required because stat is also the name of a function.
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat(QFile::encodeName(AppPaths::privateTemporaryFolder()).constData(), &a), 0);
    ASSERT_EQ(::stat(QFile::encodeName(other.path()).constData(), &b), 0);
    // st_dev identifies the file system. With equal values a plain rename would work and the test
    // would prove nothing, so it stops here.
    ASSERT_NE(a.st_dev, b.st_dev) << "/dev/shm is on the same file system as the temporary folder";

    const QString target = other.path() + QStringLiteral("/case.zip");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older");
    }
    const PipelineHistoryItem item(bareFields(baseTime()));
    // Calls writeZip() directly because exportItem() has a fixed destination. The zip program is
    // left at its default, which covers that path too.
    const auto error =
        TestCaseExporter::writeZip(item, audioDir(), TestCaseExporter::isoTimestamp(item.timestamp()), target);
    ASSERT_FALSE(error) << error->description().toStdString();
    EXPECT_EQ(archiveEntries(target), QSet<QString>{QStringLiteral("case.json")});
    // If the move goes through an intermediate file beside the target, that file must be gone and
    // the older one replaced.
    EXPECT_EQ(QDir(other.path()).entryList(QDir::Files), QStringList{QStringLiteral("case.zip")});
}

TEST(TestCaseExporterTimes, FileTimestampIsUtcWhateverTheZone)
{
    // The zone is process-wide state. This test uses no fatal checks, so the restore at the end is
    // reached even when a comparison fails.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "XYZ-13"); // thirteen hours east of UTC, no tz database needed
    ::tzset();
    // Late evening is chosen so the date differs too: 23:30 UTC on 7 March is 12:30 on 8 March in
    // this zone. A stamp built from local time would show the wrong day.
    const QDateTime lateUtc(QDate(2025, 3, 7), QTime(23, 30, 0), Qt::UTC);
    // 999 milliseconds are cut off, not rounded up to second 04. The last three rows are one
    // instant in three notations, UTC, local and five hours west, and must give the same text.
    const std::pair<QDateTime, QString> cases[] = {
        {baseTime(), QStringLiteral("2025-03-07T09-05-03")},
        {baseTime().addMSecs(999), QStringLiteral("2025-03-07T09-05-03")},
        {lateUtc, QStringLiteral("2025-03-07T23-30-00")},
        {lateUtc.toLocalTime(), QStringLiteral("2025-03-07T23-30-00")},
        {lateUtc.toOffsetFromUtc(-5 * 3600), QStringLiteral("2025-03-07T23-30-00")},
    };
    for (const auto& [time, expected] : cases)
        EXPECT_EQ(TestCaseExporter::isoTimestamp(time), expected) << time.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(lateUtc.toLocalTime().date(), QDate(2025, 3, 8)); // the zone really is in effect
    EXPECT_EQ(TestCaseExporter::internetDateTime(lateUtc.toLocalTime()), QStringLiteral("2025-03-07T23:30:00Z"));
    EXPECT_EQ(TestCaseExporter::internetDateTime(baseTime().addMSecs(640)), QStringLiteral("2025-03-07T09:05:03Z"));

    // The record gets its time in local form, so the proposed name must convert it to UTC as well.
    auto f = bareFields(lateUtc.toLocalTime());
    EXPECT_EQ(TestCaseExporter::proposedFileName(PipelineHistoryItem(f)),
              QStringLiteral("zerbkorvel-case-2025-03-07T23-30-00.zip"));

    // A null value means TZ was not set at all, which differs from set but empty, so it is unset
    // again instead of being given an empty value.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    ::tzset();
}

TEST(TestCaseExporterDataURL, DecodesTheTextAfterTheLastComma)
{
    // Only the text after the last comma counts, so "SGVsbG8=,SGk=" gives "Hi". Spaces, line
    // breaks and "*" are skipped before decoding. Seven characters without padding, or "=" in the
    // middle, are rejected. Nothing after the comma is valid and gives empty bytes, while a
    // missing comma gives no value.
    const std::pair<QString, std::optional<QByteArray>> cases[] = {
        {QStringLiteral("data:text/plain;base64,SGVsbG8="), QByteArray("Hello")},
        {QStringLiteral("SGVsbG8=,SGk="), QByteArray("Hi")},
        {QStringLiteral("x,SG Vs\nbG8=*"), QByteArray("Hello")},
        {QStringLiteral("no scheme at all,SGk="), QByteArray("Hi")},
        {QStringLiteral("data:,"), QByteArray()},
        {QStringLiteral("SGVsbG8="), std::nullopt},
        {QStringLiteral("data:,SGVsbG8"), std::nullopt},
        {QStringLiteral("data:,SG=VsbG8"), std::nullopt},
        {QStringLiteral("data:,SGVsbG8=,"), QByteArray()},
    };
    // Comparing optionals keeps "decoded to nothing" apart from "could not be decoded".
    for (const auto& [url, bytes] : cases)
        EXPECT_EQ(TestCaseExporter::decodeDataURL(url), bytes) << url.toStdString();
}

// Returns the first visible match, or null. The order of top-level widgets is not defined, so this
// suits moments when at most one widget of the type is open. Hidden ones are skipped because a
// closed dialog may still await deletion.
template <typename T> T* visibleTopLevel()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
            return t;
    }
    return nullptr;
}

TEST_F(TestCaseExporterTest, SavePanelExportsToTheChosenFileAndAlertsOnFailure)
{
    const PipelineHistoryItem item(bareFields(baseTime()));
    // exportItem() is not used here, so the output folder has to be created by the test.
    QDir().mkpath(QFileInfo(destination()).path());

    // Cancelling does nothing.
    TestCaseExporter::exportWithSavePanel(item, audioDir());
    // The dialog is looked up straight after the call, so exportWithSavePanel() has to open it and
    // return without waiting for the user.
    QFileDialog* dialog = visibleTopLevel<QFileDialog>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export Test Case"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // first() must not be called on an empty list, hence the fatal check.
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    EXPECT_EQ(QFileInfo(dialog->selectedFiles().first()).fileName(),
              QStringLiteral("zerbkorvel-case-2025-03-07T09-05-03.zip"));
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("zk_export_message"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), QStringLiteral("Choose where to save the test case ZIP."));
    dialog->reject();
    // Runs the event loop so that the dialog's closing, and an alert wrongly raised by it, would
    // have taken effect before the checks.
    QTest::qWait(50);
    EXPECT_FALSE(visibleTopLevel<QFileDialog>());
    EXPECT_FALSE(visibleTopLevel<QMessageBox>());

    // Confirming builds the archive off the main thread.
    TestCaseExporter::exportWithSavePanel(item, audioDir());
    dialog = visibleTopLevel<QFileDialog>();
    ASSERT_TRUE(dialog);
    // The cancelled round wrote nothing, so this name is still free and no overwrite question can
    // hold up the accept.
    dialog->selectFile(destination());
    // The call is virtual, so going through the base class still runs the file dialog's own accept
    // handling.
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept is protected
    // Waits with the event loop running, for at most ten seconds, so work handed between threads
    // can be delivered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(destination()); }, 10000));
    // Listing the archive as soon as it exists relies on it appearing at the destination already
    // complete.
    EXPECT_EQ(archiveEntries(destination()), QSet<QString>{QStringLiteral("case.json")});

    // A failure is shown in an alert.
    auto f = bareFields(baseTime());
    // The markup in the name shows whether the alert displays text literally or interprets it.
    f.audioFileName = QStringLiteral("<b>gone</b>.wav");
    TestCaseExporter::exportWithSavePanel(PipelineHistoryItem(f), audioDir());
    dialog = visibleTopLevel<QFileDialog>();
    ASSERT_TRUE(dialog);
    dialog->selectFile(m_dir.path() + QStringLiteral("/out/failed.zip"));
    static_cast<QDialog*>(dialog)->accept(); // QFileDialog::accept is protected
    QMessageBox* box = nullptr;
    // The condition also stores the box it finds, so the pointer is ready for use once the wait
    // succeeds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return (box = visibleTopLevel<QMessageBox>()) != nullptr; }, 10000));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Export Failed"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Missing audio file for export: <b>gone</b>.wav"));
    // This is the object name Qt itself gives the label inside a message box, so the lookup
    // depends on Qt's internals.
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(informative);
    // As plain text the tags appear as typed; automatic detection could render them as bold.
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + QStringLiteral("/out/failed.zip")));
    box->close();
    // Lets the closing of the box be processed before the fixture is torn down.
    QTest::qWait(20);
}

} // namespace
