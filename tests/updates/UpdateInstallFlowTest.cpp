#include "updates/ReleaseInstaller.h"
#include "updates/UpdateManager.h"

#include "RawHttpServer.h"
#include "ReleaseArchiveFixture.h"
#include "ScriptedUpdateAlerts.h"
#include "UpdateManagerTestAccess.h"
#include "support/EventLoopWait.h"
#include "support/FakeScheduler.h"
#include "support/FakeUserDefaultsStorage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

namespace {

// Gone, or a zombie nobody reaps.
bool ended(qint64 pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return true;
    const QByteArray stat = readAll(QString("/proc/%1/stat").arg(pid));
    return stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}

const QByteArray oldProgram = "#!/bin/sh\n# 1.0.0\nexit 0\n";

// An installed copy of 1.0.0 in a temporary folder, a signed 1.1.0 archive on loopback,
// and the real updater installing it, with the new copy's program chosen by the test.
struct InstallHarness {
    QTemporaryDir root;
    QString apps, copy, temp, launched;
    SigningKey key;
    RawHttpServer server;
    FakeDefaults defaults;
    FakeScheduler scheduler;
    ScriptedUpdateAlerts alerts;
    std::unique_ptr<UpdateManager> manager;
    int quits = 0;
    int starts = 0;

    InstallHarness()
    {
        EXPECT_TRUE(server.listen());
        apps = root.path() + "/apps";
        copy = apps + "/ZerbKorvel";
        temp = root.path() + "/tmp";
        launched = root.path() + "/launched";
        QDir().mkpath(copy);
        QDir().mkpath(temp);
        writeFile(copy + "/VERSION", "1.0.0\n");
        writeFile(copy + "/zerbkorvel", oldProgram, 0755);
    }
    ~InstallHarness()
    {
        // Leaves nothing the test made behind that a later one could trip over.
        QFile::setPermissions(apps, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // `program` runs as the new copy with the arguments the updater gives it.
    void publish(const QByteArray& program, bool signatureAsset = true)
    {
        const QString archive = root.path() + "/release.tar.xz";
        EXPECT_TRUE(writeArchive(archive, copyEntries("1.1.0", "ZerbKorvel", program)));
        const QByteArray bytes = readAll(archive);
        server.set("/r/ZerbKorvel-1.1.0-linux-x86_64.tar.xz", RawHttpServer::ok(bytes));
        server.set("/r/ZerbKorvel-1.1.0-linux-x86_64.tar.xz.sig", RawHttpServer::ok(key.sign(bytes)));
        release.assets = {{"ZerbKorvel-1.1.0-linux-x86_64.tar.xz",
                           server.url("/r/ZerbKorvel-1.1.0-linux-x86_64.tar.xz").toString(), bytes.size()}};
        if (signatureAsset)
            release.assets.append({"ZerbKorvel-1.1.0-linux-x86_64.tar.xz.sig",
                                   server.url("/r/ZerbKorvel-1.1.0-linux-x86_64.tar.xz.sig").toString(), 64});
    }
    // A new copy that records how it was started, then says it came up.
    QByteArray recordingProgram(const QByteArray& then = "touch \"$4\"\n") const
    {
        return "#!/bin/sh\necho \"$$ $0 $*\" > '" + launched.toUtf8() + "'\n" + then;
    }

    void build(bool realStart = true, const QString& installedCopy = QString(), bool releaseKey = true)
    {
        UpdateManager::Environment env;
        env.defaults = defaults.defaults.get();
        env.scheduler = &scheduler;
        env.alerts = &alerts;
        env.publicKey = releaseKey ? key.publicKey : QByteArray();
        env.installedCopyPath = installedCopy.isNull() ? copy : installedCopy;
        env.temporaryRoot = temp;
        manager = std::make_unique<UpdateManager>(std::move(env));
        UpdateManagerTestAccess::setQuit(*manager, [this] { ++quits; });
        if (!realStart)
            UpdateManagerTestAccess::setStartDetached(*manager, [this](const QString&, const QStringList&) {
                ++starts;
                return std::optional<qint64>();
            });
    }

    // Runs the update until it quits or fails, stepping the virtual clock for the wait
    // on the new copy.
    void runUpdate()
    {
        manager->downloadAndInstall(release);
        EXPECT_TRUE(waitFor(
            [&] {
                scheduler.advance(50);
                return quits > 0 || manager->updateStatus().isError();
            },
            20000));
    }

    QStringList leftovers() const
    {
        QStringList names = QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll("ZerbKorvel");
        names += QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        return names;
    }
    void expectOldCopyInPlace() const
    {
        EXPECT_EQ(QDir(copy).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  (QStringList{"VERSION", "zerbkorvel"}));
        EXPECT_EQ(readAll(copy + "/VERSION"), "1.0.0\n");
        EXPECT_EQ(readAll(copy + "/zerbkorvel"), oldProgram);
        EXPECT_EQ(leftovers(), QStringList()) << "no backup, staging or download folder is left";
    }

    GitHubRelease release{"v1.1.0", {}, {}, "https://zerbkorvel.app/r/v1.1.0", "2025-05-01T10:00:00Z", {}};
};

TEST(UpdateInstallTest, StartsTheNewCopyFromTheInstalledPlaceThenQuits)
{
    InstallHarness h;
    h.publish(h.recordingProgram());
    h.build();
    QList<UpdateStatus::Kind> statuses;
    QObject::connect(h.manager.get(), &UpdateManager::updateStatusChanged,
                     [&] { statuses.append(h.manager->updateStatus().kind()); });
    h.runUpdate();
    ASSERT_EQ(h.quits, 1) << h.manager->updateStatus().message().toStdString();
    EXPECT_EQ(statuses, (QList<UpdateStatus::Kind>{UpdateStatus::Kind::downloading, UpdateStatus::Kind::installing,
                                                   UpdateStatus::Kind::readyToRelaunch}));
    // "<pid> <program> --after-update <our pid> --update-ready <marker>"
    const QList<QByteArray> words = readAll(h.launched).trimmed().split(' ');
    ASSERT_EQ(words.size(), 6) << readAll(h.launched).toStdString();
    EXPECT_EQ(words[1], h.copy.toUtf8() + "/zerbkorvel");
    EXPECT_EQ(words[2], "--after-update");
    EXPECT_EQ(words[3], QByteArray::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(words[4], "--update-ready");
    EXPECT_TRUE(words[5].startsWith(h.apps.toUtf8() + "/.ZerbKorvel-staged-")) << words[5].toStdString();
    EXPECT_EQ(ReleaseInstaller::copyVersion(h.copy), QString("1.1.0"));
    EXPECT_EQ(h.leftovers(), QStringList()) << "backup and staging folder are gone";
}

TEST(UpdateInstallTest, ANewCopyThatDoesNotComeUpIsRolledBack)
{
    struct Case {
        const char* what;
        bool realStart;
        QByteArray then; // what the new copy does after recording its start
    };
    const Case cases[] = {
        {"cannot be started", false, ""},
        {"exits at once", true, "exit 1\n"},
        {"hangs", true, "exec sleep 60\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallHarness h;
        h.publish(h.recordingProgram(c.then));
        h.build(c.realStart);
        h.runUpdate();
        EXPECT_EQ(h.quits, 0) << "this process is the old copy and keeps running";
        EXPECT_EQ(h.manager->updateStatus(), UpdateStatus::error("Ошибка установки: the new version did not start"));
        h.expectOldCopyInPlace();
        if (c.realStart) {
            // The new copy was started from the installed place, and is gone now.
            const QList<QByteArray> words = readAll(h.launched).trimmed().split(' ');
            ASSERT_GE(words.size(), 2);
            EXPECT_EQ(words[1], h.copy.toUtf8() + "/zerbkorvel");
            EXPECT_TRUE(waitFor([&] { return ended(words[0].toLongLong()); })) << "the hung copy was stopped";
        } else {
            EXPECT_EQ(h.starts, 1);
        }
    }
}

TEST(UpdateInstallTest, ACancelAfterTheDownloadInstallsNothing)
{
    // Cancelled as the status turns to installing, and a moment later while the archive
    // is being checked and unpacked.
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "while unpacking" : "as installing starts");
        InstallHarness h;
        h.publish(h.recordingProgram());
        h.build();
        bool cancelled = false;
        QObject::connect(h.manager.get(), &UpdateManager::updateStatusChanged, h.manager.get(), [&] {
            if (h.manager->updateStatus().kind() != UpdateStatus::Kind::installing || cancelled)
                return;
            cancelled = true;
            if (queued)
                QMetaObject::invokeMethod(
                    h.manager.get(), [&] { h.manager->cancelDownload(); }, Qt::QueuedConnection);
            else
                h.manager->cancelDownload();
        });
        h.manager->downloadAndInstall(h.release);
        ASSERT_TRUE(waitFor([&] { return cancelled; }));
        // Long enough for the checks and the unpacking to have ended.
        ASSERT_TRUE(waitFor(
            [&] {
                h.scheduler.advance(50);
                return h.leftovers().isEmpty();
            },
            10000))
            << h.leftovers().join(' ').toStdString();
        spinFor(100);
        EXPECT_EQ(h.manager->updateStatus(), UpdateStatus::idle());
        EXPECT_FALSE(h.manager->downloadProgress());
        EXPECT_EQ(h.quits, 0);
        EXPECT_FALSE(QFileInfo::exists(h.launched)) << "nothing was started";
        h.expectOldCopyInPlace();
    }
}

TEST(UpdateInstallTest, ACopyThatCannotReplaceItselfOpensTheReleasePage)
{
    struct Case {
        const char* what;
        bool signatureAsset;
        enum { installed, buildTree, notWritable } copy;
        bool releaseKey = true;
    };
    const Case cases[] = {
        {"a build tree", true, Case::buildTree},
        {"a copy the user cannot write", true, Case::notWritable},
        {"an archive without a signature", false, Case::installed},
        {"a build without a release key", true, Case::installed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallHarness h;
        h.publish(h.recordingProgram(), c.signatureAsset);
        // An empty path: the copy around the test's own program, which is a build tree.
        h.build(true, c.copy == Case::buildTree ? QString("") : h.copy, c.releaseKey);
        if (c.copy == Case::notWritable) {
            if (::geteuid() == 0)
                ASSERT_EQ(::chown(QFile::encodeName(h.copy).constData(), 65534, 65534), 0);
            else
                QFile::setPermissions(h.apps, QFile::ReadOwner | QFile::ExeOwner);
        }
        h.manager->downloadAndInstall(h.release);
        spinFor(100);
        EXPECT_EQ(h.alerts.opened, QList<QUrl>{QUrl("https://zerbkorvel.app/r/v1.1.0")});
        EXPECT_EQ(h.server.requests().size(), 0) << "nothing is downloaded";
        EXPECT_EQ(h.manager->updateStatus(), UpdateStatus::idle());
        if (c.copy == Case::notWritable && ::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(h.copy).constData(), 0, 0), 0);
        }
        QFile::setPermissions(h.apps, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        h.expectOldCopyInPlace();
    }
}

} // namespace
