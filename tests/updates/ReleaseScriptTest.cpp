/*
 * Runs the release tool through makeRelease and judges its output with the code that will later
 * consume it. The first test follows one good release from the program to the archive, its
 * signature and the feed entry, then hands the same archive and signature to
 * ReleaseInstaller::prepare and inspects the staged folder. The second feeds it unusable programs
 * and keys and expects an error text, no feed entry and no files.
 */
#include "updates/ReleaseFeed.h"
#include "updates/ReleaseInstaller.h"
#include "updates/UpdateManager.h"

#include "ReleaseArchiveFixture.h"
#include "ReleaseCopies.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The macro holds hex text, while verifySignature and prepare take raw bytes. The first test names
// no signing key, so the one makeRelease uses by default has to pair with this public key.
const QByteArray testPublicKey = QByteArray::fromHex(ZK_COPY_PUBLIC_KEY);

TEST(ReleaseScriptTest, MakesTheArchiveTheInstallerExpectsAndPrintsItsFeedEntry)
{
    QTemporaryDir root;
    const QString out = root.path() + "/out";
    const ReleaseRun run =
        makeRelease(ZK_UPDATE_COPY_V1, out,
                    {"--base-url", "https://downloads.example.com/v1", "--published-at", "2025-05-01T10:00:00Z"});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    const QString archive = out + "/" + assetName("1.0.0");
    EXPECT_TRUE(archive.endsWith(QLatin1String(UpdateManager::releaseAssetSuffix)));
    const QByteArray signature = readAll(archive + UpdateManager::signatureSuffix);
    EXPECT_TRUE(ReleaseInstaller::verifySignature(archive, signature, testPublicKey).ok);

    // The feed entry decodes and names both files with their sizes.
    const ReleaseFeed::Result feed = ReleaseFeed::decode("[" + run.entry + "]");
    // These have to be ASSERTs: the lines after them dereference the optional and index into the
    // lists.
    ASSERT_TRUE(feed.releases) << feed.errorDescription.toStdString() << run.entry.toStdString();
    ASSERT_EQ(feed.releases->size(), 1);
    const GitHubRelease& release = feed.releases->first();
    EXPECT_EQ(release.tagName, "v1.0.0");
    EXPECT_EQ(release.publishedAt, "2025-05-01T10:00:00Z");
    ASSERT_EQ(release.assets.size(), 2);
    EXPECT_EQ(release.assets[0].name, assetName("1.0.0"));
    EXPECT_EQ(release.assets[0].browserDownloadUrl, "https://downloads.example.com/v1/" + assetName("1.0.0"));
    EXPECT_EQ(release.assets[0].size, QFileInfo(archive).size());
    EXPECT_EQ(release.assets[1].name, assetName("1.0.0") + ".sig");
    EXPECT_EQ(release.assets[1].size, 64);

    // Installed beside a copy, the archive passes every check of the updater.
    const QString copy = root.path() + "/apps/ZerbKorvel";
    QDir().mkpath(copy);
    writeFile(copy + "/VERSION", "0.9.0\n");
    const ReleaseInstaller::Outcome staged =
        ReleaseInstaller::prepare(archive, signature, testPublicKey, copy, "1.0.0");
    ASSERT_TRUE(staged.ok) << staged.error.toStdString();
    EXPECT_EQ(QFileInfo(staged.path).fileName(), "ZerbKorvel");
    // QDir::Files leaves folders out, so share/ is missing here on purpose; the walk below covers
    // it.
    EXPECT_EQ(QDir(staged.path).entryList(QDir::Files), (QStringList{"RELEASE-FILES", "VERSION", "zerbkorvel"}));
    // The list names what the folder holds (the desktop files under share/ among it), so
    // an installed copy of it can update itself.
    QStringList held;
    // Hidden entries are included so that a dot file the list doesn't name makes the comparison
    // fail.
    QDirIterator walk(staged.path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry(walk.next());
        const QString relative = QDir(staged.path).relativeFilePath(entry.filePath());
        // The list leaves itself out and marks folders with a trailing slash, so a desktop file
        // adds "share/", "share/applications/" and its own path.
        if (relative != "RELEASE-FILES")
            held.append(entry.isDir() ? relative + "/" : relative);
    }
    // The iterator promises no order, and the comparison is byte for byte. This sort is
    // case-sensitive, which puts "VERSION" before "share/" and "share/" before "zerbkorvel"; the
    // tool has to write the same order.
    held.sort();
    EXPECT_TRUE(held.contains("share/applications/app.zerbkorvel.ZerbKorvel.desktop")) << held.join(' ').toStdString();
    EXPECT_EQ(readAll(staged.path + "/RELEASE-FILES"), (held.join('\n') + '\n').toUtf8());
    EXPECT_EQ(ReleaseInstaller::notAReleaseCopy(staged.path), std::nullopt);
    EXPECT_EQ(readAll(staged.path + "/zerbkorvel"), readAll(ZK_UPDATE_COPY_V1));
}

TEST(ReleaseScriptTest, RefusesWhatItCannotSignOrVersion)
{
    QTemporaryDir root;
    writeFile(root.path() + "/no-version", "#!/bin/sh\necho ZerbKorvel\n", 0755);
    writeFile(root.path() + "/odd-version", "#!/bin/sh\necho 'ZerbKorvel 1.0;rm'\n", 0755);
    writeFile(root.path() + "/bad-key", "not a key\n", 0600);
    // Ends in an open echo that the two stubs below complete: '' prints an empty line, as if no
    // key were built in, and 64 times "a" prints hex text that is not the test key.
    const QByteArray versioned = "#!/bin/sh\ncase \"$1\" in --version) echo 'ZerbKorvel 1.0.0' ;; --release-key) echo ";
    writeFile(root.path() + "/no-release-key", versioned + "'' ;; esac\n", 0755);
    writeFile(root.path() + "/other-release-key", versioned + QByteArray(64, 'a') + " ;; esac\n", 0755);
    struct Case {
        const char* what;
        QString program;
        QString key;
        const char* error;
    };
    // Apart from the fault it is named for, a row uses working inputs, so the expected error can't
    // come from a different check.
    const Case cases[] = {
        {"no version", root.path() + "/no-version", ZK_RELEASE_TEST_KEY, "no usable version"},
        {"odd version", root.path() + "/odd-version", ZK_RELEASE_TEST_KEY, "no usable version"},
        {"no program", root.path() + "/missing", ZK_RELEASE_TEST_KEY, "no program"},
        {"no key", ZK_UPDATE_COPY_V1, root.path() + "/missing-key", "cannot read the key"},
        {"not a key", ZK_UPDATE_COPY_V1, root.path() + "/bad-key", "not a key"},
        // Such a release could never update itself: it has no key to check the next one.
        {"built without the key", root.path() + "/no-release-key", ZK_RELEASE_TEST_KEY,
         "built without the release key"},
        {"built with another key", root.path() + "/other-release-key", ZK_RELEASE_TEST_KEY, "another release key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder per case, such as "out-no-version", keeps one case's files from being blamed on
        // another.
        const QString out = root.path() + "/out-" + QString::fromLatin1(c.what).replace(' ', '-');
        const ReleaseRun run = makeRelease(c.program, out, {}, c.key);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.entry.isEmpty());
        EXPECT_TRUE(run.errors.contains(c.error)) << run.errors.toStdString();
        // A folder that doesn't exist also lists as empty, so the tool may refuse before or after
        // creating it.
        EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList()) << "nothing half-made is left";
    }
}

} // namespace
