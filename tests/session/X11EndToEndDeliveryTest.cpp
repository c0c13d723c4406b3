// A whole delivery under the test Xvfb: the state object with the real clipboard, keyboard
// and timers pastes into another client's focused line edit and restores its clipboard.
#include "platform/PasteTarget.h"
#include "platform/helpers/TerminalTarget.h"

#include "app/AppState.h"
#include "platform/TimerScheduler.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/XTestKeyboard.h"
#include "support/AppStateFixture.h"
#include "support/ChildProcesses.h"
#include "support/OwnTimeClock.h"
#include "support/TestEnvironment.h"
#include "support/WatchedScheduler.h"

#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

// Tells when the clipboard's read made ahead of a delivery has ended, as a dictation long
// enough for it would.
class X11ClipboardTestAccess {
public:
    static bool preparedReadDone(const X11Clipboard& clipboard) { return clipboard.preparedReadDone(); }
    static bool hasPreparedRead(const X11Clipboard& clipboard) { return clipboard.m_prepared != nullptr; }
};

namespace {

// The clipboard must reach other X clients, which only Qt's xcb platform does. The test
// main reads this before it makes the application.
const bool usesXcb = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// A whole delivery through the real clipboard and keyboard into the helper's line edit.
class X11EndToEndDelivery : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestEnvironment::requireX11Display().isEmpty());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "the clipboard must reach the other client through Qt's xcb platform";
        ASSERT_TRUE(target.start());
        ASSERT_NO_FATAL_FAILURE(ownAndWaitTillHeard());
        // Real timers and the real X clipboard and keyboard; the rest stays fake.
        Platform p = fx.platform();
        p.clipboard = &clipboard;
        p.primarySelection = &primarySelection;
        p.keyboard = &keyboard;
        p.scheduler = &scheduler;
        state = std::make_unique<AppState>(p);
    }

    // The helper takes the clipboard, and this side has heard of it: a notice of the change
    // that comes late on a busy machine would otherwise pass for a later copy.
    void ownAndWaitTillHeard()
    {
        const qint64 before = clipboard.changeCount();
        ASSERT_FALSE(target.command("own", "owned").isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.changeCount() > before; }, 20000));
    }
    // The helper selects text (PRIMARY), and this side has heard of it.
    void selectAndWaitTillHeard(const QByteArray& text)
    {
        const qint64 before = primarySelection.changeCount();
        ASSERT_FALSE(target.command("select " + text, "selected").isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return primarySelection.changeCount() > before; }, 20000));
    }
    // Both selections are read ahead and the reads have ended, as a dictation lasting that
    // long does: the delivery alone gives a busy owner only the snapshot's deadline, which
    // has tests of its own.
    void readBothAhead()
    {
        for (X11Clipboard* selection : {&clipboard, &primarySelection}) {
            selection->prepareSnapshot();
            if (X11ClipboardTestAccess::hasPreparedRead(*selection)) { // else this side owns it
                ASSERT_NO_FATAL_FAILURE(waitForTheReadAhead(*selection));
            }
        }
    }
    void waitForTheReadAhead(const X11Clipboard& selection)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return X11ClipboardTestAccess::preparedReadDone(selection); }, 30000));
    }
    // Another program has taken the clipboard (our side has heard of it), the dictation
    // has begun and lasted until the clipboard was read.
    void dictateOverAnotherProgramsClipboard(qint64 countBefore)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.changeCount() > countBefore; }, 20000));
        clipboard.prepareSnapshot();
        ASSERT_NO_FATAL_FAILURE(waitForTheReadAhead(clipboard));
    }
    // Delivers the text and waits for the paste and the restore after it.
    void deliverAndWaitForTheRestore(const QString& text)
    {
        ASSERT_FALSE(target.command("clear", "cleared").isEmpty());
        state->delivery().deliverTranscript(text, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return target.text() == text; }, 10000)) << target.text().toStdString();
        ASSERT_NO_FATAL_FAILURE(waitForTheRestores());
    }
    // Waits until the restores of the deliveries since the last call (the clipboard's, and
    // PRIMARY's after a paste into a terminal) have run, a restore delay after the paste;
    // each is scheduled by the time the paste's keys have arrived.
    void waitForTheRestores()
    {
        const double delay = ResultDelivery::clipboardRestoreDelay;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return scheduler.asked(delay) > m_restoresAwaited && scheduler.pending(delay) == 0; }, 30000))
            << scheduler.asked(delay) - m_restoresAwaited << " restores asked for, " << scheduler.pending(delay)
            << " not run yet";
        m_restoresAwaited = scheduler.asked(delay);
    }

    AppStateFixture fx;
    // The real timers, watched for the delivery's steps and its restore.
    WatchedScheduler scheduler{TimerScheduler::shared()};
    int m_restoresAwaited = 0;
    X11Clipboard clipboard;
    X11Clipboard primarySelection{X11Clipboard::Selection::primary};
    XTestKeyboard keyboard;
    PasteTarget target;
    std::unique_ptr<AppState> state;
};

TEST_F(X11EndToEndDelivery, TextLandsAndTheOldClipboardComesBack)
{
    ASSERT_NO_FATAL_FAILURE(readBothAhead());
    state->delivery().deliverTranscript(QStringLiteral("Hello from dictation."), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return target.text() == QStringLiteral("Hello from dictation. "); }, 20000))
        << target.text().toStdString();
    // The restore comes 1 s after the paste, and we then serve the old formats ourselves.
    ASSERT_NO_FATAL_FAILURE(waitForTheRestores());
    EXPECT_FALSE(state->statusText().contains(QStringLiteral("Not kept"))) << state->statusText().toStdString();
    EXPECT_EQ(target.clipboardFormat(QStringLiteral("text/plain")), QByteArray("original text"));
    EXPECT_EQ(target.clipboardFormat(QStringLiteral("text/html")), QByteArray("<i>original</i> text"));
    EXPECT_EQ(target.clipboardFormat(QStringLiteral("application/x-zk-test")), QByteArray("\x00\x01\xfe binary", 10));
}

TEST_F(X11EndToEndDelivery, ACopyByAnotherClientWithinTheSecondSkipsTheRestore)
{
    state->delivery().deliverTranscript(QStringLiteral("Dictated"), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return target.text() == QStringLiteral("Dictated"); }, 20000));
    ASSERT_FALSE(target.command("copy copied meanwhile", "copied").isEmpty());
    ASSERT_NO_FATAL_FAILURE(waitForTheRestores());
    const auto formats = target.clipboardFormats();
    QByteArray plain;
    for (const auto& [type, data] : formats) {
        if (type == QStringLiteral("text/plain"))
            plain = data;
        EXPECT_NE(type, QStringLiteral("application/x-zk-test"));
    }
    EXPECT_EQ(plain, QByteArray("copied meanwhile"));
}

// Another program owns the clipboard and does not deliver it: one that never answers,
// one that lists six formats and sends none. The snapshot gives up at its deadline and
// the paste still happens at once.
TEST_F(X11EndToEndDelivery, AClipboardOwnerThatDoesNotDeliverDelaysThePasteByTheSnapshotDeadlineAtMost)
{
    for (const char* mode : {"silent", "targets-only"}) {
        SCOPED_TRACE(mode);
        QProcess owner;
        ChildProcesses::endWithThisProcess(owner);
        owner.start(QStringLiteral(ZK_WINDOW_HELPER_PATH),
                    {QStringLiteral("600"), QStringLiteral("0"), QStringLiteral("20"), QStringLiteral("20"),
                     QStringLiteral("000000"), QStringLiteral("Owner"), QStringLiteral("owner"),
                     QStringLiteral("Owner"), QStringLiteral("--clipboard"), QString::fromLatin1(mode)});
        ASSERT_TRUE(owner.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.canReadLine(); }, 20000));
        ASSERT_TRUE(owner.readLine().startsWith("ready "));
        ASSERT_FALSE(target.command("clear", "cleared").isEmpty());

        // Judged by what the main thread did (its own time, less what waiting for a CPU
        // added on a loaded machine): how long the call held it, then the waits the
        // delivery scheduled on the way to the paste and how long each of its steps held it.
        const qsizetype jobsBefore = scheduler.jobs().size();
        OwnTimeClock call;
        state->delivery().deliverTranscript(QStringLiteral("Still pasted"), false);
        const qint64 returnedMs = call.elapsedMs();
        const qint64 returnedWallMs = call.wallMs();
        ASSERT_TRUE(QTest::qWaitFor([&] { return target.text() == QStringLiteral("Still pasted"); }, 40000))
            << target.text().toStdString();
        const qint64 landedWallMs = call.wallMs();
        double toThePasteMs = double(returnedMs);
        for (const WatchedScheduler::Job& job : scheduler.jobs().mid(jobsBefore)) {
            if (!job.ran || job.delaySeconds >= ResultDelivery::clipboardRestoreDelay)
                continue; // the restore and the status's reset come after the paste
            toThePasteMs += job.delaySeconds * 1000 + double(job.heldMs);
            EXPECT_LT(job.heldMs, 100) << "a step of the delivery held the main thread";
        }
        const double fixedWaitsMs = ResultDelivery::pasteAfterShortcutReleaseDelay * 1000;
        EXPECT_LT(returnedMs, X11Clipboard::snapshotDeadlineMs + 100) << "the main thread waited for the owner";
        EXPECT_LT(toThePasteMs, X11Clipboard::snapshotDeadlineMs + fixedWaitsMs + 400);
        std::printf("%s owner: delivery held the main thread %lld ms (%lld ms by the wall clock), the paste "
                    "came %.0f ms after the start of the delivery, the text landed after %lld ms by the wall clock\n",
                    mode, static_cast<long long>(returnedMs), static_cast<long long>(returnedWallMs), toThePasteMs,
                    static_cast<long long>(landedWallMs));
        owner.closeWriteChannel();
        if (!owner.waitForFinished(3000))
            owner.kill();
        ASSERT_NO_FATAL_FAILURE(waitForTheRestores()); // the restore of this delivery
    }
}

// A screenshot on the clipboard of another Qt program: after the dictation the image is
// back, as a PNG, as Qt's own image and in the other image formats served from it.
TEST_F(X11EndToEndDelivery, AnImageOnTheClipboardComesBackAfterADictation)
{
    const qint64 before = clipboard.changeCount();
    const QByteArray imaged = target.command("image 3840 2160", "imaged ", 20000);
    ASSERT_FALSE(imaged.isEmpty());
    const QByteArray digest = imaged.mid(7);
    ASSERT_TRUE(digest.startsWith("3840 2160 ")) << digest.toStdString();
    dictateOverAnotherProgramsClipboard(before);
    deliverAndWaitForTheRestore(QStringLiteral("Dictated"));

    for (const char* format : {"image/png", "qt", "image/bmp"}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(target.command(QByteArray("imageof ") + format, "imageof ", 20000).mid(8), digest);
    }
    EXPECT_FALSE(state->statusText().contains(QStringLiteral("Not kept"))) << state->statusText().toStdString();
}

// An owner that hands out each of its four formats 60 ms late: read ahead, every one
// comes back byte for byte. Read only at the delivery, with one 400 ms late, none can be
// kept: the user is told, and the clipboard keeps the transcript rather than being
// emptied for everyone.
TEST_F(X11EndToEndDelivery, AnOwnerThatAnswersSlowly)
{
    const QList<std::pair<QString, QByteArray>> slowFormats = {
        {QStringLiteral("text/plain"), "slow text"},
        {QStringLiteral("text/html"), "<b>slow</b> text"},
        {QStringLiteral("text/rtf"), "{\\rtf1 slow text}"},
        {QStringLiteral("application/x-zk-custom"), QByteArray("\x00"
                                                               "custom\xff",
                                                               8)},
    };
    {
        SCOPED_TRACE("read ahead");
        const qint64 before = clipboard.changeCount();
        ASSERT_FALSE(target.command("slow 60", "slowed").isEmpty());
        dictateOverAnotherProgramsClipboard(before);
        deliverAndWaitForTheRestore(QStringLiteral("Dictated"));
        for (const auto& [format, bytes] : slowFormats)
            EXPECT_EQ(target.clipboardFormat(format), bytes) << format.toStdString();
        EXPECT_FALSE(state->statusText().contains(QStringLiteral("Not kept")));
    }
    {
        SCOPED_TRACE("read at the delivery");
        const qint64 before = clipboard.changeCount();
        ASSERT_FALSE(target.command("slow 400", "slowed").isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.changeCount() > before; }, 20000));
        deliverAndWaitForTheRestore(QStringLiteral("Dictated again"));
        EXPECT_TRUE(state->statusText().startsWith(QStringLiteral("Pasted at cursor! Not kept on the clipboard: ")))
            << state->statusText().toStdString();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return target.clipboardFormat(QStringLiteral("text/plain")) == "Dictated again"; }, 10000));
    }
}

// The user copies while the clipboard is being read, or later during the recording: what
// comes back is the newest copy, never the older contents over it.
TEST_F(X11EndToEndDelivery, AnOwnerThatChangesDuringTheSnapshot)
{
    {
        SCOPED_TRACE("during the read");
        const qint64 before = clipboard.changeCount();
        ASSERT_FALSE(target.command("changing", "changing").isEmpty());
        dictateOverAnotherProgramsClipboard(before);
        ASSERT_FALSE(target.waitFor("changed", 5000).isEmpty()) << "the read never reached the trigger";
        // The change is heard of: the read made ahead starts again; let it end.
        ASSERT_TRUE(QTest::qWaitFor([&] { return X11ClipboardTestAccess::preparedReadDone(clipboard); }, 30000));
        deliverAndWaitForTheRestore(QStringLiteral("Dictated"));
        EXPECT_EQ(target.clipboardFormat(QStringLiteral("text/plain")), QByteArray("second"));
        EXPECT_EQ(target.clipboardFormat(QStringLiteral("application/x-zk-second")), QByteArray("second custom"));
        EXPECT_TRUE(target.clipboardFormat(QStringLiteral("application/x-zk-trigger")).isNull());
    }
    {
        SCOPED_TRACE("after the read");
        const qint64 before = clipboard.changeCount();
        ASSERT_FALSE(target.command("own", "owned").isEmpty());
        dictateOverAnotherProgramsClipboard(before);
        const qint64 read = clipboard.changeCount();
        ASSERT_FALSE(target.command("copy copied while speaking", "copied").isEmpty());
        ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.changeCount() > read; }, 20000));
        deliverAndWaitForTheRestore(QStringLiteral("Dictated"));
        EXPECT_EQ(target.clipboardFormat(QStringLiteral("text/plain")), QByteArray("copied while speaking"));
        EXPECT_TRUE(target.clipboardFormat(QStringLiteral("application/x-zk-test")).isNull());
    }
}

TEST_F(X11EndToEndDelivery, ReturnFollowsThePaste)
{
    state->delivery().deliverTranscript(QStringLiteral("Send it"), true);
    // The line edit reports its keys in the order they came; waiting for the paste's V
    // consumes every line before it, a Return that came first included.
    ASSERT_FALSE(target.waitFor("key " + QByteArray::number(Qt::Key_V) + ' ', 20000).isEmpty()) << "no paste";
    EXPECT_TRUE(target.sees("return", 20000)) << "Return did not follow the paste";
    EXPECT_EQ(target.text(), QStringLiteral("Send it"));
}

// The distribution's xterm (which pastes only PRIMARY) and stterm (CLIPBOARD on
// Ctrl+Shift+V): the text reaches the program inside, in order with the Return, and both
// selections hold what they held before once the second has passed.
TEST_F(X11EndToEndDelivery, TextLandsInRealTerminalsAndBothSelectionsComeBack)
{
    struct Row {
        const char* program;
        QStringList options;
        bool pressEnter;
        QByteArray expected;
    };
    const Row rows[] = {
        {"xterm", {"-fa", "Monospace", "-fs", "10"}, false, "Hello from dictation. "},
        {"xterm", {"-fa", "Monospace", "-fs", "10"}, true, "Hello from dictation. \r"},
        {"stterm", {}, true, "Hello from dictation. \r"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.program << ", return " << row.pressEnter);
        ASSERT_NO_FATAL_FAILURE(ownAndWaitTillHeard());
        ASSERT_NO_FATAL_FAILURE(selectAndWaitTillHeard("selected earlier"));
        TerminalTarget terminal(QString::fromLatin1(row.program), row.options);
        ASSERT_TRUE(terminal.start());
        ASSERT_NO_FATAL_FAILURE(readBothAhead());

        state->delivery().deliverTranscript(QStringLiteral("Hello from dictation."), row.pressEnter);
        EXPECT_EQ(terminal.waitForInput(row.expected), row.expected);
        // Both restores come 1 s after the last key at the latest.
        ASSERT_NO_FATAL_FAILURE(waitForTheRestores());
        EXPECT_FALSE(state->statusText().contains(QStringLiteral("Not kept"))) << state->statusText().toStdString();
        EXPECT_EQ(target.clipboardFormat(QStringLiteral("text/plain")), QByteArray("original text"));
        EXPECT_EQ(target.clipboardFormat(QStringLiteral("application/x-zk-test")),
                  QByteArray("\x00\x01\xfe binary", 10));
        EXPECT_EQ(target.clipboardFormat(QStringLiteral("text/plain"), true), QByteArray("selected earlier"));
    }
}

TEST_F(X11EndToEndDelivery, ASelectionWithinTheSecondKeepsPrimary)
{
    ASSERT_NO_FATAL_FAILURE(selectAndWaitTillHeard("selected earlier"));
    TerminalTarget terminal(QStringLiteral("xterm"), {"-fa", "Monospace", "-fs", "10"});
    ASSERT_TRUE(terminal.start());
    ASSERT_NO_FATAL_FAILURE(readBothAhead());
    state->delivery().deliverTranscript(QStringLiteral("Dictated"), false);
    EXPECT_EQ(terminal.waitForInput("Dictated"), QByteArray("Dictated"));
    ASSERT_FALSE(target.command("select selected meanwhile", "selected").isEmpty());
    ASSERT_NO_FATAL_FAILURE(waitForTheRestores());
    EXPECT_EQ(target.clipboardFormat(QStringLiteral("text/plain"), true), QByteArray("selected meanwhile"));
    // The clipboard's restore is its own.
    EXPECT_EQ(target.clipboardFormat(QStringLiteral("text/plain")), QByteArray("original text"));
}

} // namespace
