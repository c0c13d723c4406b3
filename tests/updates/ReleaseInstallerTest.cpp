/*
 * Takes ReleaseInstaller through an update on real folders: prepare() checks the signature and
 * unpacks a new copy beside the installed one, swap() exchanges the two and keeps the old one as a
 * backup, and finish() or rollBack() ends the hand-over. When the waiting process is gone,
 * finishUnfinishedHandOvers() settles what it left. Installation gives a test its own 1.0.0 copy
 * and signing key, and Staged adds a prepared 1.1.0. The tests read the result from the disk:
 * which version is in place, and what still lies beside it.
 */
#include "updates/ReleaseInstaller.h"

#include "ReleaseArchiveFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <functional>

namespace {

using ReleaseInstaller::Outcome;

// Polls without an event loop (nothing here needs one).
bool waitForCondition(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // The condition is asked before the clock, so one that already holds returns at once,
        // whatever the timeout.
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// An installed copy of 1.0.0 inside a temporary folder, and a place for archives.
struct Installation {
    // Deletes the whole tree when the test ends, so the folders a test leaves behind need no
    // clearing.
    QTemporaryDir root;
    QString copy;
    // A key of this installation's own. A signature made with another SigningKey must therefore
    // not verify against its publicKey.
    SigningKey key;

    Installation()
    {
        // The copy sits one level down in apps, while archives are written to the root. That way
        // besideCopy() sees only what the installer itself put next to the copy.
        copy = root.path() + "/apps/ZerbKorvel";
        QDir().mkpath(copy);
        writeFile(copy + "/VERSION", "1.0.0\n");
        // There is no RELEASE-FILES here, so this is not yet a copy that may be replaced; tests
        // that swap have to write the list first.
        writeFile(copy + "/zerbkorvel", "#!/bin/sh\n", 0755);
    }
    QString archive(const QList<ArchiveEntry>& entries, const QString& name = "release.tar.xz")
    {
        // A test that needs two archives passes a second name.
        const QString path = root.path() + "/" + name;
        EXPECT_TRUE(writeArchive(path, entries));
        return path;
    }
    // What sits beside the installed copy, the copy itself excepted.
    QStringList besideCopy() const
    {
        // Hidden entries have to be listed too: the staging and backup folders have names that
        // start with a dot, and without the flag leftovers would go unseen.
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
    // Other users get no access to the staging folder, neither to read nor to change the copy
    // waiting in it.
    EXPECT_EQ(QFileInfo(staged.cleanUp).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    // cleanUp is the staging folder as a whole, path the release's top folder inside it. Later
    // steps need both: one to move in, the other to remove.
    EXPECT_EQ(staged.path, staged.cleanUp + "/ZerbKorvel");
    EXPECT_EQ(ReleaseInstaller::copyVersion(staged.path), QString("1.1.0"));
    EXPECT_TRUE(QFileInfo(staged.path + "/zerbkorvel").isExecutable());
    EXPECT_EQ(readAll(staged.path + "/share/sounds.txt"), "Tink Pop Basso");
}

TEST(ReleaseInstallerTest, RefusesWhatIsNotSignedOrNotSafe)
{
    // One archive that has to be refused. signing says how the signature is spoiled, if at all;
    // error is a part of the expected text, so that a refusal for another reason does not pass.
    struct Case {
        const char* what;
        QList<ArchiveEntry> entries;
        enum { good, tampered, otherKey, shortSignature } signing;
        QString announced;
        const char* error;
    };
    // A complete, valid copy. Most cases add one bad entry to it, so nothing else in the archive
    // can be the cause. The added entry is not in the file list either, yet the error must name
    // the unsafe entry, which shows that it is refused before the list is compared.
    const QList<ArchiveEntry> good = copyEntries("1.1.0");
    // In the link chains, thirty "s/" and thirty "../" cancel out when read as text. On disk "s"
    // points to its own folder, so the thirty steps down go nowhere and the thirty steps up climb
    // from share to the root. The cases where the program or the version is a link go through
    // withFileList(), so that a missing or incomplete list does not refuse them first.
    const Case cases[] = {
        {"bad signature", good, Case::tampered, "1.1.0", "подпись релиза не совпадает"},
        {"wrong key", good, Case::otherKey, "1.1.0", "подпись релиза не совпадает"},
        {"malformed signature", good, Case::shortSignature, "1.1.0", "подпись релиза повреждена"},
        {"dot-dot", good + QList<ArchiveEntry>{fileEntry("ZerbKorvel/../x", "escape")}, Case::good, "1.1.0",
         "путь за пределами"},
        {"absolute path", good + QList<ArchiveEntry>{fileEntry("/tmp/zk-absolute-escape", "escape")}, Case::good,
         "1.1.0", "путь за пределами"},
        {"link out", good + QList<ArchiveEntry>{linkEntry("ZerbKorvel/lib", "../../..")}, Case::good, "1.1.0",
         "ссылка, ведущая наружу"},
        {"absolute link", good + QList<ArchiveEntry>{linkEntry("ZerbKorvel/etc", "/etc")}, Case::good, "1.1.0",
         "ссылка, ведущая наружу"},
        {"hard link", good + QList<ArchiveEntry>{{"ZerbKorvel/pw", ArchiveEntry::Type::hardlink, {}, "/etc/passwd"}},
         Case::good, "1.1.0", "жёсткая ссылка"},
        {"device", good + QList<ArchiveEntry>{{"ZerbKorvel/null", ArchiveEntry::Type::device, {}, {}}}, Case::good,
         "1.1.0", "устройство"},
        {"two top-level folders", good + copyEntries("1.1.0", "Other"), Case::good, "1.1.0", "больше одной папки"},
        {"a file at the top", good + QList<ArchiveEntry>{fileEntry("README", "hi")}, Case::good, "1.1.0",
         "рядом с его папкой"},
        {"wrong version", good, Case::good, "1.2.0", "не та версия, что объявлена (1.2.0)"},
        {"no version",
         {folderEntry("ZerbKorvel/"), fileEntry("ZerbKorvel/zerbkorvel", "x", 0755)},
         Case::good,
         "1.1.0",
         "не та версия"},
        {"no program",
         {folderEntry("ZerbKorvel/"), fileEntry("ZerbKorvel/VERSION", "1.1.0")},
         Case::good,
         "1.1.0",
         "нет программы"},
        {"empty", {}, Case::good, "1.1.0", "архив пуст"},
        {"link to a sibling of the copy", good + QList<ArchiveEntry>{linkEntry("ZerbKorvel/lib", "../outside-sibling")},
         Case::good, "1.1.0", "ссылка, ведущая наружу"},
        // Read as text the target stays inside; through the link "s" it climbs to /.
        {"a chain of links out",
         good + QList<ArchiveEntry>{linkEntry("ZerbKorvel/share/s", "."),
                                    linkEntry("ZerbKorvel/share/pw",
                                              QString("s/").repeated(30) + QString("../").repeated(30) + "etc/passwd")},
         Case::good, "1.1.0", "ссылка, ведущая наружу"},
        // The same with the link it goes through coming later: climbing out of what is
        // not unpacked yet is refused.
        {"a chain through a later link",
         good + QList<ArchiveEntry>{linkEntry("ZerbKorvel/share/pw",
                                              QString("s/").repeated(30) + QString("../").repeated(30) + "etc/passwd"),
                                    linkEntry("ZerbKorvel/share/s", ".")},
         Case::good, "1.1.0", "ссылка, ведущая наружу"},
        {"the program is a link",
         withFileList({folderEntry("ZerbKorvel/"), fileEntry("ZerbKorvel/VERSION", "1.1.0\n"),
                       fileEntry("ZerbKorvel/share/tool", "#!/bin/sh\n", 0755),
                       linkEntry("ZerbKorvel/zerbkorvel", "share/tool")}),
         Case::good, "1.1.0", "нет программы"},
        {"the version is a link",
         withFileList({folderEntry("ZerbKorvel/"), fileEntry("ZerbKorvel/share/v", "1.1.0\n"),
                       linkEntry("ZerbKorvel/VERSION", "share/v"), fileEntry("ZerbKorvel/zerbkorvel", "x", 0755)}),
         Case::good, "1.1.0", "не та версия"},
        {"no file list",
         {folderEntry("ZerbKorvel/"), fileEntry("ZerbKorvel/VERSION", "1.1.0\n"),
          fileEntry("ZerbKorvel/zerbkorvel", "x", 0755)},
         Case::good,
         "1.1.0",
         "списка файлов релиза"},
        {"a file the list does not name", good + QList<ArchiveEntry>{fileEntry("ZerbKorvel/extra", "x")}, Case::good,
         "1.1.0", "списка файлов релиза"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation inst;
        const QString archive = inst.archive(c.entries);
        QByteArray signature = inst.key.signFile(archive);
        // One flipped bit keeps the length, so the signature is well formed but wrong; cutting off
        // a byte below gives a malformed one, which has an error text of its own.
        if (c.signing == Case::tampered)
            signature[5] = char(signature[5] ^ 0x01);
        // Signs the very same archive with a fresh key, so that only the key differs from a good
        // signature.
        if (c.signing == Case::otherKey)
            signature = SigningKey().signFile(archive);
        if (c.signing == Case::shortSignature)
            signature.chop(1);
        const Outcome staged =
            ReleaseInstaller::prepare(archive, signature, inst.key.publicKey, inst.copy, c.announced);
        EXPECT_FALSE(staged.ok);
        EXPECT_TRUE(staged.error.contains(c.error)) << staged.error.toStdString();
        // A refusal must also remove the staging folder, even when part of the archive was already
        // unpacked into it.
        EXPECT_EQ(inst.besideCopy(), QStringList()) << "nothing is left beside the copy";
        // The place the absolute-path entry names. Had that path been followed, the file would
        // have landed there, outside the test's own folder.
        EXPECT_FALSE(QFileInfo::exists("/tmp/zk-absolute-escape"));
        EXPECT_FALSE(QFileInfo::exists(inst.root.path() + "/apps/x"));
        // The installed copy must come through a refused release unchanged.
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
    // The archive has two reasons to be refused. An error about the signature and not about the
    // link shows which check comes first.
    EXPECT_TRUE(staged.error.contains("подпись")) << staged.error.toStdString();
}

TEST(ReleaseInstallerTest, LinksInsideTheCopyAreKept)
{
    Installation inst;
    // "through" resolves as share/s/s/../VERSION: both "s" steps stay in share, ".." goes up to
    // ZerbKorvel, and VERSION is found there, inside the copy. The file list is made after the
    // links are added, because an entry missing from it would refuse the release.
    const QString archive = inst.archive(withFileList(
        copyEntries("1.1.0") + QList<ArchiveEntry>{linkEntry("ZerbKorvel/share/again", "../VERSION"),
                                                   linkEntry("ZerbKorvel/share/s", "."),
                                                   linkEntry("ZerbKorvel/share/through", "s/s/../VERSION")}));
    const Outcome staged =
        ReleaseInstaller::prepare(archive, inst.key.signFile(archive), inst.key.publicKey, inst.copy, "1.1.0");
    ASSERT_TRUE(staged.ok) << staged.error.toStdString();
    // symLinkTarget() follows one link only, so this checks the link itself. The next check needs
    // canonicalFilePath(), which resolves the links on the way as well.
    EXPECT_EQ(QFileInfo(staged.path + "/share/again").symLinkTarget(), staged.path + "/VERSION");
    EXPECT_EQ(QFileInfo(staged.path + "/share/through").canonicalFilePath(),
              QFileInfo(staged.path + "/VERSION").canonicalFilePath());
}

TEST(ReleaseInstallerTest, TheUnpackedSizeIsCappedInAll)
{
    // Zeros pack to almost nothing: the cap holds for what lands on disk, over all files.
    constexpr qint64 limit = 1024 * 1024;
    // sizes holds the unpacked size of each file in the archive, and ok tells whether unpack()
    // should accept them together.
    struct Case {
        const char* what;
        QList<qint64> sizes;
        bool ok;
    };
    // 400 + 400 KiB make 819200 bytes, under the cap of 1048576. Each file of 600 KiB is under it
    // as well, but the two together come to 1228800, so a cap applied per file would miss that
    // case.
    const Case cases[] = {
        {"below the cap", {400 * 1024, 400 * 1024}, true},
        {"one file above it", {limit + 1}, false},
        {"together above it", {600 * 1024, 600 * 1024}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation inst;
        // No VERSION, program or file list: unpack() is called directly, and it has to accept such
        // an archive as long as the size fits.
        QList<ArchiveEntry> entries{folderEntry("ZerbKorvel/")};
        for (qsizetype i = 0; i < c.sizes.size(); ++i)
            entries.append(fileEntry(QString("ZerbKorvel/f%1").arg(i), QByteArray(c.sizes[i], '\0')));
        const QString destination = inst.root.path() + "/out";
        QDir().mkpath(destination);
        const Outcome unpacked = ReleaseInstaller::unpack(inst.archive(entries), destination, limit);
        EXPECT_EQ(unpacked.ok, c.ok) << unpacked.error.toStdString();
        if (!c.ok) {
            // The text gives the cap that was passed in, 1024 * 1024 bytes, as 1 MB.
            EXPECT_TRUE(unpacked.error.contains("больше чем в 1 МБ")) << unpacked.error.toStdString();
        }
    }
}

TEST(ReleaseInstallerTest, OnlyAFolderHoldingExactlyItsReleaseFilesIsReplaceable)
{
    // A null list means that no RELEASE-FILES is written, and an empty reason means that the
    // folder may be replaced.
    struct Case {
        const char* what;
        QList<QPair<QString, QByteArray>> files; // besides VERSION, zerbkorvel and the list
        QByteArray list;
        std::optional<QString> reason; // a part of it
    };
    // The entries are compared both ways: something on disk that is not listed and something
    // listed that is not on disk each give a reason. A folder is written with a slash at the end,
    // so the user's data/keep.txt is reported as «data/». The list itself need not be named in it.
    const Case cases[] = {
        {"exactly the list", {}, "VERSION\nzerbkorvel\n", std::nullopt},
        {"other tools beside it",
         {{"my-other-tool", "x"}, {"notes.txt", "mine"}},
         "VERSION\nzerbkorvel\n",
         QString("«my-other-tool»")},
        {"a folder of the user's", {{"data/keep.txt", "mine"}}, "VERSION\nzerbkorvel\n", QString("«data/»")},
        {"a listed file missing", {}, "VERSION\nshare/\nzerbkorvel\n", QString("нет «share/»")},
        {"no list", {}, {}, QString("нет списка файлов релиза")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation inst;
        for (const auto& [name, bytes] : c.files) {
            // A name such as data/keep.txt needs its folder made first.
            QDir().mkpath(QFileInfo(inst.copy + "/" + name).absolutePath());
            writeFile(inst.copy + "/" + name, bytes);
        }
        // isNull() and not isEmpty(): the case without a list leaves the field
        // default-constructed, which is null.
        if (!c.list.isNull())
            writeFile(inst.copy + "/RELEASE-FILES", c.list);
        const std::optional<QString> reason = ReleaseInstaller::whyNotReplaceable(inst.copy);
        // Fatal on a mismatch, because the check below reads c.reason whenever a reason was
        // returned.
        ASSERT_EQ(reason.has_value(), c.reason.has_value()) << reason.value_or("").toStdString();
        if (reason) {
            EXPECT_TRUE(reason->contains(*c.reason)) << reason->toStdString();
        }
    }
}

// The installed copy made a release copy (its file list), staged 1.1.0 beside it.
struct Staged {
    Installation inst;
    Outcome staged;
    Staged()
    {
        // Has to be there before swap(), which looks at the folder again and refuses one that does
        // not match its list.
        writeFile(inst.copy + "/RELEASE-FILES", "VERSION\nzerbkorvel\n");
        const QString archive = inst.archive(copyEntries("1.1.0"));
        staged = ReleaseInstaller::prepare(archive, inst.key.signFile(archive), inst.key.publicKey, inst.copy, "1.1.0");
        // A constructor cannot use the fatal ASSERT macros, so a failed prepare() is only reported
        // here and the test goes on.
        EXPECT_TRUE(staged.ok) << staged.error.toStdString();
    }
    // By default the waiting process is the test itself. It runs on, so the hand-over counts as
    // under way; a test of an abandoned one passes the identity of a process that has ended.
    Outcome swap(ReleaseInstaller::HandOver* handOver,
                 const QString& process = ReleaseInstaller::processIdentity(::getpid()))
    {
        return ReleaseInstaller::swap(inst.copy, staged.path, staged.cleanUp, process, handOver);
    }
};

TEST(ReleaseInstallerTest, AUsersOwnBakFolderIsNeitherABackupNorALeftover)
{
    // Even a release's folder by that name (a copy the user kept) is the user's.
    for (const bool releaseCopy : {false, true}) {
        SCOPED_TRACE(releaseCopy ? "a release copy the user kept" : "a folder of notes");
        Staged s;
        const QString mine = s.inst.copy + ".bak";
        QDir().mkpath(mine);
        writeFile(mine + "/VERSION", "0.9.0\n");
        writeFile(mine + "/zerbkorvel", "old", 0755);
        writeFile(mine + (releaseCopy ? "/RELEASE-FILES" : "/notes.txt"),
                  releaseCopy ? "VERSION\nzerbkorvel\n" : "mine");
        // Taken before anything moves and compared at the end, to show that the folder's entries
        // are the same.
        const QStringList before = ReleaseInstaller::folderEntries(mine);

        // The .bak folder lies beside the copy, not in it, and must not be taken for a hand-over
        // under way either.
        EXPECT_EQ(ReleaseInstaller::whyNotReplaceable(s.inst.copy), std::nullopt);
        ReleaseInstaller::HandOver handOver;
        const Outcome swapped = s.swap(&handOver);
        ASSERT_TRUE(swapped.ok) << swapped.error.toStdString();
        // The backup has a hidden name of the updater's own, recorded in the staging folder.
        EXPECT_TRUE(QFileInfo(handOver.backup).fileName().startsWith(".ZerbKorvel-backup-"))
            << handOver.backup.toStdString();
        EXPECT_EQ(ReleaseInstaller::copyVersion(handOver.backup), QString("1.0.0"));
        // Read back from the staging folder, as a later start would do. This has to happen before
        // finish(), which removes that folder together with the record.
        const std::optional<ReleaseInstaller::HandOver> recorded = ReleaseInstaller::readHandOver(s.staged.cleanUp);
        ASSERT_TRUE(recorded);
        EXPECT_EQ(recorded->backup, handOver.backup);
        EXPECT_EQ(recorded->installedCopy, s.inst.copy);
        EXPECT_EQ(recorded->stagedCopy, s.staged.path);
        EXPECT_EQ(recorded->waitingProcess, ReleaseInstaller::processIdentity(::getpid()));

        EXPECT_TRUE(ReleaseInstaller::finish(handOver).ok);
        // The clean-up of a later start runs as well: neither it nor finish() may take the user's
        // folder for a leftover.
        ReleaseInstaller::finishUnfinishedHandOvers(s.inst.copy);
        EXPECT_EQ(ReleaseInstaller::folderEntries(mine), before) << "the user's folder is untouched";
        EXPECT_EQ(s.inst.besideCopy(), QStringList{"ZerbKorvel.bak"});
    }
}

TEST(ReleaseInstallerTest, TwoHandOversNeverShareABackup)
{
    // Staged waits on the test process, so the first hand-over remains open through everything
    // below.
    Staged first;
    ReleaseInstaller::HandOver one;
    ASSERT_TRUE(first.swap(&one).ok);
    // While the first waits, the copy cannot be replaced again.
    const std::optional<QString> reason = ReleaseInstaller::whyNotReplaceable(first.inst.copy);
    ASSERT_TRUE(reason);
    EXPECT_TRUE(reason->contains("уже идёт")) << reason->toStdString();
    // Were it swapped all the same, the first one's backup stays.
    const QString archive = first.inst.archive(copyEntries("1.2.0"), "second.tar.xz");
    const Outcome again = ReleaseInstaller::prepare(archive, first.inst.key.signFile(archive), first.inst.key.publicKey,
                                                    first.inst.copy, "1.2.0");
    // prepare() does not mind the open hand-over. Refusing a second replacement is up to
    // whyNotReplaceable(), which the test passes by on purpose.
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    ReleaseInstaller::HandOver two;
    ASSERT_TRUE(ReleaseInstaller::swap(first.inst.copy, again.path, again.cleanUp,
                                       ReleaseInstaller::processIdentity(::getpid()), &two)
                    .ok);
    EXPECT_NE(one.backup, two.backup);
    // After both swaps 1.2.0 is in place, the second backup holds 1.1.0 and the first holds 1.0.0.
    // Under a shared name the second swap would have met the only copy of 1.0.0.
    EXPECT_EQ(ReleaseInstaller::copyVersion(one.backup), QString("1.0.0"));
    EXPECT_EQ(ReleaseInstaller::copyVersion(two.backup), QString("1.1.0"));
    // Both roll back, the later first: exactly the old copy is back.
    ASSERT_TRUE(ReleaseInstaller::rollBack(two).ok);
    // Each rollback puts back what its own swap took out: the second brings 1.1.0 back, and then
    // the first brings 1.0.0. In the other order 1.1.0 would end up in place.
    ASSERT_TRUE(ReleaseInstaller::rollBack(one).ok);
    EXPECT_EQ(ReleaseInstaller::copyVersion(first.inst.copy), QString("1.0.0"));
}

TEST(ReleaseInstallerTest, SwapsAndRollsBackToExactlyTheOldCopy)
{
    Staged s;
    ReleaseInstaller::HandOver handOver;
    const Outcome swapped = s.swap(&handOver);
    ASSERT_TRUE(swapped.ok) << swapped.error.toStdString();
    EXPECT_EQ(ReleaseInstaller::copyVersion(s.inst.copy), QString("1.1.0"));
    EXPECT_EQ(ReleaseInstaller::copyVersion(handOver.backup), QString("1.0.0"));

    const Outcome restored = ReleaseInstaller::rollBack(handOver);
    ASSERT_TRUE(restored.ok) << restored.error.toStdString();
    EXPECT_EQ(ReleaseInstaller::copyVersion(s.inst.copy), QString("1.0.0"));
    // If the backup were moved into a folder still standing at that path, it would show up here as
    // a further entry.
    EXPECT_EQ(QDir(s.inst.copy).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"RELEASE-FILES", "VERSION", "zerbkorvel"}))
        << "the backup went back in place, not into the new copy";
    EXPECT_FALSE(QFileInfo::exists(handOver.backup));
    // The new copy returns to its staging folder and is not deleted by the rollback.
    EXPECT_EQ(ReleaseInstaller::copyVersion(s.staged.path), QString("1.1.0"));
}

TEST(ReleaseInstallerTest, AFailedSwapLeavesTheOldCopyInPlace)
{
    Installation inst;
    // The list makes the copy replaceable, so swap() gets past that check and fails at the move,
    // as intended.
    writeFile(inst.copy + "/RELEASE-FILES", "VERSION\nzerbkorvel\n");
    const QString staging = inst.root.path() + "/apps/.ZerbKorvel-staged-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    QDir().mkpath(staging);
    // The staged copy does not exist, so it cannot be moved in. The caller may pass a null
    // hand-over when it does not need the details.
    const Outcome swapped = ReleaseInstaller::swap(inst.copy, staging + "/missing", staging, QString(), nullptr);
    EXPECT_FALSE(swapped.ok);
    EXPECT_TRUE(swapped.error.contains("не встаёт на место")) << swapped.error.toStdString();
    EXPECT_EQ(ReleaseInstaller::copyVersion(inst.copy), QString("1.0.0"));
    // The test made this folder itself, so it removes it first; whatever besideCopy() still finds
    // would be a backup.
    QDir(staging).removeRecursively();
    EXPECT_EQ(inst.besideCopy(), QStringList()) << "no backup is left";
}

// What the user put in the program's folder after the install began stays with it: the
// folder is looked at again before the swap, and the old copy before it is removed.
TEST(ReleaseInstallerTest, FilesAddedSinceTheChecksAreNeverTakenAway)
{
    {
        SCOPED_TRACE("added before the swap");
        Staged s;
        writeFile(s.inst.copy + "/notes.txt", "mine");
        // The copy passed the checks when it was staged; the refusal has to come from the second
        // look that swap() takes.
        const Outcome swapped = s.swap(nullptr);
        EXPECT_FALSE(swapped.ok);
        EXPECT_TRUE(swapped.error.contains("«notes.txt»")) << swapped.error.toStdString();
        EXPECT_EQ(readAll(s.inst.copy + "/notes.txt"), "mine");
        EXPECT_EQ(ReleaseInstaller::copyVersion(s.inst.copy), QString("1.0.0"));
    }
    {
        SCOPED_TRACE("added to the old copy before its removal");
        Staged s;
        ReleaseInstaller::HandOver handOver;
        ASSERT_TRUE(s.swap(&handOver).ok);
        // After the swap the old copy lives under the backup's name, so this is a file the user
        // added to the old program folder.
        writeFile(handOver.backup + "/notes.txt", "mine");
        const Outcome finished = ReleaseInstaller::finish(handOver);
        EXPECT_FALSE(finished.ok);
        EXPECT_TRUE(finished.error.contains("«notes.txt»")) << finished.error.toStdString();
        // Kept where the user sees it, whole.
        const QString kept = s.inst.copy + " (до обновления)";
        // The old copy is not emptied down to the user's file: it is kept as a whole under a
        // visible name, with its own version still in it.
        EXPECT_EQ(readAll(kept + "/notes.txt"), "mine");
        EXPECT_EQ(ReleaseInstaller::copyVersion(kept), QString("1.0.0"));
        // The staging folder and the hidden backup name are gone, although finish() reported a
        // failure.
        EXPECT_EQ(s.inst.besideCopy(), QStringList{"ZerbKorvel (до обновления)"});
    }
}

// The states a hand-over can be left in when its waiting process ends without finishing
// it (quit, killed, a power cut), and what the next start of the copy in place makes of
// each.
TEST(ReleaseInstallerTest, AnUnfinishedHandOverIsFinishedOrUndone)
{
    // The moment at which the old process ended. The "up" states also have the marker that the new
    // copy came up; the "unrecorded" ones have a staging folder but no record of a hand-over.
    enum class Left {
        waiting,
        swapped,
        betweenMoves,
        rolledBack,
        unrecordedFresh,
        unrecordedOld,
        neverMovedIn,
        upNeverMovedIn,
        upBetweenMoves
    };
    // The state to build, and then what one call of finishUnfinishedHandOvers() must make of it:
    // the version in place, and whether something is still beside the copy.
    struct Case {
        const char* what;
        Left left;
        const char* version;       // in place afterwards
        bool leftovers;            // staging or backup still beside the copy
        bool callerIsNewCopy = false; // the new copy, running from its staging folder, calls
    };
    // Who calls matters: with the new copy up but never moved in, a call by the new copy puts
    // 1.1.0 in place, while a call by the old one keeps 1.0.0 and drops the unused copy. Once the
    // swap is complete and its process gone, the new version stays and the backup goes. A
    // hand-over whose process still waits is left alone, and so is a fresh staging folder without
    // a record, since another install may be working in it.
    const Case cases[] = {
        // The old copy ended before its new copy came up (killed, a logout), and the new
        // one never did: the copy in place is the old one, which works, and starts.
        {"recorded, the new copy never up", Left::neverMovedIn, "1.0.0", false},
        // The new copy came up after the old one ended: it moves itself in.
        {"the new copy up, its old copy gone", Left::upNeverMovedIn, "1.1.0", false, true},
        {"the new copy up, stopped between the two moves", Left::upBetweenMoves, "1.1.0", false, true},
        // A start of the old copy meanwhile leaves the new copy's hand-over alone only while
        // its process waits; without it, the unused new copy goes.
        {"the new copy up, the old one started again", Left::upNeverMovedIn, "1.0.0", false},
        {"its process still waits", Left::waiting, "1.1.0", true},
        {"swapped, the new copy up", Left::swapped, "1.1.0", false},
        {"stopped between the two moves", Left::betweenMoves, "1.0.0", false},
        {"rolled back", Left::rolledBack, "1.0.0", false},
        {"a fresh staging folder of an install under way", Left::unrecordedFresh, "1.0.0", true},
        {"a day-old staging folder never swapped in", Left::unrecordedOld, "1.0.0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Staged s;
        // A process that has ended: reaped at once.
        QProcess gone;
        // The identity is taken before waitForFinished() reaps the process; afterwards its number
        // no longer stands for anything and could not be looked up.
        gone.start("true");
        ASSERT_TRUE(gone.waitForStarted());
        const QString goneIdentity = ReleaseInstaller::processIdentity(gone.processId());
        gone.waitForFinished();
        ASSERT_FALSE(ReleaseInstaller::processRuns(goneIdentity));
        ReleaseInstaller::HandOver handOver;
        switch (c.left) {
        case Left::waiting:
            // Uses the default process, the test itself, which is still running when the clean-up
            // is called.
            ASSERT_TRUE(s.swap(&handOver).ok);
            break;
        case Left::swapped:
            ASSERT_TRUE(s.swap(&handOver, goneIdentity).ok);
            break;
        case Left::betweenMoves:
            ASSERT_TRUE(s.swap(&handOver, goneIdentity).ok);
            // The swap put 1.1.0 in place and 1.0.0 in the backup. Moving the new copy back to its
            // staging path leaves no copy in place, as a rollback does that stops after its first
            // move.
            ASSERT_TRUE(QDir().rename(s.inst.copy, handOver.stagedCopy));
            break;
        case Left::rolledBack:
            ASSERT_TRUE(s.swap(&handOver, goneIdentity).ok);
            ASSERT_TRUE(ReleaseInstaller::rollBack(handOver).ok);
            break;
        // Nothing to do: Staged has already prepared a folder and has not recorded a hand-over for
        // it.
        case Left::unrecordedFresh:
            break;
        case Left::neverMovedIn:
            // Only writes the record and moves nothing, so 1.0.0 is still in place and 1.1.0 still
            // in its staging folder.
            ASSERT_TRUE(ReleaseInstaller::recordHandOver(s.inst.copy, s.staged.path, s.staged.cleanUp, goneIdentity,
                                                         &handOver)
                            .ok);
            break;
        case Left::upNeverMovedIn:
            ASSERT_TRUE(ReleaseInstaller::recordHandOver(s.inst.copy, s.staged.path, s.staged.cleanUp, goneIdentity,
                                                         &handOver)
                            .ok);
            // The mark that the new copy came up. It is the only difference from the state above,
            // and it lets the new copy move itself in.
            writeFile(handOver.startedMarker(), "");
            break;
        case Left::upBetweenMoves:
            ASSERT_TRUE(ReleaseInstaller::recordHandOver(s.inst.copy, s.staged.path, s.staged.cleanUp, goneIdentity,
                                                         &handOver)
                            .ok);
            writeFile(handOver.startedMarker(), "");
            // The first of the two moves only: the old copy is in its backup and nothing is in
            // place, so the clean-up has to complete the exchange from the staging folder.
            ASSERT_TRUE(QDir().rename(s.inst.copy, handOver.backup));
            break;
        case Left::unrecordedOld: {
            // Two days back, 172800 seconds, well past the day after which a staging folder
            // without a record counts as abandoned.
            const struct timeval dayAgo[2] = {{::time(nullptr) - 2 * 86400, 0}, {::time(nullptr) - 2 * 86400, 0}};
            // Sets the folder's own times. It comes last, because creating or removing an entry in
            // the folder would set its modification time to now again.
            ASSERT_EQ(::utimes(QFile::encodeName(s.staged.cleanUp).constData(), dayAgo), 0);
            break;
        }
        }
        // The second argument names the copy that is calling when it runs from its staging folder;
        // otherwise it is empty and the call counts as coming from the copy in place.
        ReleaseInstaller::finishUnfinishedHandOvers(s.inst.copy, c.callerIsNewCopy ? s.staged.path : QString());
        EXPECT_EQ(ReleaseInstaller::copyVersion(s.inst.copy), QString(c.version));
        // The version alone could be right in a damaged folder; this also checks the copy against
        // its file list.
        EXPECT_EQ(ReleaseInstaller::notAReleaseCopy(s.inst.copy), std::nullopt) << "a whole copy is in place";
        EXPECT_EQ(!s.inst.besideCopy().isEmpty(), c.leftovers) << s.inst.besideCopy().join(' ').toStdString();
    }
}

TEST(ReleaseInstallerTest, AProcessIdentityHoldsOnlyWhileThatProcessRuns)
{
    const QString self = ReleaseInstaller::processIdentity(::getpid());
    EXPECT_TRUE(ReleaseInstaller::processRuns(self));
    // Identities are stored in the record and compared later, so asking twice about the same
    // process has to give the same text.
    EXPECT_EQ(ReleaseInstaller::processIdentity(::getpid()), self) << "stable";
    QProcess child;
    child.start("sleep", {"30"});
    ASSERT_TRUE(child.waitForStarted());
    const QString identity = ReleaseInstaller::processIdentity(child.processId());
    EXPECT_TRUE(ReleaseInstaller::processRuns(identity));
    EXPECT_NE(identity, self);
    // Ended but not reaped yet: a zombie runs no more.
    ::kill(pid_t(child.processId()), SIGKILL);
    // A signal takes effect some time after kill() returns, hence the polling. waitForFinished()
    // comes only afterwards, so the process is not collected through it before the check.
    EXPECT_TRUE(waitForCondition([&] { return !ReleaseInstaller::processRuns(identity); }));
    child.waitForFinished();
    // Texts that are no valid identity: empty, without separators, with letters where numbers
    // belong, or in the right shape with zero for the process. Each has to count as not running,
    // since a hand-over whose process seemed to run would be left waiting.
    for (const QString& text : {QString(), QString("x"), QString("a:b:c"), QString("boot:0:1")})
        EXPECT_FALSE(ReleaseInstaller::processRuns(text)) << text.toStdString();
}

TEST(ReleaseInstallerTest, FindsTheInstalledCopyFromTheProgramsPath)
{
    Installation inst;
    // Without the list this folder would not be recognised as an installed copy, just as the build
    // folder below is not.
    writeFile(inst.copy + "/RELEASE-FILES", "VERSION\nzerbkorvel\n");
    EXPECT_EQ(ReleaseInstaller::installedCopyOf(inst.copy + "/zerbkorvel"), inst.copy);
    EXPECT_EQ(ReleaseInstaller::whyNotReplaceable(inst.copy), std::nullopt);
    // A build tree has no release file list.
    EXPECT_EQ(ReleaseInstaller::installedCopyOf(inst.root.path() + "/build/zerbkorvel"), std::nullopt);
    // A copy whose folder the user cannot write (a package manager's) cannot replace itself.
    if (::geteuid() == 0) {
        // Permission bits do not hold root back, so when the tests run as root the folder is given
        // to another owner instead, and that alone must give a reason.
        const QByteArray path = QFile::encodeName(inst.copy);
        ASSERT_EQ(::chown(path.constData(), 65534, 65534), 0);
        EXPECT_TRUE(ReleaseInstaller::whyNotReplaceable(inst.copy));
        // Given back, so that the rest of the test finds the copy as it was.
        ASSERT_EQ(::chown(path.constData(), 0, 0), 0);
    } else {
        // Takes write permission from the parent folder, not from the copy: replacing the copy
        // means renaming entries in apps, which needs write access there.
        QFile::setPermissions(inst.root.path() + "/apps", QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_TRUE(ReleaseInstaller::whyNotReplaceable(inst.copy));
        // Has to be restored before the test ends, or the temporary folder could not delete what
        // is in apps.
        QFile::setPermissions(inst.root.path() + "/apps", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A path with nothing at it must give a reason too and not pass as replaceable.
    EXPECT_TRUE(ReleaseInstaller::whyNotReplaceable(inst.root.path() + "/nothing"));
}

} // namespace
