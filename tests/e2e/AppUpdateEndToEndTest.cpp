// Two copies of the built application on one display, both watching the shortcut: an
// installed release copy updates itself from a feed on loopback and hands over to the copy
// it installed, whose shortcut then dictates.
#include "e2e/AppUnderTest.h"

#include "audio/PulseTestServer.h"

#include "../updates/RawHttpServer.h"
#include "e2e/TargetFocus.h"
#include "platform/PasteTarget.h"
#include "platform/UserDefaults.h"
#include "platform/xdg/JsonFileDefaultsStorage.h"
#include "updates/ReleaseInstaller.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <X11/keysym.h>

#include <signal.h>

#include <gtest/gtest.h>

namespace {

const QString newVersion = QStringLiteral(ZK_NEXT_VERSION);

struct Finished {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Finished run(const QString& program, const QStringList& arguments, const QString& workingDir = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XZ_OPT"), QStringLiteral("-0 -T1"));
    process.setProcessEnvironment(env);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program, arguments);
    Finished result;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The processes running a program whose path starts with `prefix` (the folder of the
// copies, or of a new copy where it waits beside them), but `except`.
QList<qint64> processesOf(const QString& prefix, qint64 except)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || pid == except)
            continue;
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z")
            continue;
        // A replaced program shows as " (deleted)".
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().startsWith(prefix))
            found.append(pid);
    }
    return found;
}

// Two real releases, made once by the release script with the release test key: the
// application as built, which a user unpacks, and the same sources built one minor version
// on, which the feed offers.
struct Releases {
    QTemporaryDir dir;
    QString installed; // archive of the running version
    QString newer;     // archive of newVersion
    QByteArray newerSignature;
    QString error;

    Releases()
    {
        installed = make(QStringLiteral(ZK_KEYED_APP_PATH), QStringLiteral("/installed"));
        newer = make(QStringLiteral(ZK_NEXT_APP_PATH), QStringLiteral("/newer"));
        if (error.isEmpty())
            newerSignature = readFile(newer + QStringLiteral(".sig"));
    }

    QString make(const QString& program, const QString& folder)
    {
        if (!error.isEmpty())
            return {};
        const QString out = dir.path() + folder;
        const Finished made = run(QStringLiteral("/bin/bash"),
                                  {QStringLiteral(ZK_MAKE_RELEASE_SCRIPT), QStringLiteral("--signer"),
                                   QStringLiteral(ZK_SIGN_TOOL), QStringLiteral("--published-at"),
                                   QStringLiteral("2026-01-01T00:00:00Z"), program,
                                   QStringLiteral(ZK_RELEASE_TEST_KEY), out});
        if (made.exitCode != 0) {
            error = QString::fromUtf8(made.err);
            return {};
        }
        const QStringList archives = QDir(out).entryList({QStringLiteral("*.tar.xz")});
        if (archives.size() != 1) {
            error = QStringLiteral("no archive of ") + program;
            return {};
        }
        return out + QLatin1Char('/') + archives.first();
    }
};

class AppUpdateEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_releases = std::make_unique<Releases>(); }
    static void TearDownTestSuite() { s_releases.reset(); }

    void SetUp() override
    {
        ASSERT_FALSE(TestEnvironment::requireX11Display().isEmpty());
        ASSERT_TRUE(TestEnvironment::requireSecretService());
        ASSERT_TRUE(TestEnvironment::requirePulseAudio());
        ASSERT_TRUE(s_releases->error.isEmpty()) << s_releases->error.toStdString();
        ASSERT_TRUE(lowLatency.ready()) << "the test microphone does not deliver audio at low latency";
        ASSERT_TRUE(server.listen());
        apps = root.path() + QStringLiteral("/apps");
        copy = apps + QStringLiteral("/ZerbKorvel");
        program = copy + QStringLiteral("/zerbkorvel");
        temp = root.path() + QStringLiteral("/tmp");
        QDir().mkpath(apps);
        QDir().mkpath(temp);
        ASSERT_EQ(
            run(QStringLiteral("tar"), {QStringLiteral("-xJf"), s_releases->installed, QStringLiteral("-C"), apps})
                .exitCode,
            0);
        oldVersion = QString::fromUtf8(readFile(copy + QStringLiteral("/VERSION"))).trimmed();
        ASSERT_FALSE(oldVersion.isEmpty());
        publish();
    }

    void TearDown() override
    {
        oldCopy.stop();
        for (const qint64 pid : processesOf(apps + QLatin1Char('/'), 0))
            ::kill(pid_t(pid), SIGTERM);
        waitFor([&] { return processesOf(apps + QLatin1Char('/'), 0).isEmpty(); }, 5000);
        for (const qint64 pid : processesOf(apps + QLatin1Char('/'), 0))
            ::kill(pid_t(pid), SIGKILL);
        if (HasFailure())
            std::fprintf(stderr, "The old copy's log:\n%s\nThe fake cloud's output:\n%s\n",
                         oldCopy.log().allLines().join('\n').constData(),
                         cloud.output().allLines().join('\n').constData());
        signOutOfKeyring();
        XTestInput::setActiveWindow(0);
    }

    void publish()
    {
        const QByteArray name = QFileInfo(s_releases->newer).fileName().toUtf8();
        const QByteArray archive = readFile(s_releases->newer);
        // Slow enough to be caught while it downloads.
        RawHttpServer::Answer body = RawHttpServer::ok(archive);
        body.dripBytes = int(archive.size() / 40) + 1;
        body.dripMs = 50;
        server.set("/download/" + name, body);
        server.set("/download/" + name + ".sig", RawHttpServer::ok(s_releases->newerSignature));
        const QByteArray feed =
            "[{\"tag_name\":\"v" + newVersion.toUtf8() + "\",\"name\":\"" + newVersion.toUtf8() +
            "\",\"body\":\"Notes.\",\"html_url\":\"https://zerbkorvel.app/releases/v" + newVersion.toUtf8() +
            "\",\"published_at\":\"2026-01-01T00:00:00Z\",\"assets\":[{\"name\":\"" + name +
            "\",\"browser_download_url\":\"" + server.url(QString::fromUtf8("/download/" + name)).toEncoded() +
            "\",\"size\":" + QByteArray::number(archive.size()) + "},{\"name\":\"" + name +
            ".sig\",\"browser_download_url\":\"" +
            server.url(QString::fromUtf8("/download/" + name + ".sig")).toEncoded() +
            "\",\"size\":" + QByteArray::number(s_releases->newerSignature.size()) + "}]}]";
        server.set("/updates/releases.json", RawHttpServer::ok(feed));
    }

    bool archiveRequested() const
    {
        for (const RawHttpServer::Request& request : server.requests())
            if (request.path.endsWith(".tar.xz"))
                return true;
        return false;
    }

    // The installed copy runs signed in, set up and watching the shortcut, then is told to
    // check for updates and its update alert is answered with "Установить".
    void startOldCopyAndInstall(const QString& transcript)
    {
        ASSERT_TRUE(cloud.start(transcript));
        QString error;
        ASSERT_TRUE(signInThroughKeyring(cloud.baseURL(), &error)) << error.toStdString();
        home.setPreference(QStringLiteral("hasCompletedSetup"), true);
        ASSERT_TRUE(target.start());
        ASSERT_TRUE(oldCopy.start(home, cloud.baseURL(), {QStringLiteral("--driver-commands")}, program,
                                  {{QStringLiteral("ZQ_UPDATE_FEED"), server.url("/updates/releases.json").toString()},
                                   {QStringLiteral("TMPDIR"), temp}}));
        ASSERT_FALSE(oldCopy.waitForLog("Hotkey monitoring is on", 30000).isEmpty()) << "the old copy never watched";
        ASSERT_TRUE(waitFor([&] { return XTestInput::mappedWindowOf(oldCopy.pid()) != 0; }, 10000));
        // A preference changed just before the update, still within the write delay.
        oldCopy.command("microphone mic-before-update\n");
        ASSERT_FALSE(oldCopy.waitForLog("Driver command: microphone selected").isEmpty());
        oldCopy.command("check updates\n");
        ASSERT_FALSE(oldCopy.waitForLog("Driver command: check for updates enabled").isEmpty());
        ASSERT_TRUE(waitFor(
            [&] {
                return XTestInput::windowName(XTestInput::focusedWindow())
                    .startsWith(QStringLiteral("Доступно обновление"));
            },
            20000))
            << "the update alert never had the keyboard; the focus is on \""
            << XTestInput::windowName(XTestInput::focusedWindow()).toStdString() << "\", the feed was "
            << (server.requests().isEmpty() ? "never asked for" : "asked for");
        ASSERT_TRUE(XTestInput::key(XK_Return, true));
        ASSERT_TRUE(XTestInput::key(XK_Return, false));
        ASSERT_TRUE(waitFor([&] { return archiveRequested(); }, 20000)) << "the download never started";
    }

    void focusTarget() { ASSERT_TRUE(focusPasteTarget(target)) << "the target window does not keep the focus"; }

    // A dictation with the hold shortcut reaches the target.
    void dictate(const QString& transcript)
    {
        ASSERT_NO_FATAL_FAILURE(focusTarget());
        ASSERT_TRUE(XTestInput::key(XK_Menu, true));
        spinFor(1200);
        ASSERT_TRUE(XTestInput::key(XK_Menu, false));
        EXPECT_TRUE(waitFor([&] { return target.text().trimmed() == transcript; }, 20000))
            << "target shows: " << target.text().toStdString();
    }

    QStringList leftovers() const
    {
        QStringList names = QDir(apps).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral("ZerbKorvel"));
        names += QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        return names;
    }
    qint64 stopNewCopy();
    // The copies running another program than the old copy's: the new copy, not the old
    // copy's fork on its way to it.
    QList<qint64> newCopies() const
    {
        const auto program = [](qint64 pid) {
            return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        };
        const QString old = program(oldCopy.pid());
        QList<qint64> found;
        // It runs from its staging folder, or (had the folders been swapped first) from the
        // installed place.
        const QString staging = apps + QStringLiteral("/.ZerbKorvel-staged-");
        for (const qint64 pid : processesOf(apps + QLatin1Char('/'), oldCopy.pid())) {
            const QString exe = program(pid);
            if (exe != old && (exe.startsWith(staging) || exe == this->program))
                found.append(pid);
        }
        return found;
    }
    QString installedVersion() const
    {
        return QString::fromUtf8(readFile(copy + QStringLiteral("/VERSION"))).trimmed();
    }

    static inline std::unique_ptr<Releases> s_releases;
    QTemporaryDir root;
    QString apps, copy, program, temp, oldVersion;
    RawHttpServer server;
    PulseTestServer::LowLatencyKeeper lowLatency;
    AppHome home;
    FakeCloudProcess cloud;
    PasteTarget target;
    AppProcess oldCopy;
};

TEST_F(AppUpdateEndToEnd, TheNewCopysShortcutDictatesAndTheOldCopyIsGone)
{
    const QString transcript = QStringLiteral("Диктовка после обновления.");
    ASSERT_NO_FATAL_FAILURE(startOldCopyAndInstall(transcript));
    // While it downloads, the tray's check is greyed and refused.
    oldCopy.command("check updates\n");
    ASSERT_FALSE(oldCopy.waitForLog("Driver command: check for updates greyed").isEmpty());
    ASSERT_FALSE(oldCopy.waitForLog("Update check not started").isEmpty());

    QList<qint64> started;
    ASSERT_TRUE(waitFor([&] { return !(started = newCopies()).isEmpty(); }, 60000))
        << "no new copy started";
    const qint64 newPid = started.first();
    // A second install while the new copy is awaited is refused; both copies go on.
    oldCopy.command("check updates\n");
    EXPECT_FALSE(oldCopy.waitForLog("Driver command: check for updates greyed").isEmpty());
    EXPECT_FALSE(oldCopy.waitForLog("Update check not started: Новая версия уже запускается.").isEmpty());

    // The old copy quits once the new one is up; nothing of the hand-over is left.
    QProcess& old = oldCopy.log().process();
    ASSERT_TRUE(old.state() == QProcess::NotRunning || old.waitForFinished(90000)) << "the old copy never quit";
    EXPECT_EQ(old.exitCode(), 0);
    EXPECT_EQ(processesOf(apps + QLatin1Char('/'), 0), QList<qint64>{newPid}) << "exactly the new copy runs";
    EXPECT_EQ(installedVersion(), newVersion);
    EXPECT_TRUE(waitFor([&] { return leftovers().isEmpty(); }, 10000)) << leftovers().join(' ').toStdString();
    // The preference changed just before reached the new copy, and the old copy wrote
    // nothing over what the new one keeps.
    UserDefaults stored(std::make_unique<JsonFileDefaultsStorage>(home.preferencesFile()));
    EXPECT_EQ(stored.string(QStringLiteral("selected_microphone_id")).value_or(QString()),
              QStringLiteral("mic-before-update"));

    ASSERT_NO_FATAL_FAILURE(dictate(transcript));
    EXPECT_EQ(processesOf(apps + QLatin1Char('/'), 0), QList<qint64>{newPid});
}

TEST_F(AppUpdateEndToEnd, AFileAddedDuringTheDownloadStaysAndTheInstallIsRefused)
{
    const QString transcript = QStringLiteral("Старая версия работает.");
    ASSERT_NO_FATAL_FAILURE(startOldCopyAndInstall(transcript));
    QFile mine(copy + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
    mine.close();
    const QByteArray failed = oldCopy.waitForLog("Update failed:", 60000);
    ASSERT_FALSE(failed.isEmpty()) << "the install was not refused";
    EXPECT_TRUE(failed.contains("notes.txt")) << failed.toStdString();
    EXPECT_EQ(processesOf(apps + QLatin1Char('/'), oldCopy.pid()), QList<qint64>()) << "nothing new was started";
    EXPECT_EQ(readFile(copy + QStringLiteral("/notes.txt")), "mine");
    EXPECT_EQ(installedVersion(), oldVersion);
    EXPECT_EQ(leftovers(), QStringList());
    // The old copy never let go of its shortcut.
    ASSERT_NO_FATAL_FAILURE(dictate(transcript));
}

TEST_F(AppUpdateEndToEnd, AnOldCopyKilledDuringTheWaitLeavesAHandOverTheNewCopyFinishes)
{
    const QString transcript = QStringLiteral("Передача завершена.");
    ASSERT_NO_FATAL_FAILURE(startOldCopyAndInstall(transcript));
    QList<qint64> started;
    ASSERT_TRUE(waitFor([&] { return !(started = newCopies()).isEmpty(); }, 60000))
        << "no new copy started";
    ASSERT_EQ(::kill(pid_t(oldCopy.pid()), SIGKILL), 0);
    oldCopy.log().process().waitForFinished(5000);
    // The new copy comes up and finishes what the old one left: the backup and the
    // staging folder go, the new version stays.
    EXPECT_TRUE(waitFor([&] { return leftovers().isEmpty(); }, 60000)) << leftovers().join(' ').toStdString();
    EXPECT_EQ(installedVersion(), newVersion);
    EXPECT_EQ(processesOf(apps + QLatin1Char('/'), 0), started);
    ASSERT_NO_FATAL_FAILURE(dictate(transcript));
}

// The new copy stopped as soon as it exists, before it could claim anything or come up:
// the test decides what happens to it. Its pid, or 0.
qint64 AppUpdateEndToEnd::stopNewCopy()
{
    // The new copy's program, not the old copy's fork on its way to it.
    QList<qint64> started;
    if (!waitFor([&] { return !(started = newCopies()).isEmpty(); },
                 60000))
        return 0;
    ::kill(pid_t(started.first()), SIGSTOP);
    return started.first();
}

// The old copy killed while its new copy starts, and the new copy then never coming up:
// the installed place still holds the release that worked, the next start runs it, and
// the new copy's leftovers go.
TEST_F(AppUpdateEndToEnd, AnOldCopyKilledBeforeItsNewCopyCameUpLeavesTheOldReleaseToStart)
{
    ASSERT_NO_FATAL_FAILURE(startOldCopyAndInstall(QStringLiteral("Старая версия снова.")));
    const qint64 newPid = stopNewCopy();
    ASSERT_NE(newPid, 0) << "no new copy started";
    ASSERT_EQ(::kill(pid_t(oldCopy.pid()), SIGKILL), 0);
    oldCopy.log().process().waitForFinished(5000);
    ASSERT_EQ(::kill(pid_t(newPid), SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return processesOf(apps + QLatin1Char('/'), 0).isEmpty(); }, 5000));
    EXPECT_EQ(installedVersion(), oldVersion) << "the installed place holds a release that never came up";

    AppProcess again;
    ASSERT_TRUE(again.start(home, cloud.baseURL(), {}, program, {{QStringLiteral("TMPDIR"), temp}}));
    ASSERT_FALSE(again.waitForLog("Hotkey monitoring is on", 30000).isEmpty()) << "the next start never came up";
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/exe").arg(again.pid())).symLinkTarget(), program);
    EXPECT_EQ(installedVersion(), oldVersion);
    EXPECT_TRUE(waitFor([&] { return leftovers().isEmpty(); }, 20000)) << leftovers().join(' ').toStdString();
    EXPECT_EQ(ReleaseInstaller::notAReleaseCopy(copy), std::nullopt) << "exactly the old release is in place";
    again.stop();
}

// A file the user puts in the program's folder while the new copy starts stays when the
// new copy does not come up, and the failure is shown in the tray panel's update banner.
TEST_F(AppUpdateEndToEnd, AFileAddedDuringTheWaitStaysWhenTheNewCopyFailsAndTheTrayPanelSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(startOldCopyAndInstall(QStringLiteral("Не обновилось.")));
    const qint64 newPid = stopNewCopy();
    ASSERT_NE(newPid, 0) << "no new copy started";
    QFile mine(copy + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
    mine.close();
    ASSERT_EQ(::kill(pid_t(newPid), SIGKILL), 0);
    const QByteArray failed = oldCopy.waitForLog("Update failed:", 30000);
    ASSERT_FALSE(failed.isEmpty()) << "the old copy never took its place back";
    EXPECT_TRUE(failed.contains("новая версия не запустилась")) << failed.toStdString();
    EXPECT_EQ(readFile(copy + QStringLiteral("/notes.txt")), "mine");
    EXPECT_EQ(installedVersion(), oldVersion);
    EXPECT_EQ(leftovers(), QStringList());
    EXPECT_EQ(oldCopy.log().process().state(), QProcess::Running) << "the old copy runs on";

    oldCopy.command("update banner\n");
    const QByteArray banner = oldCopy.waitForLog("Driver command: update banner");
    EXPECT_TRUE(banner.contains("Ошибка установки: новая версия не запустилась")) << banner.toStdString();
}

// A launch from the menu while the new copy starts reaches the copy that waits, which says
// the update is being installed; nothing runs beside the copies of the hand-over, which
// then ends as usual.
TEST_F(AppUpdateEndToEnd, ALaunchDuringTheWaitReachesTheWaitingCopy)
{
    ASSERT_NO_FATAL_FAILURE(startOldCopyAndInstall(QStringLiteral("Одна копия.")));
    const qint64 newPid = stopNewCopy();
    ASSERT_NE(newPid, 0) << "no new copy started";
    // Its windows are hidden for the new copy.
    ASSERT_TRUE(waitFor([&] { return XTestInput::mappedWindowOf(oldCopy.pid()) == 0; }, 10000));
    AppProcess third;
    ASSERT_TRUE(third.start(home, cloud.baseURL(), {}, program, {{QStringLiteral("TMPDIR"), temp}}));
    QProcess& launched = third.log().process();
    const bool ended = launched.state() == QProcess::NotRunning || launched.waitForFinished(15000);
    EXPECT_TRUE(ended) << "a launch during the wait runs as a copy of its own";
    if (ended) {
        EXPECT_EQ(launched.exitCode(), 0);
    }
    third.stop();
    EXPECT_TRUE(waitFor([&] { return XTestInput::mappedWindowOf(oldCopy.pid()) != 0; }, 10000))
        << "the launch was answered with nothing";

    ASSERT_EQ(::kill(pid_t(newPid), SIGCONT), 0);
    QProcess& old = oldCopy.log().process();
    ASSERT_TRUE(old.state() == QProcess::NotRunning || old.waitForFinished(90000)) << "the old copy never quit";
    EXPECT_EQ(old.exitCode(), 0);
    EXPECT_EQ(processesOf(apps + QLatin1Char('/'), 0), QList<qint64>{newPid}) << "exactly the new copy runs";
    EXPECT_EQ(installedVersion(), newVersion);
    EXPECT_TRUE(waitFor([&] { return leftovers().isEmpty(); }, 10000)) << leftovers().join(' ').toStdString();
}

// The new copy takes the single-instance socket and then dies before it comes up; a launch
// from the menu in between finds the socket free and runs as the copy. The old copy's
// rollback then meets that copy and quits instead of running beside it.
TEST_F(AppUpdateEndToEnd, ALaunchDuringTheRollbackRunsOnAndTheOldCopyQuits)
{
    ASSERT_NO_FATAL_FAILURE(startOldCopyAndInstall(QStringLiteral("Одна копия после отката.")));
    const qint64 newPid = stopNewCopy();
    ASSERT_NE(newPid, 0) << "no new copy started";
    // What the new copy would ask first: the socket, which the old copy now gives up.
    const QStringList sockets =
        QDir(home.runtimeDir()).entryList({QStringLiteral("*.instance")}, QDir::System | QDir::Hidden);
    ASSERT_EQ(sockets.size(), 1) << sockets.join(' ').toStdString();
    QLocalSocket ask;
    ask.connectToServer(home.runtimeDir() + QLatin1Char('/') + sockets.first());
    ASSERT_TRUE(ask.waitForConnected(5000));
    ask.write("hand-over\n");
    ASSERT_TRUE(ask.waitForBytesWritten(2000));
    ASSERT_TRUE(ask.state() == QLocalSocket::UnconnectedState || ask.waitForDisconnected(5000))
        << "the old copy kept the socket";

    AppProcess launched;
    ASSERT_TRUE(launched.start(home, cloud.baseURL(), {}, program, {{QStringLiteral("TMPDIR"), temp}}));
    ASSERT_FALSE(launched.waitForLog("Hotkey monitoring is on", 30000).isEmpty()) << "the launch never came up";
    ASSERT_EQ(::kill(pid_t(newPid), SIGKILL), 0);

    QProcess& old = oldCopy.log().process();
    EXPECT_TRUE(old.state() == QProcess::NotRunning || old.waitForFinished(30000))
        << "the old copy runs on beside the launched one";
    EXPECT_EQ(old.exitCode(), 0);
    EXPECT_EQ(processesOf(apps + QLatin1Char('/'), 0), QList<qint64>{launched.pid()}) << "exactly one copy runs";
    EXPECT_EQ(installedVersion(), oldVersion);
    EXPECT_EQ(launched.log().process().state(), QProcess::Running);
    launched.stop();
}

// With a tray host, the old copy's icon stays while its new copy starts, until the new
// copy's own is there.
TEST_F(AppUpdateEndToEnd, TheTrayIconStaysThroughTheWait)
{
    QProcess trayer;
    trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"),
                                            QStringLiteral("--widthtype"), QStringLiteral("request"),
                                            QStringLiteral("--height"), QStringLiteral("24")});
    ASSERT_TRUE(trayer.waitForStarted(5000));
    const auto stopTrayer = qScopeGuard([&] {
        trayer.terminate();
        if (!trayer.waitForFinished(3000))
            trayer.kill();
    });
    ASSERT_TRUE(waitFor([] { return XTestInput::trayHostRunning(); }, 10000)) << "trayer did not take the tray";
    ASSERT_NO_FATAL_FAILURE(startOldCopyAndInstall(QStringLiteral("Значок на месте.")));
    ASSERT_TRUE(waitFor([&] { return XTestInput::embeddedWindowOf(oldCopy.pid()) != 0; }, 10000))
        << "the old copy's icon never reached the tray";
    const qint64 newPid = stopNewCopy();
    ASSERT_NE(newPid, 0) << "no new copy started";
    // The hand-over has begun (the old copy has let go of its shortcuts) and waits.
    ASSERT_FALSE(oldCopy.waitForLog("Update: the new copy starts", 10000).isEmpty());
    int missing = 0;
    for (int i = 0; i < 20; ++i) {
        spinFor(50);
        if (XTestInput::embeddedWindowOf(oldCopy.pid()) == 0)
            ++missing;
    }
    EXPECT_EQ(missing, 0) << "the tray icon was gone while the new copy started";

    ASSERT_EQ(::kill(pid_t(newPid), SIGCONT), 0);
    EXPECT_TRUE(waitFor([&] { return XTestInput::embeddedWindowOf(newPid) != 0; }, 30000))
        << "the new copy's icon never reached the tray";
    QProcess& old = oldCopy.log().process();
    EXPECT_TRUE(old.state() == QProcess::NotRunning || old.waitForFinished(30000)) << "the old copy never quit";
}

} // namespace
