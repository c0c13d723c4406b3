#include "updates/ReleaseDownload.h"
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
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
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
        writeFile(copy + "/RELEASE-FILES", "VERSION\nzerbkorvel\n");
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
    // The archive from now on answers with a status, or comes slowly enough to be caught
    // while it downloads.
    void answerArchive(int status)
    {
        RawHttpServer::Answer answer = RawHttpServer::ok(status == 200 ? QByteArray(2000000, 'x') : "missing");
        answer.status = status;
        answer.dripBytes = 4096;
        answer.dripMs = 20;
        server.set("/r/ZerbKorvel-1.1.0-linux-x86_64.tar.xz", answer);
        release.assets[0].size = answer.body.size();
    }
    QStringList downloadFolders() const
    {
        return QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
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
                  (QStringList{"RELEASE-FILES", "VERSION", "zerbkorvel"}));
        EXPECT_EQ(readAll(copy + "/VERSION"), "1.0.0\n");
        EXPECT_EQ(readAll(copy + "/zerbkorvel"), oldProgram);
        EXPECT_EQ(leftovers(), QStringList()) << "no backup, staging or download folder is left";
    }

    GitHubRelease release{"v1.1.0", {}, {}, "https://zerbkorvel.app/r/v1.1.0", "2025-05-01T10:00:00Z", {}};
};

TEST(UpdateInstallTest, StartsTheNewCopyFromWhereItWaitsMovesItInThenQuits)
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
    EXPECT_EQ(words[2], "--after-update");
    EXPECT_EQ(words[3], QByteArray::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(words[4], "--update-ready");
    EXPECT_TRUE(words[5].startsWith(h.apps.toUtf8() + "/.ZerbKorvel-staged-")) << words[5].toStdString();
    // Started from its staging folder, which records the place it now lives in.
    const QString staging = QFileInfo(QString::fromUtf8(words[5])).absolutePath();
    EXPECT_EQ(words[1], staging.toUtf8() + "/ZerbKorvel/zerbkorvel");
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
        EXPECT_EQ(h.manager->updateStatus(), UpdateStatus::error("Ошибка установки: новая версия не запустилась"));
        h.expectOldCopyInPlace();
        if (c.realStart) {
            // The new copy was started from where it waited, and is gone now.
            const QList<QByteArray> words = readAll(h.launched).trimmed().split(' ');
            ASSERT_GE(words.size(), 2);
            EXPECT_TRUE(words[1].startsWith(h.apps.toUtf8() + "/.ZerbKorvel-staged-")) << words[1].toStdString();
            EXPECT_TRUE(words[1].endsWith("/ZerbKorvel/zerbkorvel")) << words[1].toStdString();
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
        enum { installed, buildTree, notWritable, otherFiles } copy;
        bool releaseKey = true;
        const char* reason = nullptr; // a part of the alert's text; none: no alert
    };
    const Case cases[] = {
        {"a build tree", true, Case::buildTree, true, "не из папки релиза"},
        {"a copy the user cannot write", true, Case::notWritable, true, "изменить не может"},
        {"an archive without a signature", false, Case::installed},
        {"a build without a release key", true, Case::installed, false, "без ключа релизов"},
        // The folder holds the user's own files too: an update would have deleted them.
        {"a folder with other files", true, Case::otherFiles, true, "«my-other-tool»"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallHarness h;
        h.publish(h.recordingProgram(), c.signatureAsset);
        // An empty path: the copy around the test's own program, which is a build tree.
        h.build(true, c.copy == Case::buildTree ? QString("") : h.copy, c.releaseKey);
        if (c.copy == Case::otherFiles) {
            writeFile(h.copy + "/my-other-tool", "#!/bin/sh\n", 0755);
            writeFile(h.copy + "/notes.txt", "mine");
        }
        int openedBeforeAlert = -1;
        h.alerts.onShow = [&](const UpdateAlert&) { openedBeforeAlert = int(h.alerts.opened.size()); };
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
        if (c.reason) {
            // Said first, in one alert, then the page.
            ASSERT_EQ(h.alerts.shown.size(), 1);
            EXPECT_TRUE(h.alerts.shown[0].informativeText.contains(QString::fromUtf8(c.reason)))
                << h.alerts.shown[0].informativeText.toStdString();
            EXPECT_EQ(openedBeforeAlert, 0);
        } else {
            EXPECT_EQ(h.alerts.shown.size(), 0);
        }
        if (c.copy == Case::otherFiles) {
            EXPECT_EQ(readAll(h.copy + "/notes.txt"), "mine");
            EXPECT_TRUE(QFileInfo(h.copy + "/my-other-tool").isExecutable());
            QFile::remove(h.copy + "/notes.txt");
            QFile::remove(h.copy + "/my-other-tool");
        }
        if (c.copy == Case::notWritable && ::geteuid() == 0) {
            ASSERT_EQ(::chown(QFile::encodeName(h.copy).constData(), 0, 0), 0);
        }
        QFile::setPermissions(h.apps, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        h.expectOldCopyInPlace();
    }
}

TEST(UpdateInstallTest, EveryEndOfADownloadRemovesItsFolder)
{
    enum class End { cancelled, failed, replaced, quit };
    for (const End end : {End::cancelled, End::failed, End::replaced, End::quit}) {
        SCOPED_TRACE(int(end));
        InstallHarness h;
        h.publish(h.recordingProgram());
        h.answerArchive(end == End::failed ? 404 : 200);
        h.build();
        h.manager->downloadAndInstall(h.release);
        const QStringList first = h.downloadFolders();
        ASSERT_EQ(first.size(), 1);
        if (end != End::failed) {
            // Caught while the archive arrives.
            ASSERT_TRUE(waitFor([&] { return QFileInfo(h.temp + "/" + first[0] + "/release.tar.xz").size() > 0; }));
        }
        switch (end) {
        case End::cancelled:
            h.manager->cancelDownload();
            break;
        case End::failed:
            ASSERT_TRUE(waitFor([&] { return h.manager->updateStatus().isError(); }));
            EXPECT_EQ(h.manager->updateStatus(), UpdateStatus::error("Ошибка скачивания: сервер ответил кодом 404"));
            break;
        case End::replaced: {
            // A second install while one downloads is refused: the first goes on in its folder.
            h.manager->downloadAndInstall(h.release);
            EXPECT_EQ(h.downloadFolders(), first);
            EXPECT_EQ(h.manager->updateStatus(), UpdateStatus::downloading());
            h.manager->cancelDownload();
            break;
        }
        case End::quit:
            h.manager.reset();
            break;
        }
        spinFor(100);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(h.downloadFolders(), QStringList());
        if (h.manager) {
            EXPECT_EQ(h.manager->findChildren<ReleaseDownload*>().size(), 0) << "the download objects are freed";
        }
    }
}

TEST(UpdateInstallTest, OldLeftoversOfOurNamingAreRemovedAtStart)
{
    InstallHarness h;
    const QString uuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    const QString oldOurs = h.temp + "/zerbkorvel-update-" + uuid;
    const QString freshOurs = h.temp + "/zerbkorvel-update-" + QString(uuid).replace('0', '1');
    const QString oldOther = h.temp + "/zerbkorvel-update-notes";
    for (const QString& folder : {oldOurs, freshOurs, oldOther}) {
        QDir().mkpath(folder);
        writeFile(folder + "/release.tar.xz", "partial");
    }
    const struct timeval twoDaysAgo[2] = {{::time(nullptr) - 2 * 86400, 0}, {::time(nullptr) - 2 * 86400, 0}};
    for (const QString& folder : {oldOurs, oldOther})
        ASSERT_EQ(::utimes(QFile::encodeName(folder).constData(), twoDaysAgo), 0);
    h.build();
    EXPECT_FALSE(QFileInfo::exists(oldOurs));
    EXPECT_TRUE(QFileInfo::exists(freshOurs)) << "a download another copy runs now is spared";
    EXPECT_TRUE(QFileInfo::exists(oldOther)) << "not named as ours";
}

TEST(UpdateInstallTest, FailuresAreToldInRussian)
{
    struct Case {
        const char* what;
        int archiveStatus;
        bool tamper;
        QString message;
    };
    const Case cases[] = {
        {"an error page", 404, false, "Ошибка скачивания: сервер ответил кодом 404"},
        {"a signature that does not match", 200, true, "Ошибка установки: подпись релиза не совпадает"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallHarness h;
        h.publish(h.recordingProgram());
        if (c.archiveStatus != 200)
            h.answerArchive(c.archiveStatus);
        if (c.tamper)
            h.server.set("/r/ZerbKorvel-1.1.0-linux-x86_64.tar.xz.sig", RawHttpServer::ok(QByteArray(64, 'x')));
        h.build();
        h.runUpdate();
        EXPECT_EQ(h.manager->updateStatus(), UpdateStatus::error(c.message));
        EXPECT_FALSE(h.manager->updateStatus().message().contains(QRegularExpression("[A-Za-z]")));
        h.expectOldCopyInPlace();
    }
}

// While the new copy is awaited, the old copy's backup is all a rollback has: nothing may
// start another install then, nor a check that would offer one.
TEST(UpdateInstallTest, NothingStartsWhileTheNewCopyIsAwaited)
{
    InstallHarness h;
    // The new copy records its start and waits to be told it is up.
    h.publish(h.recordingProgram("exec sleep 60\n"));
    h.build();
    int handOvers = 0;
    QObject::connect(h.manager.get(), &UpdateManager::handOverStarted, [&] { ++handOvers; });
    h.manager->downloadAndInstall(h.release);
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(h.launched); }, 10000))
        << h.manager->updateStatus().message().toStdString();
    ASSERT_EQ(h.manager->updateStatus(), UpdateStatus::readyToRelaunch());
    EXPECT_EQ(handOvers, 1);
    EXPECT_EQ(h.manager->whyBusy(), QString("Новая версия уже запускается."));
    const QStringList beside = h.leftovers();
    const qsizetype requests = h.server.requests().size();

    h.alerts.answers = {0};
    UpdateManagerTestAccess::setUpdateAvailable(*h.manager, true);
    UpdateManagerTestAccess::setLatest(*h.manager, h.release, "1.1.0");
    h.manager->downloadAndInstall(h.release);
    h.manager->showUpdateAlert();
    h.manager->checkForUpdates(true);
    h.manager->cancelDownload();
    h.manager->resetUpdateStatus();
    spinFor(200);
    EXPECT_EQ(h.server.requests().size(), requests) << "nothing was fetched";
    EXPECT_EQ(h.alerts.shown.size(), 0) << "no alert offers an install";
    EXPECT_FALSE(h.manager->isChecking());
    EXPECT_EQ(h.manager->updateStatus(), UpdateStatus::readyToRelaunch());
    EXPECT_EQ(h.leftovers(), beside) << "the staging folder stays";
    // Until the new copy is up, the installed place holds the copy that works.
    EXPECT_EQ(ReleaseInstaller::copyVersion(h.copy), QString("1.0.0"));

    // The new copy, started from where it waits, learns the place it will live in from
    // its staging folder.
    const QList<QByteArray> words = readAll(h.launched).trimmed().split(' ');
    ASSERT_EQ(words.size(), 6);
    const std::optional<ReleaseInstaller::HandOver> handOver =
        ReleaseInstaller::handOverOf({"zerbkorvel", "--update-ready", QString::fromUtf8(words[5])});
    ASSERT_TRUE(handOver);
    EXPECT_EQ(handOver->installedCopy, h.copy);
    EXPECT_EQ(handOver->stagedCopy + "/zerbkorvel", QString::fromUtf8(words[1]));
    // It comes up: the wait ends as before.
    writeFile(QString::fromUtf8(words[5]), "");
    ASSERT_TRUE(waitFor([&] {
        h.scheduler.advance(50);
        return h.quits > 0;
    }));
    EXPECT_EQ(h.leftovers(), QStringList());
    EXPECT_EQ(ReleaseInstaller::copyVersion(h.copy), QString("1.1.0"));
    ::kill(pid_t(words[0].toLongLong()), SIGKILL);
}

// The old copy lets go of its shortcuts for the new one: not while a recording waits for
// its key's release or a transcription has audio no row names yet.
TEST(UpdateInstallTest, TheHandOverWaitsUntilNoDictationIsUnderWay)
{
    InstallHarness h;
    h.publish(h.recordingProgram());
    bool dictating = true;
    h.build();
    UpdateManagerTestAccess::setRunUnderWay(*h.manager, [&] { return dictating; });
    int handOvers = 0;
    QObject::connect(h.manager.get(), &UpdateManager::handOverStarted, [&] { ++handOvers; });
    h.manager->downloadAndInstall(h.release);
    ASSERT_TRUE(waitFor([&] { return h.manager->updateStatus() == UpdateStatus::readyToRelaunch(); }, 20000))
        << h.manager->updateStatus().message().toStdString();
    // Ten virtual seconds of dictation: nothing steps aside, nothing starts.
    for (int i = 0; i < 200; ++i) {
        h.scheduler.advance(50);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(handOvers, 0);
    EXPECT_FALSE(QFileInfo::exists(h.launched)) << "the new copy started during the dictation";
    EXPECT_EQ(ReleaseInstaller::copyVersion(h.copy), QString("1.0.0"));

    dictating = false;
    ASSERT_TRUE(waitFor([&] {
        h.scheduler.advance(50);
        return h.quits > 0 || h.manager->updateStatus().isError();
    }, 20000));
    EXPECT_EQ(handOvers, 1);
    EXPECT_EQ(h.quits, 1) << h.manager->updateStatus().message().toStdString();
    EXPECT_EQ(ReleaseInstaller::copyVersion(h.copy), QString("1.1.0"));
}

TEST(UpdateInstallTest, AFileAddedDuringTheDownloadStaysAndTheInstallIsRefused)
{
    InstallHarness h;
    h.publish(h.recordingProgram());
    h.build();
    // Added as the archive arrives, after the checks that ran before the download.
    QObject::connect(h.manager.get(), &UpdateManager::updateStatusChanged, [&] {
        if (h.manager->updateStatus().kind() == UpdateStatus::Kind::installing)
            writeFile(h.copy + "/notes.txt", "mine");
    });
    h.runUpdate();
    EXPECT_EQ(h.quits, 0);
    EXPECT_TRUE(h.manager->updateStatus().isError());
    EXPECT_TRUE(h.manager->updateStatus().message().startsWith("Ошибка установки: "));
    EXPECT_TRUE(h.manager->updateStatus().message().contains("«notes.txt»"))
        << h.manager->updateStatus().message().toStdString();
    EXPECT_FALSE(QFileInfo::exists(h.launched)) << "nothing was started";
    EXPECT_EQ(readAll(h.copy + "/notes.txt"), "mine");
    EXPECT_EQ(readAll(h.copy + "/VERSION"), "1.0.0\n");
    EXPECT_EQ(h.leftovers(), QStringList());

    // The update alert, which offers the install again, says why the last one failed.
    UpdateManagerTestAccess::setUpdateAvailable(*h.manager, true);
    UpdateManagerTestAccess::setLatest(*h.manager, h.release, "1.1.0");
    const qsizetype shownBefore = h.alerts.shown.size();
    h.alerts.answers = {2};
    h.manager->showUpdateAlert();
    ASSERT_EQ(h.alerts.shown.size(), shownBefore + 1);
    EXPECT_EQ(h.alerts.shown.last().title, QString("Доступно обновление"));
    EXPECT_EQ(h.alerts.shown.last().notes, h.manager->updateStatus().message());
}

TEST(UpdateInstallTest, AUsersOwnBakFolderDoesNotStopTheUpdateAndStays)
{
    InstallHarness h;
    QDir().mkpath(h.copy + ".bak");
    writeFile(h.copy + ".bak/notes.txt", "mine");
    h.publish(h.recordingProgram());
    h.build();
    h.runUpdate();
    ASSERT_EQ(h.quits, 1) << h.manager->updateStatus().message().toStdString();
    EXPECT_EQ(ReleaseInstaller::copyVersion(h.copy), QString("1.1.0"));
    EXPECT_EQ(readAll(h.copy + ".bak/notes.txt"), "mine");
    EXPECT_EQ(h.leftovers(), QStringList{"ZerbKorvel.bak"});
}

// The old copy steps aside before the new one starts (shortcuts, preferences, windows)
// and comes back when it did not come up.
TEST(UpdateInstallTest, TheOldCopyStepsAsideBeforeTheStartAndComesBackOnARollback)
{
    InstallHarness h;
    h.publish(h.recordingProgram());
    h.build(false);
    QStringList seen;
    QObject::connect(h.manager.get(), &UpdateManager::handOverStarted, [&] { seen.append("aside"); });
    QObject::connect(h.manager.get(), &UpdateManager::handOverUndone, [&] { seen.append("back"); });
    UpdateManagerTestAccess::setStartDetached(*h.manager, [&](const QString&, const QStringList&) {
        seen.append("start");
        return std::optional<qint64>();
    });
    h.runUpdate();
    EXPECT_EQ(seen, (QStringList{"aside", "start", "back"}));
    h.expectOldCopyInPlace();
}

} // namespace

namespace {

// The new copy's process as a real process the test holds: a stand-in that stays up.
struct StandIn {
    QProcess process;
    StandIn()
    {
        process.start("sleep", {"60"});
        EXPECT_TRUE(process.waitForStarted());
    }
    ~StandIn()
    {
        process.kill();
        process.waitForFinished();
    }
    qint64 pid() const { return process.processId(); }
    bool runs() { return process.state() == QProcess::Running && !process.waitForFinished(0); }
};

} // namespace

// The new copy ended right after it was started, and its pid went to another process
// before the wait was over: that process is neither taken for the new copy nor stopped.
TEST(UpdateInstallTest, AProcessThatGotTheNewCopysPidIsNotTakenForIt)
{
    InstallHarness h;
    h.publish(h.recordingProgram());
    h.build(false);
    StandIn other;
    const qint64 pid = other.pid();
    UpdateManagerTestAccess::setStartDetached(
        *h.manager, [&](const QString&, const QStringList&) { return std::optional<qint64>(pid); });
    // The first look is at the new copy; every later one finds the pid started anew.
    int looks = 0;
    UpdateManagerTestAccess::setProcessIdentity(*h.manager, [&](qint64 asked) {
        const QString identity = ReleaseInstaller::processIdentity(asked);
        return asked == pid && ++looks > 1 && !identity.isEmpty() ? identity + "0" : identity;
    });
    h.runUpdate();
    EXPECT_EQ(h.quits, 0);
    EXPECT_EQ(h.manager->updateStatus(), UpdateStatus::error("Ошибка установки: новая версия не запустилась"));
    h.expectOldCopyInPlace();
    spinFor(100);
    EXPECT_TRUE(other.runs()) << "the process that took the pid was stopped";
}

// A launch while the new copy fails finds the socket free and runs as the copy: when the
// old copy then cannot take the socket back, it quits rather than run beside it.
TEST(UpdateInstallTest, ACopyLaunchedDuringTheRollbackRunsOnAndTheOldOneQuits)
{
    for (const bool launched : {false, true}) {
        SCOPED_TRACE(launched ? "a launch took the socket" : "nothing took the socket");
        InstallHarness h;
        h.publish(h.recordingProgram());
        h.build(false);
        int reclaims = 0;
        UpdateManagerTestAccess::setReclaimInstance(*h.manager, [&] {
            ++reclaims;
            return !launched;
        });
        int undone = 0;
        QObject::connect(h.manager.get(), &UpdateManager::handOverUndone, [&] { ++undone; });
        h.runUpdate();
        EXPECT_EQ(reclaims, 1);
        EXPECT_EQ(h.quits, launched ? 1 : 0);
        EXPECT_EQ(undone, launched ? 0 : 1) << "the old copy shows itself again only when it stays";
        h.expectOldCopyInPlace();
    }
}

// A failed install is told where the user started it: started from the update alert, the
// alert comes back with the failure; started from the settings window, its banner says
// it (and no alert comes).
TEST(UpdateInstallTest, AFailedInstallIsToldWhereItWasStarted)
{
    struct Case {
        const char* what;
        bool fromAlert;
        int archiveStatus; // 200: the download works and the new copy cannot start
        QString failure;
    };
    const Case cases[] = {
        {"alert, the new copy does not start", true, 200, "Ошибка установки: новая версия не запустилась"},
        {"alert, the download fails", true, 404, "Ошибка скачивания: сервер ответил кодом 404"},
        {"window, the new copy does not start", false, 200, "Ошибка установки: новая версия не запустилась"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstallHarness h;
        h.publish(h.recordingProgram());
        if (c.archiveStatus != 200)
            h.answerArchive(c.archiveStatus);
        h.build(false);
        UpdateManagerTestAccess::setUpdateAvailable(*h.manager, true);
        UpdateManagerTestAccess::setLatest(*h.manager, h.release, "1.1.0");
        h.alerts.answers = {0, 2};
        if (c.fromAlert)
            h.manager->showUpdateAlert();
        else
            h.manager->downloadAndInstall(h.release);
        ASSERT_TRUE(waitFor(
            [&] {
                h.scheduler.advance(50);
                return h.manager->updateStatus().isError();
            },
            20000));
        EXPECT_EQ(h.manager->updateStatus(), UpdateStatus::error(c.failure));
        if (c.fromAlert) {
            ASSERT_TRUE(waitFor([&] { return h.alerts.shown.size() == 2; })) << "the alert never came back";
            EXPECT_EQ(h.alerts.shown[1].title, "Доступно обновление");
            EXPECT_EQ(h.alerts.shown[1].notes, c.failure);
            EXPECT_EQ(h.alerts.shown[1].buttons.value(0), "Установить");
        } else {
            spinFor(100);
            EXPECT_EQ(h.alerts.shown.size(), 0);
        }
        h.expectOldCopyInPlace();
    }
}

// What the user put in the program's folder during the wait goes with the old copy to a
// folder beside it; the new copy says once where that is, whether the old copy finished
// the hand-over or left it to the new one.
TEST(UpdateInstallTest, TheNewCopyTellsOnceWhereTheUsersFilesWent)
{
    for (const bool oldCopyFinishes : {true, false}) {
        SCOPED_TRACE(oldCopyFinishes ? "the old copy finishes" : "the old copy was killed");
        InstallHarness h;
        const QString archive = h.root.path() + "/release.tar.xz";
        ASSERT_TRUE(writeArchive(archive, copyEntries("1.1.0", "ZerbKorvel", "#!/bin/sh\nexit 0\n")));
        const ReleaseInstaller::Outcome staged =
            ReleaseInstaller::prepare(archive, h.key.sign(readAll(archive)), h.key.publicKey, h.copy, "1.1.0");
        ASSERT_TRUE(staged.ok) << staged.error.toStdString();
        // An earlier update's kept copy is not this one's.
        QDir().mkpath(h.copy + " (до обновления)");
        auto old = std::make_unique<StandIn>();
        ReleaseInstaller::HandOver handOver;
        ASSERT_TRUE(ReleaseInstaller::recordHandOver(h.copy, staged.path, staged.cleanUp,
                                                     ReleaseInstaller::processIdentity(old->pid()), &handOver)
                        .ok);
        writeFile(h.copy + "/notes.txt", "mine");
        if (!oldCopyFinishes) {
            ASSERT_TRUE(ReleaseInstaller::swapIn(handOver).ok);
            old.reset();
        }

        ScriptedUpdateAlerts told;
        UpdateManager::Environment env;
        env.defaults = h.defaults.defaults.get();
        env.scheduler = &h.scheduler;
        env.alerts = &told;
        env.installedCopyPath = h.copy;
        env.temporaryRoot = h.temp;
        UpdateManager newCopy(std::move(env));
        newCopy.confirmStart({"zerbkorvel", "--after-update", QString::number(QCoreApplication::applicationPid()),
                              "--update-ready", handOver.startedMarker()});
        if (oldCopyFinishes) {
            // The old copy sees the new one up, moves it in, keeps itself with the file, quits.
            ASSERT_TRUE(QFileInfo::exists(handOver.startedMarker()));
            ASSERT_TRUE(ReleaseInstaller::swapIn(handOver).ok);
            EXPECT_FALSE(ReleaseInstaller::finish(handOver).ok);
            old.reset();
        }
        ASSERT_TRUE(waitFor(
            [&] {
                h.scheduler.advance(100);
                return !told.shown.isEmpty();
            },
            10000))
            << "the new copy said nothing";
        const QString kept = h.copy + " (до обновления) 2";
        EXPECT_EQ(readAll(kept + "/notes.txt"), "mine");
        EXPECT_EQ(ReleaseInstaller::copyVersion(h.copy), QString("1.1.0"));
        ASSERT_EQ(told.shown.size(), 1);
        EXPECT_TRUE(told.shown[0].informativeText.contains("«" + kept + "»"))
            << told.shown[0].informativeText.toStdString();

        // The next start of the copy says nothing more.
        ScriptedUpdateAlerts later;
        UpdateManager::Environment again;
        again.defaults = h.defaults.defaults.get();
        again.scheduler = &h.scheduler;
        again.alerts = &later;
        again.installedCopyPath = h.copy;
        again.temporaryRoot = h.temp;
        UpdateManager next(std::move(again));
        next.confirmStart({"zerbkorvel"});
        h.scheduler.advance(1000);
        EXPECT_EQ(later.shown.size(), 0);
    }
}
