/*
 * Runs AudioStorage against real files in a temporary XDG home: saving, deleting and the sweep of
 * recordings that are no longer named. Each test creates its ScopedXdgHome before it asks for the
 * storage folder, so the paths resolve inside that home. Results are checked on disk, through
 * permissions, bytes and existence, as well as through the returned values.
 */
#include "processing/AudioStorage.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Filled by collect and shared by the whole process, so a test clears it before installing the
// handler.
QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // Messages of other categories are dropped, so unrelated Qt output cannot change the count a
    // test expects.
    if (QLatin1String(context.category) == QLatin1String("app.zerbkorvel.Recording"))
        g_messages << message;
}

// Writes the bytes to a fixed name in the folder, so a second call with the same folder overwrites
// the first file. The QFile's destructor flushes and closes it before the caller uses the path.
QString makeSource(const QString& folder, const QByteArray& bytes)
{
    const QString path = folder + QStringLiteral("/recording.wav");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

} // namespace

TEST(AudioStorage, FolderLiesInTheDisplayNameFolderAndIsPrivate)
{
    ScopedXdgHome home;
    const QString folder = AudioStorage::audioStorageDirectory();
    EXPECT_EQ(folder, home.dataHome() + QStringLiteral("/ZerbKorvel/audio"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions: full access for the
    // owner, none for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Removed while running: the next call makes it again.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_TRUE(QDir(AudioStorage::audioStorageDirectory()).exists());
}

TEST(AudioStorage, EverySaveIsANewPrivateByteExactCopy)
{
    ScopedXdgHome home;
    // 16 bytes repeated 1000 times make a source of 16000 bytes.
    const QString source = makeSource(home.path(), QByteArray("RIFF....WAVEfmt ", 16).repeated(1000));
    const auto a = AudioStorage::saveAudioFile(source);
    // The same source is saved twice to show that the name does not depend on the source's path or
    // content.
    const auto b = AudioStorage::saveAudioFile(source);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->fileName, b->fileName);
    const QRegularExpression name(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav$"));
    for (const auto& saved : {*a, *b}) {
        // 32 hex digits and 4 hyphens make 36 characters, and ".wav" brings them to 40.
        EXPECT_EQ(saved.fileName.size(), 40);
        EXPECT_TRUE(name.match(saved.fileName).hasMatch()) << saved.fileName.toStdString();
        EXPECT_EQ(saved.filePath, AudioStorage::audioStorageDirectory() + "/" + saved.fileName);
        QFile copy(saved.filePath);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        QFile original(source);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), original.readAll());
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(saved.filePath).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_TRUE(QFile::exists(source)); // the source stays where it is
}

TEST(AudioStorage, AMissingSourceGivesNothingAndOneErrorLine)
{
    ScopedXdgHome home;
    g_messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    const auto saved = AudioStorage::saveAudioFile(home.path() + QStringLiteral("/missing.wav"));
    // The old handler goes back before the first assertion, because a failing ASSERT returns at
    // once and would leave collect installed for later tests.
    qInstallMessageHandler(previous);
    EXPECT_FALSE(saved.has_value());
    ASSERT_EQ(g_messages.size(), 1);
    EXPECT_TRUE(g_messages.first().startsWith(QStringLiteral("failed to persist audio file ")));
    // A failed save must leave no empty or partial file behind.
    EXPECT_TRUE(QDir(AudioStorage::audioStorageDirectory()).isEmpty());
}

TEST(AudioStorage, DeletingRemovesOnlyPlainNamesInsideTheFolder)
{
    ScopedXdgHome home;
    const QString source = makeSource(home.path(), "data");
    const auto saved = AudioStorage::saveAudioFile(source);
    ASSERT_TRUE(saved);
    AudioStorage::deleteAudioFile(saved->fileName);
    EXPECT_FALSE(QFile::exists(saved->filePath));
    AudioStorage::deleteAudioFile(saved->fileName); // already gone: nothing happens

    // A name from a damaged record must not reach outside the folder.
    const QString outside = home.dataHome() + QStringLiteral("/ZerbKorvel/keep.txt");
    // The temporary QFile creates an empty file and closes it at the end of the statement. Its
    // parent folder exists already, since the save above made the audio folder beneath it.
    QFile(outside).open(QIODevice::WriteOnly);
    // Joined to the audio folder, this name would resolve to the keep.txt just created.
    AudioStorage::deleteAudioFile(QStringLiteral("../keep.txt"));
    EXPECT_TRUE(QFile::exists(outside));
    // In turn: an empty name, a path separator, the parent folder, a leading hyphen, and two dots
    // in a row inside an otherwise ordinary name.
    for (const char* bad : {"", "a/b.wav", "..", "-rf.wav", "x..wav"})
        EXPECT_FALSE(AudioStorage::isPlainFileName(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(AudioStorage::isPlainFileName(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF.wav")));
}

// The sweep at start: recordings that no run names go; recordings still named, and any
// file that is not one of ours by its name, stay.
TEST(AudioStorage, TheSweepRemovesOnlyOurUnnamedRecordings)
{
    ScopedXdgHome home;
    const QString folder = AudioStorage::audioStorageDirectory();
    const QString named = QStringLiteral("0E4B1C2A-7F3D-4B8E-9A6C-1D2E3F405162.wav");
    const QString unnamed = QStringLiteral("A1B2C3D4-E5F6-4788-99AA-BBCCDDEEFF00.wav");
    struct File {
        QString name;
        bool stays;
    };
    // Apart from the first two, each entry misses the recording name pattern in one way:
    // lower-case hex, no identifier, a suffix after the extension, another extension, a character
    // in front. None of these is in the list of names to keep, so only the pattern check can save
    // them.
    const File files[] = {
        {named, true},
        {unnamed, false},
        {QStringLiteral("a1b2c3d4-e5f6-4788-99aa-bbccddeeff00.wav"), true}, // not our case
        {QStringLiteral("notes.wav"), true},
        {QStringLiteral("A1B2C3D4-E5F6-4788-99AA-BBCCDDEEFF00.wav.bak"), true},
        {QStringLiteral("A1B2C3D4-E5F6-4788-99AA-BBCCDDEEFF00.mp3"), true},
        {QStringLiteral("x") + unnamed, true},
    };
    for (const File& f : files) {
        QFile file(folder + QLatin1Char('/') + f.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    const QStringList removed = AudioStorage::removeRecordingsNotIn({named});
    // The sweep returns bare file names, not paths, and lists just what it removed.
    EXPECT_EQ(removed, QStringList{unnamed});
    for (const File& f : files)
        EXPECT_EQ(QFile::exists(folder + QLatin1Char('/') + f.name), f.stays) << f.name.toStdString();
}
