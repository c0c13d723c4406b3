// The built application, started as a user starts it, dictating into a window of another
// program: the fake cloud on loopback, the test microphone, the keyring of the test
// session and XTest for the user's hands.
#include "e2e/AppUnderTest.h"
#include "e2e/FakeSessionManager.h"

#include "audio/PulseTestServer.h"

#include "e2e/TargetFocus.h"
#include "platform/AppName.h"
#include "platform/PasteTarget.h"
#include "platform/UserDefaults.h"
#include "platform/secretservice/KeychainSecretStore.h"
#include "platform/xdg/JsonFileDefaultsStorage.h"
#include "processing/VoiceMacro.h"
#include "settings/KeychainStorage.h"
#include "support/BusyCores.h"
#include "support/EventLoopWait.h"
#include "support/PrivateXServer.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <utility>

#include <signal.h>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

// Tab presses from the sign-in step's first focus to its e-mail field: the step opens with
// the window itself focused, so that Return is the step's own; Tab then goes down the form,
// the sign-in and registration tabs first (the bar's buttons come after the form).
constexpr int kTabsToEmailField = 3;

struct HistoryRow {
    QString id;
    QString intent;
    QString selectedText;
    QString raw;
    QString delivered;
    QString audioFileName;
    QString processingStatus;
    QString status;
};

// The runs the application stored, newest first, read while it runs.
QList<HistoryRow> readHistory(const QString& databasePath)
{
    QList<HistoryRow> rows;
    if (!QFileInfo::exists(databasePath))
        return rows;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        if (db.isOpen()) {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("SELECT id, intent, selectedText, rawTranscript, postProcessedTranscript, "
                                           "audioFileName, postProcessingStatus, debugStatus "
                                           "FROM PipelineHistoryEntry ORDER BY timestamp DESC")))
                ADD_FAILURE() << query.lastError().text().toStdString();
            else {
                while (query.next()) {
                    HistoryRow row;
                    int column = 0;
                    for (QString* field : {&row.id, &row.intent, &row.selectedText, &row.raw, &row.delivered,
                                           &row.audioFileName, &row.processingStatus, &row.status})
                        *field = query.value(column++).toString();
                    rows.append(row);
                }
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

class AppEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestEnvironment::requireX11Display().isEmpty());
        ASSERT_TRUE(TestEnvironment::requireSecretService());
        ASSERT_TRUE(TestEnvironment::requirePulseAudio());
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(lowLatency.ready()) << "the test microphone does not deliver audio at low latency";
    }
    void TearDown() override
    {
        app.stop();
        if (HasFailure())
            std::fprintf(stderr, "The application's log:\n%s\nThe fake cloud's output:\n%s\n",
                         app.log().allLines().join('\n').constData(), cloud.output().allLines().join('\n').constData());
        signOutOfKeyring();
        setProviderKeyInKeyring(QString());
        XTestInput::setActiveWindow(0);
    }

    // The cloud answers uploads with `transcript`; the application starts signed in, set
    // up, and watching the shortcuts, with the target window focused and owning the
    // clipboard.
    void startSignedIn(const QString& transcript, const QStringList& arguments = {})
    {
        if (cloud.baseURL().isEmpty()) {
            ASSERT_TRUE(cloud.start(transcript));
        }
        QString error;
        ASSERT_TRUE(signInThroughKeyring(cloud.baseURL(), &error)) << error.toStdString();
        home.setPreference(QStringLiteral("hasCompletedSetup"), true);
        ASSERT_NO_FATAL_FAILURE(startTarget());
        ASSERT_TRUE(app.start(home, cloud.baseURL(), arguments));
        ASSERT_FALSE(app.waitForLog("Hotkey monitoring is on").isEmpty())
            << "the application never watched the shortcuts; its log:\n"
            << app.log().allLines().join('\n').toStdString();
        // The application's window comes up at start and takes the focus; the user then
        // goes back to the window they write in.
        ASSERT_TRUE(waitFor([&] { return XTestInput::mappedWindowOf(app.pid()) != 0; }, 10000))
            << "the application showed no window";
        focusTarget();
    }

    void startTarget()
    {
        ASSERT_TRUE(target.start());
        ASSERT_FALSE(target.command("copy earlier clipboard", "copied").isEmpty());
    }

    void focusTarget() { ASSERT_TRUE(focusPasteTarget(target)) << "the target window does not keep the focus"; }

    // Presses and releases one key.
    static void tap(unsigned long keysym)
    {
        ASSERT_TRUE(XTestInput::key(keysym, true));
        ASSERT_TRUE(XTestInput::key(keysym, false));
    }

    // Holds the keys down for a while of speech (the test microphone plays a tone).
    void speakWhileHolding(const QList<unsigned long>& keys, int ms = 1200)
    {
        for (unsigned long key : keys)
            ASSERT_TRUE(XTestInput::key(key, true));
        spinFor(ms);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it)
            ASSERT_TRUE(XTestInput::key(*it, false));
    }

    bool targetShows(const QString& text, int timeoutMs = 15000)
    {
        // The application leaves a space after the text, ready for the next words.
        return waitFor([&] { return target.text().trimmed() == text; }, timeoutMs);
    }

    // `zerbkorvel --dictation <word>` as the desktop's shortcut settings run it: its exit
    // status, and what it said on standard error.
    int dictationCommand(const char* word, QByteArray* said = nullptr)
    {
        AppProcess command;
        if (!command.start(home, cloud.baseURL(), {QStringLiteral("--dictation"), QString::fromLatin1(word)}))
            return -1;
        QProcess& process = command.log().process();
        if (!process.waitForFinished(10000))
            return -1;
        if (said)
            *said = command.log().allLines().join('\n');
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    PulseTestServer::LowLatencyKeeper lowLatency;
    AppHome home;
    FakeCloudProcess cloud;
    PasteTarget target;
    AppProcess app;
};

TEST_F(AppEndToEnd, HoldShortcutPastesTheTranscriptIntoAnotherProgram)
{
    const QString transcript = QStringLiteral("Проверка связи из другого процесса.");
    startSignedIn(transcript);

    speakWhileHolding({XK_Menu});
    EXPECT_TRUE(targetShows(transcript)) << "target shows: " << target.text().toStdString();
    // The upload reached the cloud once.
    EXPECT_FALSE(cloud.output().waitFor("POST /api/transcribe", 1000).isEmpty());
    // What the user had copied is back on the clipboard.
    EXPECT_TRUE(
        waitFor([&] { return target.clipboardFormat(QStringLiteral("text/plain")) == "earlier clipboard"; }, 3000));

    QList<HistoryRow> rows;
    ASSERT_TRUE(waitFor([&] { return !(rows = readHistory(home.historyDatabase())).isEmpty(); }, 5000));
    EXPECT_EQ(rows.first().raw.toStdString(), transcript.toStdString());
    ASSERT_FALSE(rows.first().audioFileName.isEmpty());
    const QFileInfo audio(home.appDataFolder() + QStringLiteral("/audio/") + rows.first().audioFileName);
    EXPECT_TRUE(audio.exists()) << audio.filePath().toStdString();
    EXPECT_GT(audio.size(), 44) << "the stored recording holds no audio";
}

TEST_F(AppEndToEnd, ToggleShortcutStartsAndStopsWithTwoPresses)
{
    const QString transcript = QStringLiteral("Запись по переключателю.");
    startSignedIn(transcript);

    speakWhileHolding({XK_Super_L, XK_Menu}, 100);
    spinFor(1200);
    // Still recording: nothing was uploaded between the presses.
    EXPECT_TRUE(cloud.output().waitFor("POST /api/transcribe", 10).isEmpty());
    speakWhileHolding({XK_Super_L, XK_Menu}, 100);
    EXPECT_TRUE(targetShows(transcript)) << "target shows: " << target.text().toStdString();
}

// Where no key reaches an X11 grab (a native Wayland window in front), the desktop's own
// shortcut settings run the command instead: start and stop are the hold shortcut's press
// and release, toggle a tap of the toggle shortcut, cancel Escape's. With no copy running
// the command starts none and says so.
TEST_F(AppEndToEnd, DesktopCommandsDriveDictationAsTheShortcutsDo)
{
    QByteArray said;
    ASSERT_TRUE(cloud.start(QStringLiteral("Команда рабочего стола.")));
    EXPECT_EQ(dictationCommand("start", &said), 1);
    EXPECT_TRUE(said.contains("not running")) << said.toStdString();

    startSignedIn(QStringLiteral("Команда рабочего стола."));
    struct Case {
        const char* name;
        const char* first;
        const char* second;
        bool pastes;
    };
    // The last dictation after the cancelled one shows that nothing of it came in between.
    const Case cases[] = {
        {"hold: start, then stop", "start", "stop", true},
        {"toggle twice", "toggle", "toggle", true},
        {"toggle, then cancel", "toggle", "cancel", false},
        {"toggle twice after a cancel", "toggle", "toggle", true},
    };
    int pasted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(dictationCommand(c.first, &said), 0) << said.toStdString();
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(home.recordingFlagFile()); }, 10000))
            << "no recording began";
        spinFor(1200);
        ASSERT_EQ(dictationCommand(c.second, &said), 0) << said.toStdString();
        ASSERT_TRUE(waitFor([&] { return !QFileInfo::exists(home.recordingFlagFile()); }, 10000))
            << "the recording did not end";
        if (!c.pastes)
            continue;
        ++pasted;
        const QString expected = QStringList(pasted, QStringLiteral("Команда рабочего стола.")).join(QLatin1Char(' '));
        EXPECT_TRUE(targetShows(expected)) << "target shows: " << target.text().toStdString();
    }
    const QList<QByteArray>& cloudLines = cloud.output().allLines();
    EXPECT_EQ(std::count_if(cloudLines.cbegin(), cloudLines.cend(),
                            [](const QByteArray& line) { return line.startsWith("POST /api/transcribe"); }),
              pasted);
    EXPECT_EQ(dictationCommand("louder", &said), 2);
}

#ifdef ZK_KWIN_FAKE_KEYS_PATH
// In a KDE Plasma session the desktop's global shortcuts portal binds the hold shortcut,
// and KWin sees its key whatever window has the focus, repeating the press while it is
// held: a key held, then released, is one recording and one paste, the clipboard back.
TEST_F(AppEndToEnd, TheDesktopPortalsHoldShortcutRecordsOnceAndPastes)
{
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") != QLatin1String("KDE") ||
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        GTEST_SKIP() << "needs a KDE Wayland session with its portal (tests/e2e/in-kwin-session.sh)";
    const QString transcript = QStringLiteral("Сочетание от рабочего стола.");
    startSignedIn(transcript);
    ASSERT_FALSE(app.waitForLog("The desktop bound shortcut hold to \"Menu\"", 20000).isEmpty())
        << "the portal did not bind the hold shortcut";

    LineProcess keys;
    ASSERT_TRUE(keys.start(QStringLiteral(ZK_KWIN_FAKE_KEYS_PATH), {}, QProcessEnvironment::systemEnvironment()));
    ASSERT_FALSE(keys.waitFor("ready", 10000).isEmpty()) << "no fake input in this session";
    // The Menu key, evdev's KEY_COMPOSE, held down for a while of speech.
    constexpr int menuKey = 127;
    keys.write("press " + QByteArray::number(menuKey));
    ASSERT_FALSE(keys.waitFor("done").isEmpty());
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(home.recordingFlagFile()); }, 10000)) << "no recording began";
    spinFor(1200);
    keys.write("release " + QByteArray::number(menuKey));
    ASSERT_FALSE(keys.waitFor("done").isEmpty());

    EXPECT_TRUE(targetShows(transcript)) << "target shows: " << target.text().toStdString();
    EXPECT_TRUE(
        waitFor([&] { return target.clipboardFormat(QStringLiteral("text/plain")) == "earlier clipboard"; }, 3000));
    // The repeated presses started nothing more: one start, one upload, one paste.
    spinFor(1500);
    const QList<QByteArray>& appLines = app.log().allLines();
    EXPECT_EQ(std::count_if(appLines.cbegin(), appLines.cend(),
                            [](const QByteArray& l) { return l.contains("Shortcut start fired for mode"); }),
              1);
    const QList<QByteArray>& cloudLines = cloud.output().allLines();
    EXPECT_EQ(std::count_if(cloudLines.cbegin(), cloudLines.cend(),
                            [](const QByteArray& l) { return l.startsWith("POST /api/transcribe"); }),
              1);
    EXPECT_EQ(target.text().trimmed(), transcript);
    EXPECT_FALSE(QFileInfo::exists(home.recordingFlagFile()));
}
#endif

TEST_F(AppEndToEnd, TrailingPressEnterReachesTheTargetAsReturn)
{
    startSignedIn(QStringLiteral("Отправь это сейчас, press enter."));

    speakWhileHolding({XK_Menu});
    EXPECT_FALSE(target.waitFor("return", 15000).isEmpty()) << "Return never reached the target";
    const QString shown = target.text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Отправь это сейчас"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("press"), Qt::CaseInsensitive)) << shown.toStdString();
}

TEST_F(AppEndToEnd, VoiceMacroPastesItsText)
{
    VoiceMacro macro;
    macro.command = QStringLiteral("моя подпись");
    macro.payload = QStringLiteral("С уважением,\nТестовый Пользователь");
    home.setPreference(QStringLiteral("voice_macros"), VoiceMacro::encodeList({macro}));
    startSignedIn(QStringLiteral("Моя подпись."));

    speakWhileHolding({XK_Menu});
    // A line edit shows the pasted line break as a space.
    EXPECT_TRUE(waitFor([&] { return target.text().startsWith(QStringLiteral("С уважением,")); }, 15000))
        << "target shows: " << target.text().toStdString();
    EXPECT_TRUE(target.text().contains(QStringLiteral("Тестовый Пользователь")));
}

TEST_F(AppEndToEnd, AStopSignalQuitsInOrderKeepingTheLatestPreference)
{
    // A logout, Ctrl+C, a closed terminal, and systemd ending the login session (SIGTERM
    // and at once SIGHUP): each quits as the Quit command does, so a preference changed
    // just before (still within the write delay) reaches the file.
    struct Case {
        const char* name;
        QList<int> sequence;
    };
    const Case cases[] = {
        {"stop request", {SIGTERM}},
        {"Ctrl+C", {SIGINT}},
        {"closed terminal", {SIGHUP}},
        {"session ended by systemd", {SIGTERM, SIGHUP}},
    };
    ASSERT_TRUE(cloud.start(QStringLiteral("unused")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A name of its own per case, so one run's value never stands in for another's.
        const QString microphone = QStringLiteral("mic-before-%1").arg(QLatin1String(c.name)).replace(' ', '-');
        AppProcess run;
        ASSERT_TRUE(run.start(home, cloud.baseURL(), {QStringLiteral("--driver-commands")}));
        ASSERT_FALSE(run.waitForLog("Cloud session:").isEmpty()) << "the application never came up";
        run.command("microphone " + microphone.toUtf8());
        ASSERT_FALSE(run.waitForLog("Driver command: microphone selected").isEmpty());
        for (const int signo : c.sequence)
            ASSERT_EQ(::kill(pid_t(run.pid()), signo), 0);
        QProcess& process = run.log().process();
        ASSERT_TRUE(process.waitForFinished(5000)) << "the signal did not end the application";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "killed by the signal, not quit";
        EXPECT_EQ(process.exitCode(), 0);
        UserDefaults stored(std::make_unique<JsonFileDefaultsStorage>(home.preferencesFile()));
        EXPECT_EQ(stored.string(QStringLiteral("selected_microphone_id")).value_or(QString()), microphone);
        if (HasFailure())
            std::fprintf(stderr, "The application's log:\n%s\n", run.log().allLines().join('\n').constData());
    }
}

// A provider key typed just before the quit reaches the keyring: the quit waits for the
// keyring's answer instead of dropping the write.
TEST_F(AppEndToEnd, AKeyTypedJustBeforeTheQuitIsInTheKeyring)
{
    ASSERT_TRUE(cloud.start(QStringLiteral("unused")));
    ASSERT_TRUE(setProviderKeyInKeyring(QString()));
    AppProcess run;
    ASSERT_TRUE(run.start(home, cloud.baseURL(), {QStringLiteral("--driver-commands")}));
    ASSERT_FALSE(run.waitForLog("Cloud session:").isEmpty()) << "the application never came up";
    run.command("provider key gsk-typed-before-quit");
    ASSERT_FALSE(run.waitForLog("Driver command: provider key set").isEmpty());
    ASSERT_EQ(::kill(pid_t(run.pid()), SIGTERM), 0);
    QProcess& process = run.log().process();
    ASSERT_TRUE(process.waitForFinished(20000)) << "the quit did not end";
    EXPECT_EQ(process.exitCode(), 0);
    KeychainSecretStore keyring;
    EXPECT_EQ(KeychainStorage(keyring, KeychainStorage::defaultService()).load(QStringLiteral("groq_api_key")),
              QStringLiteral("gsk-typed-before-quit"))
        << "the key typed before the quit never reached the keyring";
    if (HasFailure())
        std::fprintf(stderr, "The application's log:\n%s\n", run.log().allLines().join('\n').constData());
}

// The X server going away (a session ended under the desktop, a crashed server) ends the
// application from inside Qt, past the quit's clean-up: idle, and with a recording under
// way while signed in, it ends without a crash (and, in the sanitised run, without a
// report), a preference changed just before still reaches the file, and the recording
// flag is gone. The server is one of this test's own, so nothing else loses it.
TEST_F(AppEndToEnd, TheXServerGoingAwayKeepsTheLatestPreference)
{
    struct Case {
        const char* name;
        bool recording;
        bool stopSignal; // the app is sent SIGTERM instead, with its X server still there
    };
    const Case cases[] = {{"idle", false, false},
                          {"recording while signed in", true, false},
                          {"stop request while recording", true, true}};
    ASSERT_TRUE(cloud.start(QStringLiteral("unused")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateXServer xvfb({QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24")});
        const QString display = xvfb.display();
        ASSERT_FALSE(display.isEmpty()) << "the test's own X server did not come up: " << xvfb.log().toStdString();

        if (c.recording) {
            QString error;
            ASSERT_TRUE(signInThroughKeyring(cloud.baseURL(), &error)) << error.toStdString();
            home.setPreference(QStringLiteral("hasCompletedSetup"), true);
        }
        AppProcess run;
        run.setVariable(QStringLiteral("DISPLAY"), display);
        ASSERT_TRUE(run.start(home, cloud.baseURL(), {QStringLiteral("--driver-commands")}));
        ASSERT_FALSE(run.waitForLog("Cloud session:").isEmpty()) << "the application never came up";
        if (c.recording) {
            ASSERT_FALSE(run.waitForLog("Hotkey monitoring is on").isEmpty()) << "the shortcuts are not watched";
            // The toggle shortcut: the recording goes on after the keys are up, and the
            // test's connection to the server is closed before the server goes.
            {
                XTestDisplay keys(display);
                ASSERT_TRUE(keys.isOpen());
                const std::pair<unsigned long, bool> strokes[] = {
                    {XK_Super_L, true}, {XK_Menu, true}, {XK_Menu, false}, {XK_Super_L, false}};
                for (const auto& [keysym, press] : strokes)
                    ASSERT_TRUE(keys.key(keysym, press));
            }
            ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(home.recordingFlagFile()); }, 10000))
                << "no recording began";
            // Under way means the sound server's stream runs: its first audio has come.
            ASSERT_FALSE(run.waitForLog("recording ready", 10000).isEmpty()) << "no audio came";
        }
        const QString microphone = QStringLiteral("mic-before-the-x-server-went-%1").arg(c.recording);
        run.command("microphone " + microphone.toUtf8());
        ASSERT_FALSE(run.waitForLog("Driver command: microphone selected").isEmpty());
        const qsizetype rowsBefore = readHistory(home.historyDatabase()).size();
        if (c.stopSignal) {
            ASSERT_EQ(::kill(pid_t(run.pid()), SIGTERM), 0);
        } else {
            xvfb.kill();
        }
        QProcess& process = run.log().process();
        ASSERT_TRUE(process.waitForFinished(10000)) << "the application outlived its X server";
        if (c.stopSignal)
            xvfb.kill();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "the application crashed";
        // What is left of its standard error, a sanitiser's report among it.
        EXPECT_TRUE(run.waitForLog("AddressSanitizer", 2000).isEmpty()) << "the sanitiser reported a fault";
        UserDefaults stored(std::make_unique<JsonFileDefaultsStorage>(home.preferencesFile()));
        EXPECT_EQ(stored.string(QStringLiteral("selected_microphone_id")).value_or(QString()), microphone);
        EXPECT_FALSE(QFileInfo::exists(home.recordingFlagFile())) << "the recording flag was left behind";
        // The ending that stops a recording keeps what was said as a failed run, with its audio.
        const QList<HistoryRow> rows = readHistory(home.historyDatabase());
        EXPECT_EQ(rows.size(), rowsBefore + (c.recording ? 1 : 0)) << "the recording under way was dropped";
        if (c.recording && rows.size() == rowsBefore + 1) {
            EXPECT_EQ(rows[0].processingStatus, QStringLiteral("Error: Запись прервана: приложение закрылось"));
            EXPECT_FALSE(rows[0].audioFileName.isEmpty());
            EXPECT_TRUE(QFileInfo(home.appDataFolder() + "/audio/" + rows[0].audioFileName).size() > 44)
                << "the failed run's audio is missing";
        }
        if (HasFailure())
            std::fprintf(stderr, "The application's log:\n%s\n", run.log().allLines().join('\n').constData());
    }
}

// A logout through the desktop's session manager: asked to save, the application writes a
// preference changed just before at once, and asks not to be restarted with the session
// (the autostart entry is the one way it starts at login).
// In a Wayland session without XWayland the app cannot run: it says why once and ends
// with a failure, before it writes or takes anything of the user's.
TEST_F(AppEndToEnd, AWaylandSessionWithoutXWaylandIsToldAndNothingIsTouched)
{
    AppProcess run;
    ASSERT_TRUE(run.start(home, QStringLiteral("http://127.0.0.1:9"), {}, {},
                          {{QStringLiteral("DISPLAY"), QString()},
                           {QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-zk-none")},
                           {QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland")},
                           {QStringLiteral("QT_QPA_PLATFORM"), QString()}}));
    EXPECT_FALSE(run.waitForLog("XWayland").isEmpty()) << "the app did not say what it needs";
    QProcess& process = run.log().process();
    ASSERT_TRUE(process.waitForFinished(10000)) << "the app went on without a display";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "the app crashed";
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_FALSE(QFileInfo::exists(home.preferencesFile()));
    EXPECT_FALSE(QFileInfo::exists(home.appDataFolder()));
}

TEST_F(AppEndToEnd, ALogoutThroughTheSessionManagerSavesAndAsksForNoRestart)
{
    FakeSessionManager manager;
    const QByteArray address = manager.start();
    ASSERT_FALSE(address.isEmpty()) << "the test's session manager could not listen";
    ASSERT_TRUE(cloud.start(QStringLiteral("unused")));
    AppProcess run;
    run.setVariable(QStringLiteral("SESSION_MANAGER"), QString::fromLatin1(address));
    ASSERT_TRUE(run.start(home, cloud.baseURL(), {QStringLiteral("--driver-commands")}));
    ASSERT_FALSE(run.waitForLog("Cloud session:").isEmpty()) << "the application never came up";
    ASSERT_TRUE(waitFor([&] { return manager.clientRegistered(); }, 10000)) << "no session client registered";
    run.command("microphone mic-before-the-logout");
    ASSERT_FALSE(run.waitForLog("Driver command: microphone selected").isEmpty());
    manager.askToSaveForLogout();
    ASSERT_TRUE(waitFor([&] { return manager.saveDone(); }, 10000)) << "the application never finished saving";
    UserDefaults stored(std::make_unique<JsonFileDefaultsStorage>(home.preferencesFile()));
    EXPECT_EQ(stored.string(QStringLiteral("selected_microphone_id")).value_or(QString()),
              QStringLiteral("mic-before-the-logout"));
    ASSERT_TRUE(manager.restartHint().has_value()) << "no restart hint given";
    EXPECT_EQ(*manager.restartHint(), 3) << "the session would restart the application (3 is RestartNever)";
    if (HasFailure())
        std::fprintf(stderr, "The application's log:\n%s\n", run.log().allLines().join('\n').constData());
}

TEST_F(AppEndToEnd, CtrlQInTheMainWindowQuitsWithoutATrayKeepingTheLatestPreference)
{
    // The test display has no tray host, as GNOME without an extension: the main window's
    // Ctrl+Q is the quit a user has, and it quits as the tray's command does.
    ASSERT_FALSE(XTestInput::trayHostRunning());
    ASSERT_TRUE(cloud.start(QStringLiteral("unused")));
    QString error;
    ASSERT_TRUE(signInThroughKeyring(cloud.baseURL(), &error)) << error.toStdString();
    home.setPreference(QStringLiteral("hasCompletedSetup"), true);
    ASSERT_TRUE(app.start(home, cloud.baseURL(), {QStringLiteral("--driver-commands")}));
    ASSERT_FALSE(app.waitForLog("Hotkey monitoring is on").isEmpty()) << "the application never came up";
    unsigned long window = 0;
    ASSERT_TRUE(waitFor([&] { return (window = XTestInput::mappedWindowOf(app.pid())) != 0; }, 10000))
        << "the application showed no window";
    ASSERT_TRUE(waitFor([&] { return XTestInput::focusedWindow() == window; }, 10000))
        << "the main window never had the keyboard";

    const QString microphone = QStringLiteral("mic-before-ctrl-q");
    app.command("microphone " + microphone.toUtf8());
    ASSERT_FALSE(app.waitForLog("Driver command: microphone selected").isEmpty());
    ASSERT_TRUE(XTestInput::key(XK_Control_L, true));
    ASSERT_TRUE(XTestInput::key(XK_q, true));
    ASSERT_TRUE(XTestInput::key(XK_q, false));
    ASSERT_TRUE(XTestInput::key(XK_Control_L, false));

    QProcess& process = app.log().process();
    ASSERT_TRUE(process.waitForFinished(5000)) << "Ctrl+Q did not end the application";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    UserDefaults stored(std::make_unique<JsonFileDefaultsStorage>(home.preferencesFile()));
    EXPECT_EQ(stored.string(QStringLiteral("selected_microphone_id")).value_or(QString()), microphone);
}

// Without a tray host (GNOME without an extension) a window is all a user has: the first-run
// window closed, starting the app again from the menu brings it back, so the app can be
// reached and quit.
TEST_F(AppEndToEnd, ASecondLaunchWithoutATrayHostShowsTheFirstRunWindow)
{
    ASSERT_FALSE(XTestInput::trayHostRunning());
    ASSERT_TRUE(cloud.start(QStringLiteral("unused")));
    signOutOfKeyring();
    ASSERT_TRUE(app.start(home, cloud.baseURL()));
    unsigned long window = 0;
    ASSERT_TRUE(waitFor([&] { return (window = XTestInput::mappedWindowOf(app.pid())) != 0; }, 10000))
        << "the application showed no window";
    ASSERT_FALSE(app.waitForLog("Cloud session: signedOut").isEmpty());
    ASSERT_TRUE(XTestInput::requestClose(window));
    ASSERT_TRUE(waitFor([&] { return XTestInput::mappedWindowOf(app.pid()) == 0; }, 10000))
        << "the first-run window did not close";
    EXPECT_EQ(app.log().process().state(), QProcess::Running) << "the application lives on without a window";

    AppProcess second;
    ASSERT_TRUE(second.start(home, cloud.baseURL()));
    QProcess& launched = second.log().process();
    ASSERT_TRUE(launched.state() == QProcess::NotRunning || launched.waitForFinished(10000))
        << "the second launch ran as a copy of its own";
    EXPECT_EQ(launched.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return (window = XTestInput::mappedWindowOf(app.pid())) != 0; }, 10000))
        << "the launch brought no window up";
    EXPECT_EQ(XTestInput::windowName(window).toStdString(), AppName::displayName().toStdString());
    for (const QByteArray& line : app.log().allLines())
        EXPECT_FALSE(line.contains("main window built")) << "not the first-run window: " << line.toStdString();
}

TEST_F(AppEndToEnd, FirstSignInThroughTheFirstRunWindowThenDictates)
{
    const QString transcript = QStringLiteral("Первая диктовка после входа.");
    ASSERT_TRUE(cloud.start(transcript));
    signOutOfKeyring();
    ASSERT_FALSE(keyringHoldsSession());
    ASSERT_NO_FATAL_FAILURE(startTarget());
    ASSERT_TRUE(app.start(home, cloud.baseURL()));

    // With no session the application opens its first-run window and nothing else.
    unsigned long window = 0;
    ASSERT_TRUE(waitFor([&] { return (window = XTestInput::mappedWindowOf(app.pid())) != 0; }, 10000))
        << "the application showed no window";
    EXPECT_EQ(XTestInput::windowName(window).toStdString(), AppName::displayName().toStdString());
    ASSERT_FALSE(app.waitForLog("Cloud session: signedOut").isEmpty()) << "the stored session was never looked for";
    // The window is mapped before the loop that draws it runs, and a user types once it
    // shows: keys sent earlier would meet a window still setting itself up.
    ASSERT_FALSE(app.waitForLog("Start stage event loop running").isEmpty()) << "the event loop never ran";
    ASSERT_TRUE(waitFor([&] { return XTestInput::focusedWindow() == window; }, 5000))
        << "the first-run window does not have the keyboard";
    // What the window does not need to be drawn comes after its first frame.
    ASSERT_FALSE(app.waitForLog("Start stage deferred work done").isEmpty()) << "the deferred work never ran";
    const auto lineOf = [&](const QByteArray& stage) {
        const QList<QByteArray>& lines = app.log().allLines();
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(stage))
                return i;
        return qsizetype(-1);
    };
    EXPECT_GE(lineOf("Start stage first window shown"), 0) << "the first window's frame was not seen";
    EXPECT_LT(lineOf("Start stage first window shown"), lineOf("Start stage deferred work done"));

    // Welcome, then the sign-in form: the e-mail field, the password field, the button.
    tap(XK_Return);
    for (int i = 0; i < kTabsToEmailField; ++i)
        tap(XK_Tab);
    ASSERT_TRUE(XTestInput::typeText(QString::fromLatin1(FakeCloudProcess::email)));
    tap(XK_Tab);
    ASSERT_TRUE(XTestInput::typeText(QString::fromLatin1(FakeCloudProcess::password)));
    tap(XK_Tab);
    tap(XK_space);
    ASSERT_FALSE(cloud.output().waitFor("POST /api/auth/login", 10000).isEmpty())
        << "the form never signed in: did the keyboard path to the e-mail field change?";
    ASSERT_FALSE(app.waitForLog("Cloud session: signedIn").isEmpty()) << "the sign-in did not take";
    EXPECT_TRUE(keyringHoldsSession()) << "the session did not reach the keyring";

    // The remaining steps each go on with Return, once they allow it.
    ASSERT_TRUE(waitFor(
        [&] {
            tap(XK_Return);
            return !app.waitForLog("Hotkey monitoring is on", 300).isEmpty();
        },
        20000))
        << "the first-run flow never finished";
    // The first-run window gives way to the main window, which takes the focus; only then
    // does the user go back to the window they write in. Focused before it, the target
    // could lose the keyboard to it after the focus check on a busy machine.
    ASSERT_FALSE(app.waitForLog("main window shown", 20000).isEmpty()) << "the main window never came up";
    ASSERT_TRUE(waitFor(
        [&] {
            const unsigned long shown = XTestInput::mappedWindowOf(app.pid());
            return shown != 0 && XTestInput::focusedWindow() == shown;
        },
        10000))
        << "the main window does not have the keyboard";

    ASSERT_NO_FATAL_FAILURE(focusTarget());
    speakWhileHolding({XK_Menu});
    EXPECT_TRUE(targetShows(transcript)) << "target shows: " << target.text().toStdString();
}

TEST_F(AppEndToEnd, EditModeReplacesTheSelectedTextWithTheRewrite)
{
    const QString selection = QStringLiteral("пришли отчёт");
    const QString rewrite = QStringLiteral("Будьте добры, пришлите отчёт.");
    home.setPreference(QStringLiteral("command_mode_enabled"), true);
    // Edit mode asks the model provider, which the fake cloud stands in for.
    ASSERT_TRUE(cloud.start(QStringLiteral("Сделай вежливее.")));
    ASSERT_TRUE(cloud.command("chat " + rewrite.toUtf8()));
    ASSERT_TRUE(home.setProviderSetting(QStringLiteral("api_base_url"), cloud.providerBaseURL()));
    ASSERT_TRUE(setProviderKeyInKeyring(QStringLiteral("e2e-provider-key")));
    ASSERT_NO_FATAL_FAILURE(startSignedIn(QString()));

    // A window manager would name the target the active window.
    ASSERT_TRUE(XTestInput::setActiveWindow(target.windowId()));
    ASSERT_FALSE(target.command("type " + selection.toUtf8(), "typed").isEmpty());
    ASSERT_EQ(target.clipboardFormat(QStringLiteral("text/plain"), true), selection.toUtf8());

    speakWhileHolding({XK_Menu});
    EXPECT_FALSE(cloud.output().waitFor("POST /api/openai/v1/chat/completions", 15000).isEmpty())
        << "the rewrite was never asked for";
    EXPECT_TRUE(targetShows(rewrite)) << "target shows: " << target.text().toStdString();

    QList<HistoryRow> rows;
    ASSERT_TRUE(waitFor([&] { return !(rows = readHistory(home.historyDatabase())).isEmpty(); }, 5000));
    EXPECT_EQ(rows.first().intent.toStdString(), "command:automatic");
    EXPECT_EQ(rows.first().selectedText.toStdString(), selection.toStdString());
    EXPECT_EQ(rows.first().raw.toStdString(), "Сделай вежливее.");
    EXPECT_EQ(rows.first().delivered.toStdString(), rewrite.toStdString());
}

TEST_F(AppEndToEnd, FailingCloudPastesNothingKeepsTheRunAndTheRetrySucceedsOnceItAnswers)
{
    const QString transcript = QStringLiteral("Со второй попытки.");
    ASSERT_NO_FATAL_FAILURE(startSignedIn(transcript, {QStringLiteral("--driver-commands")}));
    ASSERT_TRUE(cloud.command("fail 500"));

    speakWhileHolding({XK_Menu});
    ASSERT_FALSE(cloud.output().waitFor("sent 500 POST /api/transcribe", 15000).isEmpty());
    EXPECT_FALSE(app.waitForLog("Status: Error").isEmpty()) << "the failure was not shown";
    QList<HistoryRow> rows;
    ASSERT_TRUE(waitFor([&] { return !(rows = readHistory(home.historyDatabase())).isEmpty(); }, 10000));
    const HistoryRow failed = rows.first();
    EXPECT_TRUE(failed.raw.isEmpty());
    EXPECT_TRUE(failed.delivered.isEmpty());
    ASSERT_FALSE(failed.audioFileName.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(home.appDataFolder() + QStringLiteral("/audio/") + failed.audioFileName));
    EXPECT_EQ(target.text(), QString()) << "a failed run pasted something";
    EXPECT_EQ(target.clipboardFormat(QStringLiteral("text/plain")), "earlier clipboard");

    // The server answers again; the user retries the run.
    ASSERT_TRUE(cloud.command("recover"));
    app.command("retry latest");
    const QByteArray retrying = app.waitForLog("Driver command: retrying run");
    ASSERT_FALSE(retrying.isEmpty()) << "the retry was not started";
    EXPECT_TRUE(retrying.toUpper().endsWith(failed.id.toUpper().toUtf8())) << retrying.toStdString();
    ASSERT_FALSE(cloud.output().waitFor("sent 200 POST /api/transcribe", 15000).isEmpty())
        << "the retry never uploaded the stored audio";
    ASSERT_TRUE(waitFor(
        [&] {
            rows = readHistory(home.historyDatabase());
            return !rows.isEmpty() && rows.first().status == QStringLiteral("Retried");
        },
        10000))
        << "the retried run was not stored";
    ASSERT_EQ(rows.size(), 1) << "the retry stored a run of its own";
    EXPECT_EQ(rows.first().id.toUpper().toStdString(), failed.id.toUpper().toStdString());
    EXPECT_EQ(rows.first().raw.toStdString(), transcript.toStdString());
    EXPECT_EQ(rows.first().audioFileName.toStdString(), failed.audioFileName.toStdString());
}

// A screenshot held by a Qt program, and a dictation of about a second while every core is
// busy, as during a build: the program takes seconds to hand its image over, the paste
// waits for it, and afterwards the image is on the clipboard again.
TEST_F(AppEndToEnd, AScreenshotHeldByAQtProgramSurvivesADictationOnABusyMachine)
{
    const QString transcript = QStringLiteral("Снимок экрана остался.");
    ASSERT_NO_FATAL_FAILURE(startSignedIn(transcript));
    const QByteArray imaged = target.command("image 3840 2160", "imaged ", 20000);
    ASSERT_FALSE(imaged.isEmpty());
    const QByteArray digest = imaged.mid(7);
    {
        BusyCores busy;
        ASSERT_GT(busy.count(), 0);
        speakWhileHolding({XK_Menu}, 1000);
        EXPECT_TRUE(targetShows(transcript, 60000)) << "target shows: " << target.text().toStdString();
    }
    // The restore comes a second after the paste.
    QByteArray back;
    EXPECT_TRUE(waitFor(
        [&] {
            back = target.command("imageof image/png", "imageof ", 20000).mid(8);
            return back == digest;
        },
        30000))
        << "the clipboard holds " << back.toStdString() << " instead of " << digest.toStdString();
    EXPECT_FALSE(app.log().allLines().join('\n').contains("Clipboard not fully kept"));
}

} // namespace
