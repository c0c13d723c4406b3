// The built application right after a paste, as the user's desktop sees it: the windows
// it maps while a dictation ends with its main window open, and what is left on the
// clipboard when it is made to quit within the second after the paste.
#include "e2e/AppUnderTest.h"
#include "e2e/TargetFocus.h"

#include "audio/PulseTestServer.h"
#include "platform/PasteTarget.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QProcess>

#include <cstdio>

#include <signal.h>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {

// The earlier contents the target copies before each dictation.
const QByteArray earlierClipboard = "earlier clipboard";

// What another program reads from CLIPBOARD as text now (xclip, as a user's script
// would); empty when nothing serves it.
QByteArray readClipboardWithXclip()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    if (!xclip.waitForFinished(5000)) {
        xclip.kill();
        xclip.waitForFinished(1000);
        return {};
    }
    return xclip.exitCode() == 0 ? xclip.readAllStandardOutput() : QByteArray();
}

class AppAfterPaste : public ::testing::Test {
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
            std::fprintf(stderr, "The application's log:\n%s\n", app.log().allLines().join('\n').constData());
        signOutOfKeyring();
        XTestInput::setActiveWindow(0);
    }

    // Signed in and set up, with the target open and owning the clipboard.
    void prepare(const QString& transcript)
    {
        ASSERT_TRUE(cloud.start(transcript));
        QString error;
        ASSERT_TRUE(signInThroughKeyring(cloud.baseURL(), &error)) << error.toStdString();
        home.setPreference(QStringLiteral("hasCompletedSetup"), true);
        ASSERT_TRUE(target.start());
        ASSERT_FALSE(target.command("copy " + earlierClipboard, "copied").isEmpty());
    }

    // The application with its main window open, as at every start, and the target
    // focused again.
    void startApp(AppProcess& run)
    {
        ASSERT_TRUE(run.start(home, cloud.baseURL()));
        ASSERT_FALSE(run.waitForLog("Hotkey monitoring is on").isEmpty())
            << "the application never watched the shortcuts";
        ASSERT_TRUE(waitFor([&] { return XTestInput::mappedWindowOf(run.pid()) != 0; }, 10000))
            << "the application showed no window";
        ASSERT_TRUE(focusPasteTarget(target)) << "the target window does not keep the focus";
    }

    // Holds the hold key (Menu) over a second of speech; true once the target shows the text.
    bool dictate(const QString& transcript)
    {
        if (!XTestInput::key(XK_Menu, true))
            return false;
        spinFor(1200);
        if (!XTestInput::key(XK_Menu, false))
            return false;
        return waitFor([&] { return target.text().trimmed() == transcript; }, 15000);
    }

    PulseTestServer::LowLatencyKeeper lowLatency;
    AppHome home;
    FakeCloudProcess cloud;
    PasteTarget target;
    AppProcess app;
};

} // namespace

// A widget shown before it has a parent is a window of its own for a moment: a window
// manager maps it and may hand it the focus, and the keys typed after the paste go there.
// With no manager here every top-level window is mapped as the application asks, so the
// maps are what a manager would be asked to handle.
TEST_F(AppAfterPaste, ADictationWithTheMainWindowOpenMapsNoOtherWindow)
{
    const QString transcript = QStringLiteral("Окно не мигает.");
    ASSERT_NO_FATAL_FAILURE(prepare(transcript));
    ASSERT_NO_FATAL_FAILURE(startApp(app));
    MappedWindowWatch watch;
    ASSERT_TRUE(watch.isValid());
    (void)watch.take();

    ASSERT_TRUE(dictate(transcript)) << "target shows: " << target.text().toStdString();
    // The restore comes a second after the paste, well after the history the main window
    // shows has been published and drawn.
    ASSERT_TRUE(
        waitFor([&] { return target.clipboardFormat(QStringLiteral("text/plain")) == earlierClipboard; }, 5000));
    QStringList strays;
    for (const MappedWindowWatch::Mapped& m : watch.take()) {
        // The overlay and popups bypass the window manager; the target is another program.
        if (m.overrideRedirect || (m.pid && *m.pid != app.pid()))
            continue;
        strays << QStringLiteral("0x%1 %2x%3 of %4")
                      .arg(m.window, 0, 16)
                      .arg(m.width)
                      .arg(m.height)
                      .arg(m.pid ? QString::number(*m.pid) : QStringLiteral("a window gone since"));
    }
    EXPECT_TRUE(strays.isEmpty()) << "windows a window manager would manage were mapped:\n"
                                  << strays.join(QLatin1Char('\n')).toStdString();
}

// Half a second after the paste the restore is still waiting: a quit then (a `kill`, or
// systemd ending the session with SIGTERM and SIGHUP at once) gives the clipboard back,
// and a clipboard manager keeps it after the application has gone.
TEST_F(AppAfterPaste, AQuitRightAfterAPasteLeavesTheEarlierClipboard)
{
    const struct {
        const char* name;
        QList<int> signals_;
    } cases[] = {
        {"stop request", {SIGTERM}},
        {"session ended by systemd", {SIGTERM, SIGHUP}},
    };
    const QString transcript = QStringLiteral("Последние слова.");
    ASSERT_NO_FATAL_FAILURE(prepare(transcript));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineProcess manager;
        ASSERT_TRUE(
            manager.start(QStringLiteral(ZK_CLIPBOARD_MANAGER_PATH), {}, QProcessEnvironment::systemEnvironment()));
        ASSERT_FALSE(manager.waitFor("ready").isEmpty()) << "the clipboard manager did not start";
        ASSERT_FALSE(target.command("copy " + earlierClipboard, "copied").isEmpty());
        AppProcess run;
        ASSERT_NO_FATAL_FAILURE(startApp(run));
        ASSERT_FALSE(target.command("clear", "cleared").isEmpty());

        ASSERT_TRUE(dictate(transcript)) << "target shows: " << target.text().toStdString();
        // The moment of the quit is what is tried here: within the restore's second.
        spinFor(500);
        for (const int signo : c.signals_)
            ASSERT_EQ(::kill(pid_t(run.pid()), signo), 0);
        QProcess& process = run.log().process();
        ASSERT_TRUE(process.waitForFinished(20000)) << "the quit did not end";
        EXPECT_EQ(process.exitCode(), 0);
        // The application handed its clipboard over on the way out.
        EXPECT_FALSE(manager.waitFor("saved", 5000).isEmpty()) << "nothing was handed to the clipboard manager";
        EXPECT_EQ(readClipboardWithXclip().toStdString(), earlierClipboard.toStdString());
        if (HasFailure())
            std::fprintf(stderr, "The application's log:\n%s\n", run.log().allLines().join('\n').constData());
    }
}
