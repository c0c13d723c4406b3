#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

unsigned modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes every newly created file world-readable unless its creator asks otherwise.
struct PermissiveUmask {
    PermissiveUmask() : old(::umask(0)) {}
    ~PermissiveUmask() { ::umask(old); }
    mode_t old;
};

} // namespace

TEST(PrivateFile, AtomicWriteCreatesAndReplacesWithOwnerOnlyMode)
{
    PermissiveUmask umask;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings"));

    ASSERT_TRUE(PrivateFile::writeAtomically(path, "first").ok());
    EXPECT_EQ(contentOf(path), "first");
    EXPECT_EQ(modeOf(path), 0600u);

    // An older, wider file is replaced by a private one.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther));
    ASSERT_TRUE(PrivateFile::writeAtomically(path, "second").ok());
    EXPECT_EQ(contentOf(path), "second");
    EXPECT_EQ(modeOf(path), 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(PrivateFile, AtomicWriteIntoAMissingFolderFailsWithoutAFile)
{
    QTemporaryDir dir;
    const Status s = PrivateFile::writeAtomically(dir.filePath(QStringLiteral("missing/settings")), "x");
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(s.error().isEmpty());
}

TEST(PrivateFile, CopyIsByteExactPrivateAndNeverOverwrites)
{
    PermissiveUmask umask;
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source.wav"));
    QByteArray bytes(200000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString copy = dir.filePath(QStringLiteral("copy.wav"));
    ASSERT_TRUE(PrivateFile::copyNew(source, copy).ok());
    EXPECT_EQ(contentOf(copy), bytes);
    EXPECT_EQ(modeOf(copy), 0600u);

    EXPECT_FALSE(PrivateFile::copyNew(source, copy).ok());
    EXPECT_EQ(contentOf(copy), bytes);

    const QString fromMissing = dir.filePath(QStringLiteral("other.wav"));
    EXPECT_FALSE(PrivateFile::copyNew(dir.filePath(QStringLiteral("missing.wav")), fromMissing).ok());
    EXPECT_FALSE(QFile::exists(fromMissing));
}
