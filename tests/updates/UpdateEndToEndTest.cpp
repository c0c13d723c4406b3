/*
 * Plays a whole update with real processes: an installed 1.0.0 copy reads a feed on loopback,
 * downloads 2.0.0, starts it and hands over to it. The fixture installs the old copy, publish()
 * builds and serves the new release, and startCopy() launches the old copy, which needs the feed
 * in place by then. Old and new copy write to one shared log, and the tests follow them by polling
 * it, then check the folders and processes that remain. Besides the plain success, they cover a
 * damaged archive, a new version that quits early and an old one that is slow to exit.
 */
#include "updates/ReleaseInstaller.h"

#include "RawHttpServer.h"
#include "ReleaseArchiveFixture.h"
#include "ReleaseCopies.h"
#include "support/ChildProcesses.h"
#include "support/EventLoopWait.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// One line of the copies' shared log.
struct Event {
    // Tells the old copy's lines from the new one's, as both write to the same file.
    qint64 pid = 0;
    QString text;
};

// An installed copy of 1.0.0 made from the release archive, a signed 2.0.0 release
// beside a feed on loopback, and the copy's process, which checks that feed.
class UpdateEndToEnd : public ::testing::Test {
protected:
    QTemporaryDir root;
    RawHttpServer server;
    QString apps, copy, log, temp;
    QProcess oldCopy;
    // Kept apart from oldCopy because QProcess::processId() returns 0 once the process has ended,
    // and the log is still searched by this pid then.
    qint64 oldPid = 0;
    // Set by a test once the log shows the new copy, which is to outlive the old one. The old copy
    // starts it, so no QProcess here can stop it and TearDown needs the pid. 0 means there is
    // nothing to stop.
    qint64 newPid = 0;

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        apps = root.path() + "/apps";
        copy = apps + "/ZerbKorvel";
        log = root.path() + "/copies.log";
        temp = root.path() + "/tmp";
        ASSERT_TRUE(QDir().mkpath(apps));
        ASSERT_TRUE(QDir().mkpath(temp));

        // The user's copy: the 1.0.0 release, unpacked.
        const ReleaseRun installed = makeRelease(ZK_UPDATE_COPY_V1, root.path() + "/v1");
        ASSERT_EQ(installed.exitCode, 0) << installed.errors.toStdString();
        // Unpacking a real release gives the copy the RELEASE-FILES list that belongs to it, which
        // the rollback test checks again with notAReleaseCopy.
        const ReleaseInstaller::Outcome unpacked =
            ReleaseInstaller::unpack(root.path() + "/v1/" + assetName("1.0.0"), apps);
        ASSERT_TRUE(unpacked.ok) << unpacked.error.toStdString();
        ASSERT_EQ(unpacked.path, copy);
    }

    void TearDown() override
    {
        // Still running when the update was refused or rolled back, or when a test stopped early.
        // It is ended here, before the temporary folder it runs from is removed.
        if (oldCopy.state() != QProcess::NotRunning) {
            oldCopy.kill();
            oldCopy.waitForFinished(5000);
        }
        // The guard matters: kill() with pid 0 would signal the whole process group, the test
        // itself included.
        if (newPid > 0)
            ::kill(pid_t(newPid), SIGKILL);
    }

    // Publishes 2.0.0; `tamper` changes one byte of the archive after it was signed.
    void publish(bool tamper)
    {
        const QString out = root.path() + "/v2";
        const ReleaseRun release =
            makeRelease(ZK_UPDATE_COPY_V2, out, {"--base-url", server.url("/download/v2.0.0").toString()});
        ASSERT_EQ(release.exitCode, 0) << release.errors.toStdString();
        QByteArray archive = readAll(out + "/" + assetName("2.0.0"));
        ASSERT_GT(archive.size(), 65536 * 4) << "large enough to show progress";
        // Flips one bit in the middle and keeps the length, so the size in the feed entry still
        // fits and the signature is what gives the change away.
        if (tamper)
            archive[archive.size() / 2] = char(archive[archive.size() / 2] ^ 0x20);
        // Dripped, so the download takes long enough to report its progress.
        RawHttpServer::Answer body = RawHttpServer::ok(archive);
        // Cuts the body into at most 16 pieces: 1,600,000 bytes make pieces of 100,001. Without
        // the + 1, a remainder would need a seventeenth.
        body.dripBytes = int(archive.size() / 16) + 1;
        body.dripMs = 15;
        server.set("/download/v2.0.0/" + assetName("2.0.0").toUtf8(), body);
        // The paths repeat the base URL given to makeRelease, because the copy follows the
        // addresses in the feed entry.
        server.set("/download/v2.0.0/" + assetName("2.0.0").toUtf8() + ".sig",
                   RawHttpServer::ok(readAll(out + "/" + assetName("2.0.0") + ".sig")));
        // The tool prints one entry, while the feed is a JSON array, hence the brackets.
        server.set("/updates/releases.json", RawHttpServer::ok("[" + release.entry + "]"));
    }

    // The knobs are environment variables that make a copy misbehave. They are inserted last, so
    // they win over the values set here, and the new copy inherits them from the old one that
    // starts it.
    void startCopy(const QList<QPair<QString, QString>>& knobs = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("ZK_UPDATE_COPY_LOG", log);
        // Qt takes its temporary folder from TMPDIR, so downloads land where leftovers() looks for
        // them.
        environment.insert("TMPDIR", temp);
        // Both copies hold the one single-instance socket, as the app does.
        const QString instances = root.path() + "/run";
        QDir().mkpath(instances);
        QFile::setPermissions(instances, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert("ZK_UPDATE_COPY_INSTANCE_DIR", instances);
        for (const auto& [name, value] : knobs)
            environment.insert(name, value);
        oldCopy.setProcessEnvironment(environment);
        // The copy's own output goes straight to the test's output, where it helps to explain a
        // failure.
        oldCopy.setProcessChannelMode(QProcess::ForwardedChannels);
        ChildProcesses::endWithThisProcess(oldCopy);
        oldCopy.start(copy + "/zerbkorvel", {"--feed", server.url("/updates/releases.json").toString()});
        ASSERT_TRUE(oldCopy.waitForStarted(10000));
        oldPid = oldCopy.processId();
    }

    // Reads the whole log anew on each call. A line "4711 started version=2.0.0 ..." splits at its
    // first space into pid 4711 and the remaining text, spaces kept; the empty piece after the
    // final newline has no space and is skipped.
    QList<Event> events() const
    {
        QList<Event> list;
        for (const QByteArray& line : readAll(log).split('\n')) {
            const qsizetype space = line.indexOf(' ');
            if (space > 0)
                list.append({line.left(space).toLongLong(), QString::fromUtf8(line.mid(space + 1))});
        }
        return list;
    }
    QStringList eventsOf(qint64 pid) const
    {
        QStringList texts;
        for (const Event& e : events())
            if (e.pid == pid)
                texts.append(e.text);
        return texts;
    }
    // The first event matching the pattern, waited for while the fake server serves.
    std::optional<Event> waitForEvent(const QRegularExpression& pattern, int timeoutMs = 30000)
    {
        // Each poll searches from the start of the log, so an event written before the call is
        // found too. The rollback test relies on this when it asks for the start after the error.
        // Stays empty on a timeout.
        std::optional<Event> found;
        waitFor(
            [&] {
                for (const Event& e : events())
                    if (pattern.match(e.text).hasMatch()) {
                        found = e;
                        return true;
                    }
                return false;
            },
            timeoutMs);
        return found;
    }
    // Hidden staging folders, backups and download folders left behind.
    QStringList leftovers() const
    {
        // Hidden entries count because the staging folder's name starts with a dot.
        QStringList names = QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll("ZerbKorvel");
        names += QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        return names;
    }
};

TEST_F(UpdateEndToEnd, FindsDownloadsSwapsAndStartsTheNewVersion)
{
    publish(false);
    startCopy();
    const std::optional<Event> started = waitForEvent(QRegularExpression("^started version=2\\.0\\.0 "));
    ASSERT_TRUE(started) << readAll(log).toStdString();
    // Stored before further checks, so TearDown stops the process even if one of them ends the
    // test.
    newPid = started->pid;

    // The new process was started by the old one from where it waited beside the copy.
    EXPECT_TRUE(QRegularExpression(QString("^started version=2\\.0\\.0 program=%1/\\.ZerbKorvel-staged-[-0-9A-F]+/"
                                           "ZerbKorvel/zerbkorvel replaced=%2$")
                                       .arg(QRegularExpression::escape(apps))
                                       .arg(oldPid))
                    .match(started->text)
                    .hasMatch())
        << started->text.toStdString();

    // The old one announced it (tray banner and the reminder after a dictation), showed
    // the download's progress, installed, moved the new copy in once it was up, and quit.
    ASSERT_TRUE(waitFor([&] { return oldCopy.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(oldCopy.exitCode(), 0);
    // Linux keeps this link pointing at the running file's current path. The process was started
    // in the staging folder, so the installed path here shows that the folder was moved into place
    // while it ran.
    EXPECT_EQ(QFileInfo(QString("/proc/%1/exe").arg(newPid)).symLinkTarget(), copy + "/zerbkorvel");
    EXPECT_EQ(ReleaseInstaller::copyVersion(copy), QString("2.0.0"));
    EXPECT_EQ(readAll(copy + "/zerbkorvel"), readAll(ZK_UPDATE_COPY_V2));
    const QStringList seen = eventsOf(oldPid);
    const auto has = [&](const QString& pattern) {
        return std::any_of(seen.begin(), seen.end(),
                           [&](const QString& e) { return QRegularExpression(pattern).match(e).hasMatch(); });
    };
    EXPECT_TRUE(has("^started version=1\\.0\\.0 .*replaced=0$"));
    EXPECT_TRUE(has("^state banner=offer\\|Доступно обновление reminder=1 status=idle\\|"));
    EXPECT_TRUE(has("^alert (Свежий релиз|Доступно обновление)$"));
    // The pattern takes 1 to 99 percent, so a state logged midway through the download is
    // required; 0 or 100 alone would not do.
    EXPECT_TRUE(has("^state banner=downloading\\|Загружаю обновление… [1-9][0-9]?% reminder=0 status=downloading\\| "
                    "progress=0\\.[0-9]+$"))
        << seen.join('\n').toStdString();
    EXPECT_TRUE(has("^state banner=installing\\|Устанавливаю обновление… reminder=0 status=installing\\|"));
    EXPECT_TRUE(has("status=readyToRelaunch"));
    EXPECT_FALSE(has("status=error"));
    EXPECT_EQ(seen.last(), "quit");
    EXPECT_EQ(leftovers(), QStringList()) << "no backup, staging or download folder is left";
    // Signal 0 delivers nothing; the result just tells whether the pid exists.
    EXPECT_EQ(::kill(pid_t(newPid), 0), 0) << "the new version keeps running";
}

TEST_F(UpdateEndToEnd, ATamperedArchiveIsRefusedAndTheOldCopyKeepsRunning)
{
    publish(true);
    startCopy();
    const std::optional<Event> failed = waitForEvent(QRegularExpression("status=error\\|"));
    ASSERT_TRUE(failed) << readAll(log).toStdString();
    EXPECT_EQ(failed->pid, oldPid);
    EXPECT_TRUE(failed->text.contains("status=error|Ошибка установки: подпись релиза не совпадает"))
        << failed->text.toStdString();
    // The banner offers the update again, for another try.
    EXPECT_TRUE(failed->text.startsWith("state banner=offer|")) << failed->text.toStdString();

    // Leaves time for a late quit or start to show up before the checks that nothing happened.
    spinFor(300);
    EXPECT_EQ(oldCopy.state(), QProcess::Running);
    EXPECT_EQ(ReleaseInstaller::copyVersion(copy), QString("1.0.0"));
    EXPECT_EQ(readAll(copy + "/zerbkorvel"), readAll(ZK_UPDATE_COPY_V1));
    for (const Event& e : events())
        EXPECT_FALSE(e.text.startsWith("started version=2")) << "nothing new was started";
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(UpdateEndToEnd, ANewCopyThatQuitsAfterItsFirstSecondIsRolledBack)
{
    // It starts, runs for a second and quits before it is fully up: the old copy must
    // still hold its backup then, and put itself back.
    publish(false);
    startCopy({{"ZK_UPDATE_COPY_FAIL_AFTER_MS", "1000"}});
    // Waits longer than the default 30 seconds, since the download, the new copy's one-second run
    // and the rollback all come before this line.
    const std::optional<Event> failed = waitForEvent(QRegularExpression("status=error\\|"), 60000);
    ASSERT_TRUE(failed) << readAll(log).toStdString();
    EXPECT_EQ(failed->pid, oldPid);
    EXPECT_TRUE(failed->text.contains("status=error|Ошибка установки: новая версия не запустилась"))
        << failed->text.toStdString();
    const std::optional<Event> started = waitForEvent(QRegularExpression("^started version=2\\.0\\.0 "));
    ASSERT_TRUE(started) << "the new copy did start";
    // The new copy ended by itself, so newPid stays 0 and TearDown does not signal a pid that may
    // have been reused.
    EXPECT_TRUE(eventsOf(started->pid).contains("quit"));

    spinFor(300);
    EXPECT_EQ(oldCopy.state(), QProcess::Running) << "the old copy runs on";
    EXPECT_EQ(ReleaseInstaller::copyVersion(copy), QString("1.0.0"));
    EXPECT_EQ(readAll(copy + "/zerbkorvel"), readAll(ZK_UPDATE_COPY_V1));
    EXPECT_EQ(ReleaseInstaller::notAReleaseCopy(copy), std::nullopt) << "exactly the old copy is back";
    EXPECT_EQ(leftovers(), QStringList());
}

TEST_F(UpdateEndToEnd, TheOldCopyExitingSlowlyLeavesTheNewOneRunning)
{
    // The old copy takes longer to exit than the new one would wait for it.
    publish(false);
    startCopy({{"ZK_UPDATE_COPY_SLOW_EXIT_MS", "12000"}});
    const std::optional<Event> started = waitForEvent(QRegularExpression("^started version=2\\.0\\.0 "));
    ASSERT_TRUE(started) << readAll(log).toStdString();
    newPid = started->pid;
    // The limit has to exceed the 12 seconds the old copy spends on its exit.
    ASSERT_TRUE(waitFor([&] { return oldCopy.state() == QProcess::NotRunning; }, 30000));
    // Awaited after the old copy's end, because the new one needs the single-instance socket
    // before it is fully up.
    EXPECT_TRUE(waitFor([&] { return eventsOf(newPid).contains("up"); }, 20000));
    const QStringList seen = eventsOf(newPid);
    EXPECT_TRUE(seen.contains("up")) << seen.join('\n').toStdString();
    EXPECT_FALSE(seen.contains("second instance")) << "it found the socket given up";
    EXPECT_EQ(::kill(pid_t(newPid), 0), 0) << "the new version keeps running";
    EXPECT_EQ(ReleaseInstaller::copyVersion(copy), QString("2.0.0"));
    EXPECT_EQ(leftovers(), QStringList());
}

} // namespace
