/*
 * Checks the window reader, and the context service on top of it, against real windows on the test
 * display. The windows belong to helper processes with X connections of their own, so titles,
 * frames, process ids and selections have to come through the server, as they would from foreign
 * programs. The fixture clears the root window's lists first; a test then starts its helpers one
 * by one, picks the active one with --activate and compares the answers with what it passed in.
 * The closing test maps window classes to dictation surfaces and uses no window at all.
 */
#include "platform/x11/X11WindowContextReader.h"
#include "context/AppContextService.h"
#include "processing/DictationSurface.h"
#include "support/ChildProcesses.h"
#include "support/EventLoopWait.h"
#include "support/OwnTimeClock.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include <memory>
#include <string>

namespace {

// One helper window in a process of its own.
class HelperWindow {
public:
    // Returns once the helper has printed its first line, has exited, or the wait has run out. A
    // failure does not throw: window() stays 0 and failure() holds the reason, so a test asserts
    // on window() before relying on it.
    HelperWindow(QRect frame, QRgb colour, const QString& title, const QString& instance, const QString& windowClass,
                 QStringList extra = {})
    {
        // The helper takes these by position, with the optional switches after them. The colour
        // goes as hex digits without its alpha byte: teal, 0xff209080, is passed as "209080".
        QStringList args{QString::number(frame.x()),
                         QString::number(frame.y()),
                         QString::number(frame.width()),
                         QString::number(frame.height()),
                         QString::number(colour & 0xffffff, 16),
                         title,
                         instance,
                         windowClass};
        args += extra;
        ChildProcesses::endWithThisProcess(m_process);
        m_process.start(QStringLiteral(ZK_WINDOW_HELPER_PATH), args);
        if (!m_process.waitForStarted(5000)) {
            m_failure = QStringLiteral("the helper did not start: ") + m_process.errorString();
            return;
        }
        // Output may arrive in parts, so it is gathered until a newline completes the line. The
        // check of the process state ends the wait early for a helper that died, instead of using
        // up the whole timeout.
        waitFor([this] {
            m_output += m_process.readAllStandardOutput();
            return m_output.contains('\n') || m_process.state() != QProcess::Running;
        });
        // The line must be exactly two words, "ready" and the window id in decimal: "ready
        // 2097153" gives window 2097153. Anything else is turned into a failure text, told apart
        // by whether the helper still runs.
        const QList<QByteArray> words = m_output.trimmed().split(' ');
        if (words.size() == 2 && words[0] == "ready")
            m_window = words[1].toUInt();
        else if (m_process.state() != QProcess::Running)
            m_failure = QStringLiteral("the helper ended (exit code %1) before its window was up: %2")
                            .arg(m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1)
                            .arg(QString::fromLocal8Bit(m_process.readAllStandardError()));
        else
            m_failure = QStringLiteral("the helper's window was not up in time; it said: ") + QString::fromUtf8(m_output);
    }
    // Closing the helper's standard input is its signal to leave, and kill follows if it is still
    // there after three seconds. The destructor waits for the exit, so in the normal case the
    // helper's window and selection are gone before the next step of a test.
    ~HelperWindow()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    quint32 window() const { return m_window; }
    // Good only while the helper runs: QProcess gives 0 after the process has ended.
    qint64 pid() const { return m_process.processId(); }
    // Why there is no window, for the failure message.
    std::string failure() const { return m_failure.toStdString(); }

private:
    QProcess m_process;
    QByteArray m_output;
    QString m_failure;
    // Zero is no valid X window id, so it stands for "not up".
    quint32 m_window = 0;
};

// The helpers keep the root's EWMH lists themselves and never take their windows off
// them: each test starts from none.
void clearRootLists()
{
    // The display may be resetting as the previous test's last client left: a few tries.
    xcb_connection_t* c = nullptr;
    // 50 tries with 40 ms between them allow the server about two seconds.
    for (int attempt = 0; attempt < 50; ++attempt) {
        c = xcb_connect(nullptr, nullptr);
        // xcb_connect returns a connection object even when it fails, so the error has to be asked
        // for, and the failed object still needs its disconnect. Setting c back to null lets the
        // check after the loop tell that every try failed.
        if (!xcb_connection_has_error(c))
            break;
        xcb_disconnect(c);
        c = nullptr;
        QThread::msleep(40);
    }
    if (!c) {
        ADD_FAILURE() << "no connection to the test display";
        return;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (const char* name : {"_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW"}) {
        // Deleting a property takes its atom, so each name costs one round trip. Without a reply
        // the deletion is skipped, and free accepts the null pointer.
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        if (atom)
            xcb_delete_property(c, root, atom->atom);
        free(atom);
    }
    // The deletions are only buffered until something flushes them. Waiting for any reply sends
    // them, and as the server handles one client's requests in order, the reply means they are
    // done before the disconnect and before a helper writes its own lists.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

class X11WindowContext : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so without a display no
        // helper is started.
        ASSERT_FALSE(TestEnvironment::requireX11Display().isEmpty());
        clearRootLists();
    }
    // Members are built in this order and before SetUp runs: the private XDG home is in place when
    // the reader is made. Desktop entries a test writes go under this home.
    ScopedXdgHome home;
    X11WindowContextReader reader;
};

// The three channels differ, so an image with swapped channels does not pass for this colour.
const QRgb teal = qRgb(0x20, 0x90, 0x80);

} // namespace

TEST_F(X11WindowContext, ReadsTheActiveWindowOfAnotherClient)
{
    QDir().mkpath(home.dataHome() + QStringLiteral("/applications"));
    QFile entry(home.dataHome() + QStringLiteral("/applications/Slack.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The second group has a Name too. The expected "Slack Test" shows that the name is taken from
    // the main group and not overwritten by the action's.
    entry.write("[Desktop Entry]\nType=Application\nName=Slack Test\n[Desktop Action x]\nName=Other\n");
    entry.close();

    HelperWindow background(QRect(0, 0, 300, 200), qRgb(0, 0, 0), QStringLiteral("Background"), QStringLiteral("bg"),
                            QStringLiteral("Background"));
    HelperWindow front(QRect(40, 30, 220, 140), teal, QStringLiteral("Report — Draft\nTwo"), QStringLiteral("slack"),
                       QStringLiteral("Slack"), {QStringLiteral("--activate")});
    ASSERT_NE(background.window(), 0u) << background.failure();
    ASSERT_NE(front.window(), 0u) << front.failure();

    const std::optional<FrontmostApplication> app = reader.frontmostApplication();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->focusedWindow, front.window());
    EXPECT_EQ(app->processIdentifier, front.pid());
    // The class "Slack" is translated to a fixed identifier here, while classes such as "Solid" or
    // "NoSuchProgram" in the tests below come back unchanged.
    EXPECT_EQ(app->bundleIdentifier, "com.tinyspeck.slackmacgap");
    EXPECT_EQ(app->localizedName, "Slack Test");
    EXPECT_EQ(reader.focusedWindowTitle(*app), QStringLiteral("Report — Draft\nTwo"));
    EXPECT_EQ(reader.focusedWindowFrame(*app), QRectF(40, 30, 220, 140));

    // Exactly the two windows of the stacking list, front to back, and nothing read
    // past its end.
    const std::optional<QList<WindowListEntry>> list = reader.windowList();
    ASSERT_TRUE(list);
    QList<quint32> order;
    // An entry without a window number becomes 0, which matches neither helper and so fails the
    // comparison instead of being passed over.
    for (const WindowListEntry& w : *list)
        order.append(w.windowNumber.value_or(0));
    // This has to be fatal: first() and last() below need a list that is not empty.
    ASSERT_EQ(order, (QList<quint32>{front.window(), background.window()}));
    const WindowListEntry& first = list->first();
    EXPECT_EQ(first.ownerProcessIdentifier, front.pid());
    EXPECT_EQ(first.onScreen, true);
    EXPECT_EQ(first.bounds, QRectF(40, 30, 220, 140));
    EXPECT_EQ(first.name, QStringLiteral("Report — Draft\nTwo"));
    EXPECT_EQ(list->last().ownerProcessIdentifier, background.pid());
    EXPECT_EQ(list->last().name, QStringLiteral("Background"));
}

TEST_F(X11WindowContext, SelectionSnapshotEndsByOneDeadlineWhileTheServerIsHeld)
{
    const QString selected = QStringLiteral("picked");
    HelperWindow front(QRect(0, 0, 80, 60), teal, QStringLiteral("Mail — Inbox"), QStringLiteral("a"),
                       QStringLiteral("A"), {QStringLiteral("--activate"), QStringLiteral("--primary"), selected});
    ASSERT_NE(front.window(), 0u) << front.failure();
    const AppContextService service({}, {}, {}, {}, 0);
    {
        // Answered: everything in one go.
        const AppSelectionSnapshot snapshot = service.collectSelectionSnapshot(&reader);
        // With the server free the selection does arrive, so its absence in the second snapshot
        // comes from the grab and not from a helper that never offered it.
        EXPECT_EQ(snapshot.bundleIdentifier, "A");
        EXPECT_EQ(snapshot.windowTitle, QStringLiteral("Mail — Inbox"));
        EXPECT_EQ(snapshot.selectedText, selected);
    }
    // Another client holds the server: nothing is answered until it lets go.
    HelperWindow grabber(QRect(200, 0, 20, 20), teal, QStringLiteral("G"), QStringLiteral("g"), QStringLiteral("G"),
                         {QStringLiteral("--grab-server"), QStringLiteral("4000")});
    ASSERT_NE(grabber.window(), 0u) << grabber.failure();
    // The main thread's own time in the call: what a loaded machine's run queue adds is
    // not the reader's wait.
    OwnTimeClock timer;
    const AppSelectionSnapshot snapshot = service.collectSelectionSnapshot(&reader);
    const qint64 elapsed = timer.elapsedMs();
    EXPECT_FALSE(snapshot.selectedText);
    // The bound is one snapshot limit plus 250 ms of slack. A reader that gave each request a
    // fresh limit of that length would add them up and go past it.
    EXPECT_LT(elapsed, X11WindowContextReader::Limits().snapshotMs + 250)
        << timer.queuedMs() << " ms more waiting for a CPU";
}

TEST_F(X11WindowContext, NameFromTheProcessWithoutADesktopEntry)
{
    HelperWindow front(QRect(10, 10, 50, 50), teal, QStringLiteral("T"), QStringLiteral("nowhere"),
                       QStringLiteral("NoSuchProgram"), {QStringLiteral("--activate")});
    const std::optional<FrontmostApplication> app = reader.frontmostApplication();
    ASSERT_TRUE(app);
    // No entry matches this class, so the class itself serves as identifier and the name falls
    // back to the process. The helper's file name has 16 characters, which makes the expected name
    // "zk_window_helpe".
    EXPECT_EQ(app->bundleIdentifier, "NoSuchProgram");
    // /proc/<pid>/comm holds the first 15 bytes of the program's file name.
    EXPECT_EQ(app->localizedName, QStringLiteral("zk_window_helper").left(15));
}

TEST_F(X11WindowContext, SelectionOnlyFromTheFrontmostClientAndWithinItsLimit)
{
    // Outer spaces, a line break and letters beyond ASCII: the reader has to hand the text back
    // exactly, without trimming.
    const QString selected = QStringLiteral("  two\nwords — ü  ");
    {
        HelperWindow front(QRect(0, 0, 80, 60), teal, QStringLiteral("T"), QStringLiteral("a"), QStringLiteral("A"),
                           {QStringLiteral("--activate"), QStringLiteral("--primary"), selected});
        const std::optional<FrontmostApplication> app = reader.frontmostApplication();
        ASSERT_TRUE(app);
        EXPECT_EQ(reader.selectedText(*app), selected);
    }
    {
        // Another program owns PRIMARY: not the frontmost application's selection.
        HelperWindow front(QRect(0, 0, 80, 60), teal, QStringLiteral("T"), QStringLiteral("a"), QStringLiteral("A"),
                           {QStringLiteral("--activate")});
        // Started second and without --activate, this helper takes PRIMARY while the first window
        // stays the active one.
        HelperWindow other(QRect(100, 0, 80, 60), teal, QStringLiteral("O"), QStringLiteral("o"), QStringLiteral("O"),
                           {QStringLiteral("--primary"), QStringLiteral("elsewhere")});
        const std::optional<FrontmostApplication> app = reader.frontmostApplication();
        ASSERT_TRUE(app);
        // Makes sure the missing selection below is due to the foreign owner and not to the other
        // window having become active.
        ASSERT_EQ(app->focusedWindow, front.window());
        EXPECT_EQ(reader.selectedText(*app), std::nullopt);
    }
    {
        // An owner that never answers costs the selection limit, no more.
        HelperWindow front(
            QRect(0, 0, 80, 60), teal, QStringLiteral("T"), QStringLiteral("a"), QStringLiteral("A"),
            {QStringLiteral("--activate"), QStringLiteral("--primary"), selected, QStringLiteral("--silent-primary")});
        const std::optional<FrontmostApplication> app = reader.frontmostApplication();
        ASSERT_TRUE(app);
        OwnTimeClock timer;
        EXPECT_EQ(reader.selectedText(*app), std::nullopt);
        EXPECT_LT(timer.elapsedMs(), X11WindowContextReader::Limits().selectionMs + 500);
    }
}

TEST_F(X11WindowContext, CapturedWindowDecodesBackToItsColour)
{
    HelperWindow front(QRect(60, 50, 240, 160), teal, QStringLiteral("Solid — Window"), QStringLiteral("solid"),
                       QStringLiteral("Solid"),
                       {QStringLiteral("--activate"), QStringLiteral("--primary"), QStringLiteral(" picked\ntext ")});
    ASSERT_NE(front.window(), 0u) << front.failure();
    const QImage image = reader.windowImage(front.window());
    ASSERT_EQ(image.size(), QSize(240, 160));
    // The mask drops the alpha byte, leaving 0x209080 to compare. The raw capture must match
    // exactly, unlike the JPEG further down.
    EXPECT_EQ(image.pixel(120, 80) & 0xffffff, teal & 0xffffff);

    // The whole collection over the real desktop, without a key.
    const AppContextService service({}, {}, {}, {}, 0);
    const AppContext context = service.collectContext(&reader);
    EXPECT_EQ(context.appName, QStringLiteral("zk_window_helper").left(15));
    EXPECT_EQ(context.bundleIdentifier, "Solid");
    EXPECT_EQ(context.windowTitle, "Solid — Window");
    // The service tidies what the reader returns: " picked\ntext " loses its outer spaces and its
    // line break becomes a space.
    EXPECT_EQ(context.selectedText, "picked text");
    ASSERT_TRUE(context.screenshotDataURL) << context.screenshotError.value_or("").toStdString();
    // The prefix "data:image/jpeg;base64," is 23 characters long, and the encoded image follows
    // it. A prefix of another length would make the decoding start at the wrong place.
    const QImage decoded =
        QImage::fromData(QByteArray::fromBase64(context.screenshotDataURL->mid(23).toLatin1()), "JPEG");
    ASSERT_EQ(decoded.size(), QSize(240, 160));
    const QColor centre = decoded.pixelColor(120, 80);
    // JPEG is lossy, so each channel may be off by 10. That is still less than the 16 between
    // teal's green (144) and blue (128), so swapping those two would fail.
    EXPECT_NEAR(centre.red(), qRed(teal), 10);
    EXPECT_NEAR(centre.green(), qGreen(teal), 10);
    EXPECT_NEAR(centre.blue(), qBlue(teal), 10);
}

// Uses no fixture, as the class is mapped by a static function and no reader is needed.
TEST(X11ProgramIdentifiers, MailProgramsGetTheEmailSurface)
{
    // The WM_CLASS classes these programs set (older and newer releases), with a name
    // that holds no mail keyword, so the identifier alone decides.
    for (const char* windowClass : {"Thunderbird", "thunderbird-esr", "Evolution", "org.gnome.Evolution", "Geary",
                                    "org.gnome.Geary", "kmail", "org.kde.kmail2"}) {
        // Two steps are checked as one, class to identifier and identifier to surface. The failure
        // message prints the identifier in between, which shows where the chain broke.
        const QString identifier =
            X11WindowContextReader::bundleIdentifierForWindowClass(QString::fromLatin1(windowClass));
        EXPECT_EQ(DictationSurfaces::detect(identifier, QStringLiteral("Client")), DictationSurface::email)
            << windowClass << " -> " << identifier.toStdString();
    }
    // Chat programs keep theirs.
    EXPECT_EQ(DictationSurfaces::detect(X11WindowContextReader::bundleIdentifierForWindowClass(QStringLiteral("Slack")),
                                        QStringLiteral("Client")),
              DictationSurface::work);
}
