/*
 * Runs the history store against real SQLite files in temporary folders and checks what it keeps,
 * returns and reports. Tests mostly append fixture records, close or reopen the store, and compare
 * what it loads, newest first. A second raw connection stands in for another program: it inserts
 * odd rows, holds a lock, adds failing triggers or makes a foreign layout. Where a test reopens or
 * damages the file, inner blocks close one connection before the next step, so that order matters.
 * Calls that remove runs return the audio file names of those runs, which the tests check along
 * with the remaining rows.
 */
#include "history/PipelineHistoryStore.h"

#include "HistoryFixtures.h"
#include "platform/AppName.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include <sys/stat.h>

using namespace HistoryFixtures;

namespace {

// Gives the permission bits, including set-id and sticky, so an unexpected extra bit fails the
// comparison as well. A file that cannot be examined gives -1, which equals no expected mode.
int fileMode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

QStringList audioNames(const QList<PipelineHistoryItem>& items)
{
    QStringList names;
    for (const auto& item : items)
        names << item.audioFileName().value_or(QStringLiteral("<none>"));
    return names;
}

// A second, independent connection to the same file, to look at or tamper with the
// database the way another program would.
class RawDatabase {
public:
    // The connection name comes from the path, so only one of these may exist per path at a time:
    // Qt replaces an existing connection when the same name is added again.
    explicit RawDatabase(const QString& path) : m_name(QStringLiteral("raw-") + path)
    {
        // This handle ends with the constructor. Later calls look the connection up by name, so no
        // copy is left when the destructor removes it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    ~RawDatabase()
    {
        // The false keeps Qt from reopening the connection just to close it. The temporary handle
        // is gone by the end of this statement, as removeDatabase requires.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    // Values bind to the question marks in order. A failed assertion leaves only this function;
    // the calling test goes on with a failure recorded.
    void exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
        for (const auto& v : values)
            q.addBindValue(v);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }

    // First column of the first row, or an invalid QVariant if the statement fails or gives no
    // row. The query ends on return, so it holds no read open on the file.
    QVariant scalar(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        if (!q.exec(sql) || !q.next())
            return {};
        return q.value(0);
    }

private:
    QString m_name;
};

// GoogleTest makes a new fixture object for each test, so each gets its own empty temporary
// folder, which is removed along with the object.
class PipelineHistoryStoreTest : public ::testing::Test {
protected:
    // Two levels below the temporary folder, neither of which exists yet, so the store has to
    // create them.
    QString folder() const { return m_dir.path() + QStringLiteral("/data/ZerbKorvel"); }
    QString dbPath() const { return folder() + QStringLiteral("/PipelineHistory.sqlite"); }

    // Appends `count` runs "run-<i>", one minute apart, oldest first; with gaps, runs 3, 7,
    // 11, ... have no audio file.
    static void fill(PipelineHistoryStore& store, int count, int maxCount = 1000, bool gaps = true)
    {
        // Run i gets the time base + i minutes, so a higher number is a newer run: run-0 is the
        // first to be trimmed and the last to be loaded.
        for (int i = 0; i < count; ++i) {
            auto f = fullFields(QStringLiteral("run-%1").arg(i), baseTime().addSecs(60 * i));
            if (gaps && i % 4 == 3)
                f.audioFileName.reset();
            // The default maximum of 1000 lies above the counts used here, so append trims nothing
            // unless a test passes a smaller one.
            ASSERT_TRUE(store.append(PipelineHistoryItem(f), maxCount).ok());
        }
    }

    QTemporaryDir m_dir;
};

// The store stays open throughout, because SQLite normally deletes the -wal and -shm files when
// the last connection closes.
TEST_F(PipelineHistoryStoreTest, CreatesPrivateFilesWithWriteAheadLog)
{
    PipelineHistoryStore store(folder());
    ASSERT_EQ(store.backing(), PipelineHistoryStore::Backing::file);
    EXPECT_EQ(store.databasePath(), dbPath());
    ASSERT_TRUE(store.append(PipelineHistoryItem(fullFields(QStringLiteral("a"), baseTime())), 20).ok());

    // Only the owner may enter the folder or read the files; the companions count too, since the
    // WAL holds the same texts as the database.
    EXPECT_EQ(fileMode(folder()), 0700);
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        SCOPED_TRACE(suffix.toStdString());
        EXPECT_EQ(fileMode(dbPath() + suffix), 0600);
    }

    // Bytes 18 and 19 of the header are 2 in a database in WAL mode.
    QFile file(dbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(100);
    ASSERT_EQ(header.size(), 100);
    // The length is given because the 16-byte signature includes its terminating zero.
    EXPECT_TRUE(header.startsWith(QByteArray("SQLite format 3\0", 16)));
    EXPECT_EQ(int(header[18]), 2);
    EXPECT_EQ(int(header[19]), 2);
    RawDatabase raw(dbPath());
    // A separate connection sees the mode as well, so it is a property of the file and not a
    // setting of the store's own connection.
    EXPECT_EQ(raw.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

TEST_F(PipelineHistoryStoreTest, DefaultFolderIsTheApplicationFolderInTheDataHome)
{
    // Must be set up before the store, whose default constructor takes its folder from the data
    // home.
    ScopedXdgHome home;
    {
        PipelineHistoryStore store;
        ASSERT_EQ(store.backing(), PipelineHistoryStore::Backing::file);
        EXPECT_EQ(store.databasePath(), home.dataHome() + QLatin1Char('/') + AppName::displayName() +
                                            QStringLiteral("/PipelineHistory.sqlite"));
    }
    // Looked up again after the store is closed: the file remains.
    EXPECT_TRUE(QFileInfo::exists(home.dataHome() + QLatin1Char('/') + AppName::displayName() +
                                  QStringLiteral("/PipelineHistory.sqlite")));
}

// Times and insertion order differ on purpose: bare, full, empty go in, while newest first gives
// full (+0.123 s), bare (-60 s), empty (-120 s).
TEST_F(PipelineHistoryStoreTest, EveryFieldSurvivesReopening)
{
    const PipelineHistoryItem full(fullFields(QStringLiteral("full"), baseTime().addMSecs(123)));
    const PipelineHistoryItem bare(bareFields(baseTime().addSecs(-60)));
    // Present but empty optionals and empty required texts must not turn into absent ones.
    auto emptyFields = fullFields(QString(), baseTime().addSecs(-120));
    emptyFields.intent = PipelineHistoryItemIntent::commandManual;
    // QString() is null and QStringLiteral("") is empty but not null. Qt compares the two as
    // equal, and both have to come back as a present, empty text.
    emptyFields.selectedText = QString();
    emptyFields.capturedSelection = QStringLiteral("");
    emptyFields.systemPrompt = QString();
    emptyFields.contextWindowTitle = QString();
    emptyFields.rawTranscript = QString();
    emptyFields.postProcessedTranscript = QString();
    emptyFields.customVocabulary = QString();
    const PipelineHistoryItem empty(emptyFields);

    {
        PipelineHistoryStore store(folder());
        for (const auto& item : {bare, full, empty})
            ASSERT_TRUE(store.append(item, 20).ok());
    }
    // The first store is closed by now, so everything read here comes from the file and not from
    // objects kept in memory.
    PipelineHistoryStore reopened(folder());
    ASSERT_EQ(reopened.backing(), PipelineHistoryStore::Backing::file);
    const auto items = reopened.loadAllHistory();
    ASSERT_EQ(items.size(), 3);
    expectSameFields(items[0], full);
    expectSameFields(items[1], bare);
    expectSameFields(items[2], empty);
    ASSERT_TRUE(items[2].selectedText().has_value());
    EXPECT_TRUE(items[2].selectedText()->isEmpty());
}

// The names carry the minutes, so the expected list can be read as times. The negative offset puts
// one run before the base time.
TEST_F(PipelineHistoryStoreTest, LoadsNewestFirstWhateverTheInsertionOrder)
{
    PipelineHistoryStore store(folder());
    for (int minutes : {5, -10, 30, 0, 12}) {
        auto f = bareFields(baseTime().addSecs(60 * minutes));
        f.audioFileName = QStringLiteral("at%1.wav").arg(minutes);
        ASSERT_TRUE(store.append(PipelineHistoryItem(f), 20).ok());
    }
    EXPECT_EQ(audioNames(store.loadAllHistory()),
              QStringList({"at30.wav", "at12.wav", "at5.wav", "at0.wav", "at-10.wav"}));
}

// Checks the removed names, the number left and the newest survivor for several sizes, including
// nothing to remove, an empty store and a negative limit.
TEST_F(PipelineHistoryStoreTest, TrimKeepsTheNewestAndReturnsRemovedAudioNames)
{
    struct Case {
        int stored;
        bool gaps; // runs 3, 7, 11, ... without audio file
        int keep;
        QStringList removed; // newest first
        int remaining;
    };
    // With 25 runs and 20 to keep, runs 0 to 4 go. With gaps run 3 has no audio (3 % 4 == 3), so
    // four names come back for five removed runs. A limit of -3 acts like 0 and removes
    // everything.
    const Case cases[] = {
        {25, false, 20, {"run-4.wav", "run-3.wav", "run-2.wav", "run-1.wav", "run-0.wav"}, 20},
        {25, true, 20, {"run-4.wav", "run-2.wav", "run-1.wav", "run-0.wav"}, 20},
        {22, true, 20, {"run-1.wav", "run-0.wav"}, 20},
        {20, true, 20, {}, 20},
        {3, true, 20, {}, 3},
        {5, true, 0, {"run-4.wav", "run-2.wav", "run-1.wav", "run-0.wav"}, 0},
        {5, true, -3, {"run-4.wav", "run-2.wav", "run-1.wav", "run-0.wav"}, 0},
        {0, true, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " runs, keep " << c.keep);
        QTemporaryDir dir;
        PipelineHistoryStore store(dir.path());
        // The large maximum leaves all trimming to the explicit call below.
        fill(store, c.stored, 1000, c.gaps);
        const auto removed = store.trim(c.keep);
        ASSERT_TRUE(removed.ok()) << removed.error().toStdString();
        EXPECT_EQ(removed.value(), c.removed);
        const auto left = store.loadAllHistory();
        ASSERT_EQ(left.size(), c.remaining);
        if (!left.isEmpty()) {
            // The newest run is number stored - 1: with 25 stored, "raw run-24" must still be in
            // front.
            EXPECT_EQ(left.front().rawTranscript(), QStringLiteral("raw run-%1").arg(c.stored - 1));
        }
    }
}

// Twenty runs plus one a day later make 21, so the same append call removes run-0 and returns its
// audio name.
TEST_F(PipelineHistoryStoreTest, AppendTrimsToItsMaximum)
{
    PipelineHistoryStore store(folder());
    fill(store, 20);
    const auto removed =
        store.append(PipelineHistoryItem(fullFields(QStringLiteral("new"), baseTime().addDays(1))), 20);
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(removed.value(), QStringList{"run-0.wav"});
    const auto items = store.loadAllHistory();
    ASSERT_EQ(items.size(), 20);
    EXPECT_EQ(items.front().audioFileName(), QStringLiteral("new.wav"));
    EXPECT_EQ(items.back().audioFileName(), QStringLiteral("run-1.wav"));
}

// The id is not a unique key in the table: appending a record again adds a row instead of failing
// or replacing the first.
TEST_F(PipelineHistoryStoreTest, SameRecordTwiceGivesTwoRows)
{
    PipelineHistoryStore store(folder());
    const PipelineHistoryItem item(fullFields(QStringLiteral("twice"), baseTime()));
    ASSERT_TRUE(store.append(item, 20).ok());
    ASSERT_TRUE(store.append(item, 20).ok());
    const auto items = store.loadAllHistory();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].id(), item.id());
    EXPECT_EQ(items[1].id(), item.id());

    // Deleting by that id removes one of them only.
    const auto removed = store.deleteItem(item.id());
    ASSERT_TRUE(removed.ok());
    EXPECT_EQ(removed.value(), QStringLiteral("twice.wav"));
    EXPECT_EQ(store.loadAllHistory().size(), 1);
}

// An update finds its row by id, overwrites one group of columns and leaves the others as first
// stored. The old and new tags differ, so most texts show which record they came from.
TEST_F(PipelineHistoryStoreTest, UpdateRewritesOnlyTheRetriedFields)
{
    PipelineHistoryStore store(folder());
    const PipelineHistoryItem stored(fullFields(QStringLiteral("old"), baseTime()));
    const PipelineHistoryItem other(fullFields(QStringLiteral("other"), baseTime().addSecs(-5)));
    ASSERT_TRUE(store.append(stored, 20).ok());
    ASSERT_TRUE(store.append(other, 20).ok());

    // An id that is not stored changes nothing.
    ASSERT_TRUE(store.update(PipelineHistoryItem(fullFields(QStringLiteral("stranger"), baseTime()))).ok());

    // The timestamp three days later must not reach the row; the original time of the run is kept.
    auto f = fullFields(QStringLiteral("new"), baseTime().addDays(3));
    f.id = stored.id();
    f.intent = PipelineHistoryItemIntent::commandManual;
    // Optionals cleared in the new record must clear the stored columns too, instead of leaving
    // the old values behind.
    f.selectedText.reset();
    f.contextAppName.reset();
    f.debugStatus = QStringLiteral("Retried");
    ASSERT_TRUE(store.update(PipelineHistoryItem(f)).ok());

    const auto items = store.loadAllHistory();
    // Still two rows: the record with the unknown id was not inserted by the update.
    ASSERT_EQ(items.size(), 2);
    const auto& row = items[0].fields();
    ASSERT_EQ(row.id, stored.id());
    // Overwritten from the new record.
    EXPECT_EQ(row.intent, PipelineHistoryItemIntent::commandManual);
    EXPECT_EQ(row.selectedText, std::nullopt);
    EXPECT_EQ(row.capturedSelection, f.capturedSelection);
    EXPECT_EQ(row.rawTranscript, f.rawTranscript);
    EXPECT_EQ(row.postProcessedTranscript, f.postProcessedTranscript);
    EXPECT_EQ(row.postProcessingPrompt, f.postProcessingPrompt);
    EXPECT_EQ(row.systemPrompt, f.systemPrompt);
    EXPECT_EQ(row.contextSystemPrompt, f.contextSystemPrompt);
    EXPECT_EQ(row.postProcessingStatus, f.postProcessingStatus);
    EXPECT_EQ(row.debugStatus, QStringLiteral("Retried"));
    EXPECT_EQ(row.contextAppName, std::nullopt);
    EXPECT_EQ(row.contextBundleIdentifier, f.contextBundleIdentifier);
    EXPECT_EQ(row.contextWindowTitle, f.contextWindowTitle);
    // Kept as stored.
    const auto& s = stored.fields();
    EXPECT_EQ(row.timestamp, s.timestamp);
    EXPECT_EQ(row.contextSummary, s.contextSummary);
    EXPECT_EQ(row.contextPrompt, s.contextPrompt);
    EXPECT_EQ(row.contextScreenshotDataURL, s.contextScreenshotDataURL);
    EXPECT_EQ(row.contextScreenshotStatus, s.contextScreenshotStatus);
    EXPECT_EQ(row.customVocabulary, s.customVocabulary);
    EXPECT_EQ(row.audioFileName, s.audioFileName);

    // The neighbouring row is compared in full, so an update that touched more than its own id
    // would show.
    expectSameFields(items[1], other);
}

// An unknown id and a run without audio both succeed with no name, so the result alone does not
// tell whether a row was deleted; the remaining rows do.
TEST_F(PipelineHistoryStoreTest, DeleteReturnsTheRunsAudioName)
{
    PipelineHistoryStore store(folder());
    const PipelineHistoryItem withAudio(fullFields(QStringLiteral("a"), baseTime()));
    const PipelineHistoryItem withoutAudio(bareFields(baseTime().addSecs(1)));
    ASSERT_TRUE(store.append(withAudio, 20).ok());
    ASSERT_TRUE(store.append(withoutAudio, 20).ok());

    const auto unknown = store.deleteItem(QUuid::createUuid());
    ASSERT_TRUE(unknown.ok());
    EXPECT_EQ(unknown.value(), std::nullopt);
    EXPECT_EQ(store.loadAllHistory().size(), 2);

    const auto noAudio = store.deleteItem(withoutAudio.id());
    ASSERT_TRUE(noAudio.ok());
    EXPECT_EQ(noAudio.value(), std::nullopt);

    const auto audio = store.deleteItem(withAudio.id());
    ASSERT_TRUE(audio.ok());
    EXPECT_EQ(audio.value(), QStringLiteral("a.wav"));
    // The run without audio was really deleted, though its call returned no name.
    EXPECT_TRUE(store.loadAllHistory().isEmpty());
}

TEST_F(PipelineHistoryStoreTest, RowsWithMissingValuesReadBackWithReplacements)
{
    {
        PipelineHistoryStore store(folder()); // creates the table
    }
    // The timestamp column holds milliseconds since the Unix epoch.
    const qint64 t = baseTime().toMSecsSinceEpoch();
    // The first three members go into the row, the last three are what loading must make of them.
    struct Case {
        QVariant intent;
        QVariant screenshotStatus;
        QVariant rawTranscript;
        PipelineHistoryItemIntent expectedIntent;
        QString expectedStatus;
        QString expectedRaw;
    };
    // A typed null, which is bound as SQL NULL and not as an empty text.
    const QVariant null(QMetaType::fromType<QString>());
    // A missing status becomes "available (image)" and a missing transcript an empty text. An
    // intent that is missing or unknown reads as dictation; "Command:Manual" is unknown because
    // the match respects letter case.
    const Case cases[] = {
        {QStringLiteral("command:manual"), QStringLiteral("denied"), QStringLiteral("r"),
         PipelineHistoryItemIntent::commandManual, QStringLiteral("denied"), QStringLiteral("r")},
        {QStringLiteral("command:automatic"), null, null, PipelineHistoryItemIntent::commandAutomatic,
         QStringLiteral("available (image)"), QString()},
        {null, null, QStringLiteral("r"), PipelineHistoryItemIntent::dictation, QStringLiteral("available (image)"),
         QStringLiteral("r")},
        {QStringLiteral("Command:Manual"), QStringLiteral("x"), QStringLiteral("r"),
         PipelineHistoryItemIntent::dictation, QStringLiteral("x"), QStringLiteral("r")},
    };
    {
        RawDatabase raw(dbPath());
        int i = 0;
        for (const Case& c : cases) {
            // Each row is a second older than the one before, so loading newest first returns the
            // rows in the order of the table above.
            raw.exec(QStringLiteral("INSERT INTO PipelineHistoryEntry (id, timestamp, intent, "
                                    "contextScreenshotStatus, rawTranscript) VALUES (?, ?, ?, ?, ?)"),
                     {QUuid::createUuid().toString(QUuid::WithoutBraces), t - i * 1000, c.intent, c.screenshotStatus,
                      c.rawTranscript});
            ++i;
        }
        // A row without a timestamp reads back with the moment of reading; it sorts last.
        raw.exec(QStringLiteral("INSERT INTO PipelineHistoryEntry (id) VALUES (?)"),
                 {QUuid::createUuid().toString(QUuid::WithoutBraces)});
    }
    // Taken before the read, with a second to spare, as the lower bound for the timestamp that is
    // filled in while reading.
    const QDateTime beforeRead = QDateTime::currentDateTimeUtc().addSecs(-1);
    PipelineHistoryStore store(folder());
    const auto items = store.loadAllHistory();
    ASSERT_EQ(items.size(), int(std::size(cases)) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[int(i)].intent(), cases[i].expectedIntent);
        EXPECT_EQ(items[int(i)].contextScreenshotStatus(), cases[i].expectedStatus);
        EXPECT_EQ(items[int(i)].rawTranscript(), cases[i].expectedRaw);
        // The insert left these columns out: a required text reads as empty, an optional as
        // absent.
        EXPECT_EQ(items[int(i)].postProcessedTranscript(), QString());
        EXPECT_EQ(items[int(i)].selectedText(), std::nullopt);
    }
    // The row is last although its replaced timestamp is the newest, so the order follows the
    // stored values and not the replacements.
    EXPECT_GE(items.back().timestamp(), beforeRead);
    EXPECT_EQ(items.back().intent(), PipelineHistoryItemIntent::dictation);
}

// An audio name read from the database is checked again. One that does not pass is dropped, while
// its run still loads.
TEST_F(PipelineHistoryStoreTest, UnsafeAudioNamesFromTheDatabaseAreRefused)
{
    {
        PipelineHistoryStore store(folder());
        fill(store, 1);
    }
    // Path separators, a leading dash, two dots in a row even inside a name, an empty name and an
    // embedded zero character are each refused.
    const QStringList unsafe = {"../../.bashrc",
                                "sub/dir.wav",
                                "/etc/passwd",
                                "-rf.wav",
                                "..",
                                "a..b.wav",
                                "",
                                QStringLiteral("nul") + QChar(0) + QStringLiteral(".wav")};
    {
        RawDatabase raw(dbPath());
        int i = 1;
        for (const QString& name : unsafe) {
            // Counting starts at 1, so these rows are all newer than run-0, which therefore stays
            // at the end of the list.
            raw.exec(QStringLiteral("INSERT INTO PipelineHistoryEntry (id, timestamp, audioFileName) "
                                    "VALUES (?, ?, ?)"),
                     {QUuid::createUuid().toString(QUuid::WithoutBraces),
                      baseTime().addSecs(60 * i++).toMSecsSinceEpoch(), name});
        }
    }
    PipelineHistoryStore store(folder());
    const auto items = store.loadAllHistory();
    ASSERT_EQ(items.size(), unsafe.size() + 1);
    for (int i = 0; i < unsafe.size(); ++i)
        EXPECT_EQ(items[i].audioFileName(), std::nullopt) << i;
    EXPECT_EQ(items.back().audioFileName(), QStringLiteral("run-0.wav"));

    // Deleting must not hand out the refused name either, since the returned name is meant to
    // identify the run's audio file.
    const auto deleted = store.deleteItem(items.front().id());
    ASSERT_TRUE(deleted.ok());
    EXPECT_EQ(deleted.value(), std::nullopt);
    const auto cleared = store.clearAll();
    ASSERT_TRUE(cleared.ok());
    // clearAll still deletes the rows with refused names but reports only the one acceptable name.
    EXPECT_EQ(cleared.value(), QStringList{"run-0.wav"});
}

// The check itself, without a store: spaces and a leading dot are allowed, while an empty name,
// the dot entries, separators, a leading dash and a zero character are not.
TEST(PipelineHistoryStoreNames, SafeAudioFileNames)
{
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E.wav"), true},
        {QStringLiteral("take 1.wav"), true},
        {QStringLiteral(".hidden.wav"), true},
        {QStringLiteral(""), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("../x.wav"), false},
        {QStringLiteral("a/b.wav"), false},
        {QStringLiteral("-n.wav"), false},
        {QStringLiteral("x") + QChar(0), false},
    };
    for (const auto& [name, safe] : cases)
        EXPECT_EQ(PipelineHistoryStore::isSafeAudioFileName(name), safe) << name.toStdString();
}

// Three kinds of unusable file must each end in a fresh working database, with the old bytes kept
// under a new name.
TEST_F(PipelineHistoryStoreTest, DamagedDatabaseIsMovedAsideAndRecreated)
{
    struct Case {
        const char* what;
        std::function<void(const QString&)> damage;
    };
    const Case cases[] = {
        {"garbage bytes",
         [](const QString& path) {
             // A fixed pattern (0, 239, 222, ...) instead of random bytes, so each run tests the
             // same content.
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             QByteArray junk;
             for (int i = 0; i < 8192; ++i)
                 junk.append(char((i * 7919) & 0xff));
             f.write(junk);
         }},
        {"a few bytes of text",
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write("not a database\n");
         }},
        {"a database of some other layout",
         [](const QString& path) {
             // Removed first, so SQLite starts a new file: a valid database whose table has the
             // right name but none of the expected columns.
             QFile::remove(path);
             RawDatabase raw(path);
             raw.exec(QStringLiteral("CREATE TABLE PipelineHistoryEntry (something TEXT)"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/PipelineHistory.sqlite");
        {
            // Closed before the damage is done, so no open connection writes to the file
            // afterwards.
            PipelineHistoryStore store(dir.path());
            fill(store, 3);
        }
        c.damage(path);
        // Companions that do not belong to any database; the recreated one must not pick them up.
        for (const char* suffix : {"-wal", "-shm"}) {
            QFile f(path + QLatin1String(suffix));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("junk companion");
        }
        // Read before the store opens the path, to compare with the copy set aside later.
        QByteArray damaged;
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            damaged = f.readAll();
        }
        // An earlier set-aside copy: only the latest one stays.
        {
            QFile f(path + QStringLiteral(".corrupt-20250101T000000Z"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("older copy");
        }

        // The message is printed by the constructor, so the capture has to surround it.
        testing::internal::CaptureStdout();
        PipelineHistoryStore store(dir.path());
        const std::string out = testing::internal::GetCapturedStdout();
        // The whole output is compared: recovery worked, so no message about falling back to
        // memory may follow.
        EXPECT_EQ(out, "[PipelineHistoryStore] Failed to load persistent store at " + path.toStdString() +
                           ". Attempting recovery.\n");
        ASSERT_EQ(store.backing(), PipelineHistoryStore::Backing::file);
        EXPECT_TRUE(store.loadAllHistory().isEmpty());
        EXPECT_EQ(fileMode(path), 0600);

        // The new database must accept writes, not merely open. This append also ensures there is
        // a WAL to look at below.
        ASSERT_TRUE(store.append(PipelineHistoryItem(bareFields(baseTime())), 20).ok());
        EXPECT_EQ(store.loadAllHistory().size(), 1);
        // The junk companions went with the database: the new WAL file is SQLite's own.
        QFile wal(path + QStringLiteral("-wal"));
        ASSERT_TRUE(wal.open(QIODevice::ReadOnly));
        // "junk companion" is 14 bytes long, so exactly the planted text would be read if the old
        // file were still there.
        EXPECT_NE(wal.read(14), QByteArray("junk companion"));

        // The damaged file (with whatever companions it still had) was set aside, not
        // deleted; the older copy went.
        const QStringList aside =
            QDir(dir.path()).entryList({QStringLiteral("PipelineHistory.sqlite.corrupt-*")}, QDir::Files, QDir::Name);
        ASSERT_FALSE(aside.isEmpty());
        // Sorted by name, the bare copy comes before the same name with -wal or -shm added, so the
        // first entry is the database itself.
        const QString base = aside.first();
        EXPECT_NE(base, QStringLiteral("PipelineHistory.sqlite.corrupt-20250101T000000Z"));
        // Every entry must belong to that one copy, which also proves that the older copy is gone.
        for (const QString& name : aside)
            EXPECT_TRUE(name == base || name == base + QStringLiteral("-wal") || name == base + QStringLiteral("-shm"))
                << name.toStdString();
        QFile kept(dir.path() + QLatin1Char('/') + base);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), damaged);
    }
}

// A lock is not damage: the file must stay where it is, and only this store object works in
// memory.
TEST_F(PipelineHistoryStoreTest, LockedDatabaseIsKeptAndThisRunUsesMemory)
{
    {
        PipelineHistoryStore store(folder());
        fill(store, 3);
    }
    {
        // Another program holds the file locked past the busy timeout.
        RawDatabase raw(dbPath());
        // In WAL mode readers get past an exclusive transaction, so the file is first switched to
        // a rollback journal. That needs the first store closed, as no other connection may be
        // open.
        ASSERT_EQ(raw.scalar(QStringLiteral("PRAGMA journal_mode=DELETE")).toString(), QStringLiteral("delete"));
        raw.exec(QStringLiteral("BEGIN EXCLUSIVE"));

        testing::internal::CaptureStdout();
        PipelineHistoryStore store(folder());
        // Ends the capture and drops the text; only the resulting state matters here.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(store.backing(), PipelineHistoryStore::Backing::memory);
        EXPECT_TRUE(store.loadAllHistory().isEmpty());
        raw.exec(QStringLiteral("COMMIT"));
    }
    // No set-aside copy may exist, or the history would have been moved away just for being in
    // use.
    EXPECT_TRUE(QDir(folder()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files).isEmpty());

    // Once the lock is gone the runs are all there.
    PipelineHistoryStore store(folder());
    ASSERT_EQ(store.backing(), PipelineHistoryStore::Backing::file);
    EXPECT_EQ(store.loadAllHistory().size(), 3);
}

// Creating the database and recovering it both fail, so the constructor prints both messages and
// the store still works, in memory.
TEST_F(PipelineHistoryStoreTest, FallsBackToMemoryWhenNoDatabaseCanBeCreated)
{
    // A plain file where a parent folder should be: nothing can be created below it,
    // whoever runs the test.
    const QString blocker = m_dir.path() + QStringLiteral("/blocker");
    {
        QFile f(blocker);
        // Opening for writing creates the empty file, which the end of the block closes.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString unreachable = blocker + QStringLiteral("/ZerbKorvel");

    testing::internal::CaptureStdout();
    PipelineHistoryStore store(unreachable);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[PipelineHistoryStore] Failed to load persistent store at " + unreachable.toStdString() +
                       "/PipelineHistory.sqlite. Attempting recovery.\n"
                       "[PipelineHistoryStore] Failed to recover persistent store. Falling back to in-memory "
                       "history.\n");
    ASSERT_EQ(store.backing(), PipelineHistoryStore::Backing::memory);

    // The maximum of 20 applies to each append, so the memory store ends with runs 2 to 21.
    fill(store, 22, 20);
    EXPECT_EQ(store.loadAllHistory().size(), 20);
    const auto cleared = store.trim(0);
    ASSERT_TRUE(cleared.ok());
    // Of runs 2 to 21, five have no audio (3, 7, 11, 15, 19), so 20 removed runs give 15 names.
    EXPECT_EQ(cleared.value().size(), 15);
    EXPECT_TRUE(store.loadAllHistory().isEmpty());

    // The memory store is the store's own: a second one starts empty.
    testing::internal::CaptureStdout();
    PipelineHistoryStore second(unreachable);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(second.backing(), PipelineHistoryStore::Backing::memory);
    EXPECT_TRUE(second.loadAllHistory().isEmpty());
}

// Each kind of write is made to fail inside SQLite. The call must return the database's own
// message, and the rows must be the same afterwards.
TEST_F(PipelineHistoryStoreTest, FailedWritesReturnTheDatabaseErrorAndChangeNothing)
{
    PipelineHistoryStore store(folder());
    // Two more than the limit used below: the DELETE trigger fires per row, so trimming needs rows
    // to remove in order to fail.
    fill(store, 22);
    {
        RawDatabase raw(dbPath());
        for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
            // Both %1 take the event name, giving for instance refuse_INSERT. RAISE(ABORT) undoes
            // the statement and reports the given text. The triggers are stored in the file, so
            // they also act on the store's open connection.
            raw.exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON PipelineHistoryEntry "
                                    "BEGIN SELECT RAISE(ABORT, 'disk says no'); END")
                         .arg(QLatin1String(event)));
        }
    }
    const auto before = store.loadAllHistory();
    ASSERT_EQ(before.size(), 22);

    const auto trimmed = store.trim(20);
    ASSERT_FALSE(trimmed.ok());
    EXPECT_TRUE(trimmed.error().contains(QStringLiteral("disk says no"))) << trimmed.error().toStdString();

    const auto cleared = store.clearAll();
    ASSERT_FALSE(cleared.ok());
    EXPECT_TRUE(cleared.error().contains(QStringLiteral("disk says no")));

    // The new run would be the newest, so it would appear in front if the insert had gone through.
    const auto appended = store.append(PipelineHistoryItem(bareFields(baseTime().addDays(1))), 20);
    ASSERT_FALSE(appended.ok());
    EXPECT_TRUE(appended.error().contains(QStringLiteral("disk says no")));

    // Keeps the id of a stored run, so the update does find a row and reaches the trigger; an
    // unknown id would succeed without changing anything.
    auto changed = before.front().fields();
    changed.rawTranscript = QStringLiteral("changed");
    const Status updated = store.update(PipelineHistoryItem(changed));
    ASSERT_FALSE(updated.ok());
    EXPECT_TRUE(updated.error().contains(QStringLiteral("disk says no")));

    const auto deleted = store.deleteItem(before.front().id());
    ASSERT_FALSE(deleted.ok());

    // Compared with the rows read before the failures, in count, order and every field, so a
    // partly applied write would show.
    const auto after = store.loadAllHistory();
    ASSERT_EQ(after.size(), 22);
    for (int i = 0; i < after.size(); ++i)
        expectSameFields(after[i], before[i]);
}

} // namespace
