/*
 * Runs preference values through JsonFileDefaultsStorage and back, and checks what then stands on
 * the disk. Tests mostly reach the storage through UserDefaults: they build one over a path, write
 * values, then build a second over the same path, so that what is read can only have come from the
 * file. Where a bad file is needed, its bytes are planted before the storage is built, since
 * construction is the point from which its values are served. Later tests look beside the file for
 * copies set aside, and read a log of disk calls to check their order.
 */
#include "platform/xdg/JsonFileDefaultsStorage.h"
#include "platform/UserDefaults.h"
#include "platform/helpers/DiskSyncLog.h"
#include "platform/helpers/FilePermissionScope.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class JsonFileDefaultsStorageTest : public ::testing::Test {
protected:
    // A new folder for each test, deleted with the fixture, so files set aside by one test can't
    // be counted by another.
    QTemporaryDir dir;
    // The ZerbKorvel subfolder doesn't exist at first. Tests that plant a file make it themselves;
    // in the others the storage has to create it on its first write.
    QString path() const { return dir.path() + "/ZerbKorvel/preferences.json"; }
};

TEST_F(JsonFileDefaultsStorageTest, EveryKindSurvivesAReopen)
{
    // The 123 ms at the end matter: a date stored in whole seconds would come back as
    // 1700000000000 and fail the comparison.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    {
        UserDefaults d(std::make_unique<JsonFileDefaultsStorage>(path()));
        d.setBool("b", true);
        d.setInteger("i", 9007199254740993LL); // past 2^53
        d.setFloat("f", 0.1f);
        d.setDouble("d", 0.1);
        d.setString("s", QStringLiteral("тест \"quoted\""));
        // The length is given because the first byte is zero; without it QByteArray would stop
        // there and hold nothing.
        d.setData("data", QByteArray("\x00\xff\x10", 3));
        d.setDate("date", when);
        d.setObject("arr", QVariantList{QVariant(true), QVariant(QStringLiteral("x"))});
        d.setObject("dict", QVariantMap{{"n", QVariant::fromValue<qlonglong>(3)}});
    }
    // The first UserDefaults is gone by now, its scope having closed, so these reads can't be
    // served from its memory.
    UserDefaults d(std::make_unique<JsonFileDefaultsStorage>(path()));
    EXPECT_TRUE(d.boolValue("b"));
    // The typed getters may convert, so the stored kind is checked as well. JSON itself has one
    // number type, and float and double stay apart only if the file records which was saved.
    EXPECT_EQ(d.object("b").metaType().id(), QMetaType::Bool);
    // Had this passed through a double it would read 9007199254740992, the nearest value a double
    // can hold.
    EXPECT_EQ(d.integer("i"), 9007199254740993LL);
    EXPECT_EQ(d.object("f").metaType().id(), QMetaType::Float);
    EXPECT_FLOAT_EQ(d.floatValue("f"), 0.1f);
    EXPECT_EQ(d.object("d").metaType().id(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(d.doubleValue("d"), 0.1);
    EXPECT_EQ(d.string("s"), QStringLiteral("тест \"quoted\""));
    EXPECT_EQ(d.data("data"), QByteArray("\x00\xff\x10", 3));
    EXPECT_EQ(d.date("date"), when);
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(d.array("arr").has_value());
    EXPECT_EQ(d.array("arr")->at(1).toString(), QStringLiteral("x"));
    ASSERT_TRUE(d.dictionary("dict").has_value());
    EXPECT_EQ(d.dictionary("dict")->value("n").toLongLong(), 3);
}

TEST_F(JsonFileDefaultsStorageTest, FileAndFolderArePrivate)
{
    // With no umask to help, only a file created 0600 by the code itself stays private.
    PermissiveUmask umask;
    UserDefaults d(std::make_unique<JsonFileDefaultsStorage>(path()));
    d.setBool("b", true);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.path() + "/ZerbKorvel").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(JsonFileDefaultsStorageTest, ADamagedFileIsKeptAsideAndDefaultsApply)
{
    QDir().mkpath(QFileInfo(path()).path());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ this is not json");
    // Closing flushes QFile's buffer; until then the storage could find the file empty or cut
    // short.
    f.close();

    UserDefaults d(std::make_unique<JsonFileDefaultsStorage>(path()));
    EXPECT_TRUE(d.keys().isEmpty());
    const QStringList aside = QDir(QFileInfo(path()).path()).entryList({"preferences.json.corrupt-*"});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(path()).path() + "/" + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("{ this is not json"));

    // With the damaged file out of the way, saving works again. The first object is still alive
    // when the second one loads, so the value must have reached the disk during setBool, not at
    // destruction.
    d.setBool("fresh", true);
    UserDefaults again(std::make_unique<JsonFileDefaultsStorage>(path()));
    EXPECT_TRUE(again.boolValue("fresh"));
}

// A file that exists but cannot be opened must survive the start-up writes: it is moved
// aside like a damaged one, or, where even that is impossible, nothing is written over it.
TEST_F(JsonFileDefaultsStorageTest, AFileThatCannotBeOpenedIsNeverReplaced)
{
    struct Case {
        const char* name;
        bool folderWritable;
    } cases[] = {{"moved aside", true}, {"left alone", false}};
    // Valid content on purpose: only the file's mode can keep "kept" from loading.
    const QByteArray original = R"({"format":1,"values":{"kept":{"type":"string","value":"mine"}}})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir;
        const QString folder = caseDir.path() + "/ZerbKorvel";
        const QString file = folder + "/preferences.json";
        ASSERT_TRUE(QDir().mkpath(folder));
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(original);
        }
        // Mode 0 stops the file being opened but not renamed, as a rename needs write permission
        // on the folder, not on the file.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);
        if (!c.folderWritable) {
            // 0500 still lets the folder be listed and entered, but no entry can be created,
            // renamed or removed in it, so moving the file aside fails too.
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
        }
        {
            // Must outlive the storage below: both the load and the write have to meet the modes
            // set above, which a process running as root would otherwise pass through.
            OwnerPermissionsApply permissions;
            ASSERT_TRUE(permissions.ok());
            UserDefaults d(std::make_unique<JsonFileDefaultsStorage>(file));
            EXPECT_FALSE(d.hasObject("kept"));
            d.setBool("written-at-start", true); // what the shortcut write-back does
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);

        // The pattern matches the original name and any name it was moved to, so the content check
        // holds for both cases.
        QStringList copies = QDir(folder).entryList({"preferences.json*"}, QDir::Files);
        QList<QByteArray> contents;
        for (const QString& name : copies) {
            ::chmod(QFile::encodeName(folder + "/" + name).constData(), 0600);
            QFile f(folder + "/" + name);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            contents << f.readAll();
        }
        EXPECT_TRUE(contents.contains(original)) << "the unopenable file's content is gone";
        if (c.folderWritable) {
            EXPECT_EQ(copies.size(), 2) << copies.join(", ").toStdString();
            UserDefaults again(std::make_unique<JsonFileDefaultsStorage>(file));
            EXPECT_TRUE(again.boolValue("written-at-start")) << "a fresh file is written once the old one is aside";
        } else {
            EXPECT_EQ(copies, QStringList{"preferences.json"});
        }
    }
}

// Numbers no value of their kind can hold are rejected like a mistyped value, never cast.
TEST_F(JsonFileDefaultsStorageTest, NumbersBeyondTheirKindAreUnreadable)
{
    // The limits behind the table: a 64-bit integer ends at 9223372036854775807, so the same
    // digits ending in 8 are one too many, while -9.2e18 is still above the minimum of about
    // -9.223e18. A float ends near 3.4e38, so 3.0e38 fits and 1e300 doesn't, though a double holds
    // it. Infinity is written as text because JSON has no number for it.
    struct Case {
        const char* entry;
        bool readable;
    } cases[] = {
        {R"({"type":"integer","value":"9223372036854775807"})", true},
        {R"({"type":"integer","value":4096})", true},
        {R"({"type":"integer","value":-9.2e18})", true},
        {R"({"type":"integer","value":9223372036854775808})", false},
        {R"({"type":"integer","value":1e300})", false},
        {R"({"type":"integer","value":-1e300})", false},
        {R"({"type":"integer","value":1.5})", false},
        {R"({"type":"integer","value":"9223372036854775808"})", false},
        {R"({"type":"float","value":3.0e38})", true},
        {R"({"type":"float","value":1e300})", false},
        {R"({"type":"float","value":"inf"})", true},
        {R"({"type":"double","value":1e300})", true},
        {R"({"type":"date","value":1700000000.5})", true},
        {R"({"type":"date","value":1e300})", false},
        {R"({"type":"date","value":-1e300})", false},
    };
    QDir().mkpath(QFileInfo(path()).path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        {
            QFile f(path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // Wraps the entry into a whole file, for example
            // {"format":1,"values":{"n":{"type":"integer","value":4096}}}, so the entry is the
            // only thing that can be refused.
            f.write(QByteArray(R"({"format":1,"values":{"n":)") + c.entry + "}}");
        }
        UserDefaults d(std::make_unique<JsonFileDefaultsStorage>(path()));
        EXPECT_EQ(d.hasObject("n"), c.readable);
    }
}

TEST_F(JsonFileDefaultsStorageTest, AnUnreadableValueIsSkippedButTheRestLoads)
{
    QDir().mkpath(QFileInfo(path()).path());
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"format":1,"values":{
        "good":{"type":"string","value":"ok"},
        "wrongtype":{"type":"bool","value":"yes"},
        "unknown":{"type":"colour","value":1},
        "baddata":{"type":"data","value":"!!not base64!!"}}})");
    f.close();
    UserDefaults d(std::make_unique<JsonFileDefaultsStorage>(path()));
    EXPECT_EQ(d.string("good"), QStringLiteral("ok"));
    EXPECT_FALSE(d.hasObject("wrongtype"));
    EXPECT_FALSE(d.hasObject("unknown"));
    EXPECT_FALSE(d.hasObject("baddata"));
}

TEST_F(JsonFileDefaultsStorageTest, AnUnwritableFolderFailsTheWrite)
{
    // A plain file in the folder's place blocks its creation even for root, which permission bits
    // would not.
    const QString blocked = dir.path() + "/blocked";
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)); // a file where the folder should be
    file.close();
    JsonFileDefaultsStorage storage(blocked + "/preferences.json");
    // The storage is called directly here to check the result of save itself.
    EXPECT_FALSE(storage.save({{"k", QVariant(true)}}));
}

// A file read only in part (a value of the wrong kind, a newer copy's format) is copied
// aside, byte for byte, before the first write that would lose what was not read; a
// file read whole is written over with no copy.
TEST_F(JsonFileDefaultsStorageTest, AFileReadOnlyInPartIsKeptAsideBeforeTheFirstWrite)
{
    struct Case {
        const char* name;
        QByteArray contents;
        bool keptAside;
    };
    const Case cases[] = {
        {"a value stored bare", R"({"format":1,"values":{"hasCompletedSetup":"yes",
            "selected_microphone_id":{"type":"string","value":"mic"}}})",
         true},
        {"a value of the wrong kind", R"({"format":1,"values":{"hasCompletedSetup":{"type":"bool","value":"yes"},
            "selected_microphone_id":{"type":"string","value":"mic"}}})",
         true},
        {"a newer format", R"({"format":2,"values":{"selected_microphone_id":{"type":"string","value":"mic"},
            "sound_volume":{"type":"decibel","value":-6}}})",
         true},
        {"read whole", R"({"format":1,"values":{"selected_microphone_id":{"type":"string","value":"mic"}}})", false},
    };
    const QString folder = QFileInfo(path()).path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the copies left by the previous case, which would otherwise be counted in this
        // one.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.contents);
        f.close();

        UserDefaults d(std::make_unique<JsonFileDefaultsStorage>(path()));
        EXPECT_EQ(d.string("selected_microphone_id"), QStringLiteral("mic"));
        // Reading alone copies nothing.
        EXPECT_TRUE(QDir(folder).entryList({"preferences.json.partial-*"}).isEmpty());
        // Two writes follow the load: the first has to make the copy, the second must not add
        // another, so exactly one is expected after both.
        d.setString("selected_microphone_id", QStringLiteral("mic-2"));
        d.setBool("hasCompletedSetup", true);
        const QStringList aside = QDir(folder).entryList({"preferences.json.partial-*"});
        ASSERT_EQ(aside.size(), c.keptAside ? 1 : 0) << "only one copy, at the first write, and only of a part read";
        if (c.keptAside) {
            QFile kept(folder + "/" + aside.first());
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), c.contents);
        }
        UserDefaults again(std::make_unique<JsonFileDefaultsStorage>(path()));
        EXPECT_EQ(again.string("selected_microphone_id"), QStringLiteral("mic-2"));
        EXPECT_TRUE(again.boolValue("hasCompletedSetup"));
    }
}

// The copy aside is the only full one once the original is written over: its content and
// its name are on the disk before that rename, so a power cut cannot leave it empty.
TEST_F(JsonFileDefaultsStorageTest, TheCopyAsideIsOnTheDiskBeforeTheOriginalIsWrittenOver)
{
    const QString folder = QFileInfo(path()).path();
    QDir().mkpath(folder);
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"format":2,"values":{"selected_microphone_id":{"type":"string","value":"mic"}}})");
    f.close();

    UserDefaults d(std::make_unique<JsonFileDefaultsStorage>(path()));
    // Started after the load, so the log holds only the calls made by the write.
    DiskSyncLog log;
    d.setString("selected_microphone_id", QStringLiteral("mic-2"));
    const QStringList aside = QDir(folder).entryList({"preferences.json.partial-*"});
    ASSERT_EQ(aside.size(), 1);
    const QString copy = folder + "/" + aside.first();

    const QStringList calls = log.calls();
    qsizetype replaced = -1;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        // Matches on the target, the last word of the entry, so a rename that moves the original
        // elsewhere isn't taken for the one that replaces it.
        if (calls[i].startsWith("rename ") && calls[i].endsWith(" " + path()))
            replaced = i;
    }
    ASSERT_GE(replaced, 0) << "the original was not written over: " << calls.join("; ").toStdString();
    const qsizetype contentSynced = calls.indexOf("fdatasync " + copy);
    // The search begins at the content sync, so an earlier sync of the folder doesn't count. The
    // order wanted is copy's content, folder, rename.
    const qsizetype nameSynced = calls.indexOf("fsync " + folder, contentSynced);
    EXPECT_GE(contentSynced, 0) << "the copy's content was not synced: " << calls.join("; ").toStdString();
    EXPECT_GE(nameSynced, 0) << "the copy's folder was not synced: " << calls.join("; ").toStdString();
    // A missing call has index -1 and would pass these two comparisons, which is why the checks
    // for at least 0 stand beside them.
    EXPECT_LT(contentSynced, replaced);
    EXPECT_LT(nameSynced, replaced);
}

// A value saved just before a power cut stays saved: the rename that puts the new file in
// place reaches the disk before the write returns.
TEST_F(JsonFileDefaultsStorageTest, TheReplacedFilesNameIsOnTheDiskWhenTheWriteReturns)
{
    const QString folder = QFileInfo(path()).path();
    UserDefaults d(std::make_unique<JsonFileDefaultsStorage>(path()));
    // Creates the folder and file before logging begins, so the logged write is a plain
    // replacement.
    d.setString("selected_microphone_id", QStringLiteral("mic"));
    DiskSyncLog log;
    d.setString("selected_microphone_id", QStringLiteral("mic-2"));
    const QStringList calls = log.calls();
    qsizetype replaced = -1;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        if (calls[i].startsWith("rename ") && calls[i].endsWith(" " + path()))
            replaced = i;
    }
    ASSERT_GE(replaced, 0) << calls.join("; ").toStdString();
    // Only a sync later than the rename counts; if the rename was the last call, the search finds
    // nothing and gives -1.
    EXPECT_GE(calls.indexOf("fsync " + folder, replaced + 1), 0)
        << "the folder was not synced after the rename: " << calls.join("; ").toStdString();
}

} // namespace
