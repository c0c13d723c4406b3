#include "updates/ReleaseInstaller.h"

#include "ReleaseArchiveFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using ReleaseInstaller::Outcome;

// An installed copy of 1.0.0 inside a temporary folder, and a place for archives.
struct Installation {
    QTemporaryDir root;
    QString copy;
    SigningKey key;

    Installation()
    {
        copy = root.path() + "/apps/ZerbKorvel";
        QDir().mkpath(copy);
        writeFile(copy + "/VERSION", "1.0.0\n");
        writeFile(copy + "/zerbkorvel", "#!/bin/sh\n", 0755);
    }
    QString archive(const QList<ArchiveEntry>& entries, const QString& name = "release.tar.xz")
    {
        const QString path = root.path() + "/" + name;
        EXPECT_TRUE(writeArchive(path, entries));
        return path;
    }
    // What sits beside the installed copy, the copy itself excepted.
    QStringList besideCopy() const
    {
        QStringList names =
            QDir(root.path() + "/apps").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll("ZerbKorvel");
        return names;
    }
};

TEST(ReleaseInstallerTest, StagesASignedCopyBesideTheInstalledOne)
{
    Installation inst;
    const QString archive = inst.archive(copyEntries("1.1.0"));
    const Outcome staged =
        ReleaseInstaller::prepare(archive, inst.key.signFile(archive), inst.key.publicKey, inst.copy, "1.1.0");
    ASSERT_TRUE(staged.ok) << staged.error.toStdString();
    EXPECT_EQ(QFileInfo(staged.cleanUp).absolutePath(), inst.root.path() + "/apps") << "beside the copy";
    EXPECT_EQ(QFileInfo(staged.cleanUp).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_EQ(staged.path, staged.cleanUp + "/ZerbKorvel");
    EXPECT_EQ(ReleaseInstaller::copyVersion(staged.path), QString("1.1.0"));
    EXPECT_TRUE(QFileInfo(staged.path + "/zerbkorvel").isExecutable());
    EXPECT_EQ(readAll(staged.path + "/share/sounds.txt"), "Tink Pop Basso");
}

TEST(ReleaseInstallerTest, RefusesWhatIsNotSignedOrNotSafe)
{
    struct Case {
        const char* what;
        QList<ArchiveEntry> entries;
        enum { good, tampered, otherKey, shortSignature } signing;
        QString announced;
        const char* error;
    };
    const QList<ArchiveEntry> good = copyEntries("1.1.0");
    const Case cases[] = {
        {"bad signature", good, Case::tampered, "1.1.0", "signature does not match"},
        {"wrong key", good, Case::otherKey, "1.1.0", "signature does not match"},
        {"malformed signature", good, Case::shortSignature, "1.1.0", "signature is malformed"},
        {"dot-dot", good + QList<ArchiveEntry>{fileEntry("ZerbKorvel/../x", "escape")}, Case::good, "1.1.0",
         "path outside"},
        {"absolute path", good + QList<ArchiveEntry>{fileEntry("/tmp/zk-absolute-escape", "escape")}, Case::good,
         "1.1.0", "path outside"},
        {"link out", good + QList<ArchiveEntry>{linkEntry("ZerbKorvel/lib", "../../..")}, Case::good, "1.1.0",
         "link that points outside"},
        {"absolute link", good + QList<ArchiveEntry>{linkEntry("ZerbKorvel/etc", "/etc")}, Case::good, "1.1.0",
         "link that points outside"},
        {"hard link", good + QList<ArchiveEntry>{{"ZerbKorvel/pw", ArchiveEntry::Type::hardlink, {}, "/etc/passwd"}},
         Case::good, "1.1.0", "hard link"},
        {"device", good + QList<ArchiveEntry>{{"ZerbKorvel/null", ArchiveEntry::Type::device, {}, {}}}, Case::good,
         "1.1.0", "device"},
        {"two top-level folders", good + copyEntries("1.1.0", "Other"), Case::good, "1.1.0", "more than one"},
        {"a file at the top", good + QList<ArchiveEntry>{fileEntry("README", "hi")}, Case::good, "1.1.0",
         "beside its folder"},
        {"wrong version", good, Case::good, "1.2.0", "instead of 1.2.0"},
        {"no version",
         {folderEntry("ZerbKorvel/"), fileEntry("ZerbKorvel/zerbkorvel", "x", 0755)},
         Case::good,
         "1.1.0",
         "instead of"},
        {"no program",
         {folderEntry("ZerbKorvel/"), fileEntry("ZerbKorvel/VERSION", "1.1.0")},
         Case::good,
         "1.1.0",
         "no program"},
        {"empty", {}, Case::good, "1.1.0", "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation inst;
        const QString archive = inst.archive(c.entries);
        QByteArray signature = inst.key.signFile(archive);
        if (c.signing == Case::tampered)
            signature[5] = char(signature[5] ^ 0x01);
        if (c.signing == Case::otherKey)
            signature = SigningKey().signFile(archive);
        if (c.signing == Case::shortSignature)
            signature.chop(1);
        const Outcome staged =
            ReleaseInstaller::prepare(archive, signature, inst.key.publicKey, inst.copy, c.announced);
        EXPECT_FALSE(staged.ok);
        EXPECT_TRUE(staged.error.contains(c.error)) << staged.error.toStdString();
        EXPECT_EQ(inst.besideCopy(), QStringList()) << "nothing is left beside the copy";
        EXPECT_FALSE(QFileInfo::exists("/tmp/zk-absolute-escape"));
        EXPECT_FALSE(QFileInfo::exists(inst.root.path() + "/apps/x"));
        EXPECT_EQ(ReleaseInstaller::copyVersion(inst.copy), QString("1.0.0"));
    }
}

TEST(ReleaseInstallerTest, NothingIsUnpackedBeforeTheSignatureHolds)
{
    Installation inst;
    // A link out would be refused while unpacking; a bad signature stops it sooner.
    const QString archive = inst.archive(copyEntries("1.1.0") + QList<ArchiveEntry>{linkEntry("ZerbKorvel/x", "/")});
    const Outcome staged =
        ReleaseInstaller::prepare(archive, QByteArray(64, 'x'), inst.key.publicKey, inst.copy, "1.1.0");
    EXPECT_FALSE(staged.ok);
    EXPECT_TRUE(staged.error.contains("signature")) << staged.error.toStdString();
}

TEST(ReleaseInstallerTest, LinksInsideTheCopyAreKept)
{
    Installation inst;
    const QString archive =
        inst.archive(copyEntries("1.1.0") + QList<ArchiveEntry>{linkEntry("ZerbKorvel/share/again", "../VERSION")});
    const Outcome staged =
        ReleaseInstaller::prepare(archive, inst.key.signFile(archive), inst.key.publicKey, inst.copy, "1.1.0");
    ASSERT_TRUE(staged.ok) << staged.error.toStdString();
    EXPECT_EQ(QFileInfo(staged.path + "/share/again").symLinkTarget(), staged.path + "/VERSION");
}

TEST(ReleaseInstallerTest, SwapsAndRollsBackToExactlyTheOldCopy)
{
    Installation inst;
    const QString archive = inst.archive(copyEntries("1.1.0"));
    const Outcome staged =
        ReleaseInstaller::prepare(archive, inst.key.signFile(archive), inst.key.publicKey, inst.copy, "1.1.0");
    ASSERT_TRUE(staged.ok);

    const Outcome swapped = ReleaseInstaller::swap(inst.copy, staged.path);
    ASSERT_TRUE(swapped.ok) << swapped.error.toStdString();
    EXPECT_EQ(ReleaseInstaller::copyVersion(inst.copy), QString("1.1.0"));
    EXPECT_EQ(ReleaseInstaller::copyVersion(ReleaseInstaller::backupPath(inst.copy)), QString("1.0.0"));

    const Outcome restored = ReleaseInstaller::rollBack(inst.copy, staged.path);
    ASSERT_TRUE(restored.ok) << restored.error.toStdString();
    EXPECT_EQ(ReleaseInstaller::copyVersion(inst.copy), QString("1.0.0"));
    EXPECT_EQ(QDir(inst.copy).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"VERSION", "zerbkorvel"}))
        << "the backup went back in place, not into the new copy";
    EXPECT_FALSE(QFileInfo::exists(ReleaseInstaller::backupPath(inst.copy)));
    EXPECT_EQ(ReleaseInstaller::copyVersion(staged.path), QString("1.1.0"));
}

TEST(ReleaseInstallerTest, AFailedSwapLeavesTheOldCopyInPlace)
{
    Installation inst;
    const Outcome swapped = ReleaseInstaller::swap(inst.copy, inst.root.path() + "/apps/missing");
    EXPECT_FALSE(swapped.ok);
    EXPECT_TRUE(swapped.error.contains("cannot be moved in place")) << swapped.error.toStdString();
    EXPECT_EQ(ReleaseInstaller::copyVersion(inst.copy), QString("1.0.0"));
    EXPECT_FALSE(QFileInfo::exists(ReleaseInstaller::backupPath(inst.copy)));
}

TEST(ReleaseInstallerTest, FindsTheInstalledCopyFromTheProgramsPath)
{
    Installation inst;
    EXPECT_EQ(ReleaseInstaller::installedCopyOf(inst.copy + "/zerbkorvel"), inst.copy);
    EXPECT_TRUE(ReleaseInstaller::canReplace(inst.copy));
    // A build tree has no VERSION file.
    EXPECT_EQ(ReleaseInstaller::installedCopyOf(inst.root.path() + "/build/zerbkorvel"), std::nullopt);
    // A copy whose folder the user cannot write (a package manager's) cannot replace itself.
    if (::geteuid() == 0) {
        const QByteArray path = QFile::encodeName(inst.copy);
        ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
        EXPECT_FALSE(ReleaseInstaller::canReplace(inst.copy));
        ASSERT_EQ(::chown(path.constData(), 0, 0), 0);
    } else {
        QFile::setPermissions(inst.root.path() + "/apps", QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_FALSE(ReleaseInstaller::canReplace(inst.copy));
        QFile::setPermissions(inst.root.path() + "/apps", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    EXPECT_FALSE(ReleaseInstaller::canReplace(inst.root.path() + "/nothing"));
}

} // namespace
