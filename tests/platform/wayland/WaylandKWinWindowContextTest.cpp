/*
 * Runs a WaylandWindowContextReader against a live KWin session and checks that it follows the
 * window in front. The fixture starts one window list and shares it with the reader, so a window
 * key the reader returns can be looked up in the list directly. The tests open real helper
 * windows, poll until the reader names the expected application, and then compare title, process
 * and frame. An X11 client is covered too, and a last test without the fixture checks which reader
 * the factory picks here.
 */
#include "platform/wayland/WaylandToplevels.h"
#include "platform/wayland/WaylandWindowContextReader.h"
#include "platform/wayland/WaylandWindowContextReaderFactory.h"
#include "platform/x11/X11WindowContextReader.h"

#include "platform/wayland/WindowHelper.h"
#include "support/EventLoopWait.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// KWin's window list, as KWin gives it to a program its desktop entries name (the session
// grants it to all, as for a test).
class KWinWindowContext : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Sway sets SWAYSOCK for the programs it starts, so a value here means the tests run under
        // the wrong compositor.
        ASSERT_TRUE(qgetenv("SWAYSOCK").isEmpty()) << "runs inside a KWin session";
        toplevels = WaylandToplevels::start({}, 5s);
        ASSERT_TRUE(toplevels) << "KWin lists its windows";
        ASSERT_EQ(toplevels->source(), WaylandToplevels::Source::plasmaWindowManagement);
        WaylandWindowContextReader::Options options;
        // The option follows what the compositor offers instead of a fixed value, so the reader is
        // set up as this session allows.
        options.screencopy = toplevels->offers("zwlr_screencopy_manager_v1");
        reader =
            std::make_unique<WaylandWindowContextReader>(toplevels, std::make_unique<X11WindowContextReader>(),
                                                         WaylandWindowContextReader::SelectedTextSource(), options);
    }

    std::optional<FrontmostApplication> waitForFront(const QString& appId)
    {
        // Kept outside the lambda so that the very read that matched is returned, not a later one
        // that might name another window.
        std::optional<FrontmostApplication> app;
        waitFor(
            [&] {
                app = reader->frontmostApplication();
                return app && app->bundleIdentifier == appId;
            },
            windowWaitMs);
        return app;
    }

    // Shared with the reader; a test also asks it directly whether the key of a closed window is
    // gone.
    std::shared_ptr<WaylandToplevels> toplevels;
    std::unique_ptr<WaylandWindowContextReader> reader;
};

TEST_F(KWinWindowContext, NamesTheWindowInFrontWithItsProcessAndFrameAndFollowsIt)
{
    auto alpha = waylandWindow(QStringLiteral("zk.test.alpha"), QStringLiteral("Alpha notes"), 0xd03020);
    ASSERT_EQ(alpha->failure(), "");
    const std::optional<FrontmostApplication> a = waitForFront(QStringLiteral("zk.test.alpha"));
    ASSERT_TRUE(a);
    EXPECT_TRUE(WaylandToplevels::isToplevelKey(a->focusedWindow));
    EXPECT_EQ(a->processIdentifier, alpha->pid());
    EXPECT_EQ(reader->focusedWindowTitle(*a), QStringLiteral("Alpha notes"));
    const std::optional<QRectF> frame = reader->focusedWindowFrame(*a);
    ASSERT_TRUE(frame);
    EXPECT_GE(frame->width(), 400);
    EXPECT_GE(frame->height(), 300);
    EXPECT_EQ(reader->focusedWindow()->instanceName, QStringLiteral("zk.test.alpha"));

    // The title is then asked for with the old snapshot `a`, so the new text can only come from a
    // fresh lookup of the same window.
    alpha->send("title Alpha, second draft");
    EXPECT_TRUE(
        waitFor([&] { return reader->focusedWindowTitle(*a) == QStringLiteral("Alpha, second draft"); }, windowWaitMs));

    // A new window takes the focus; closed, the focus goes back.
    auto beta = waylandWindow(QStringLiteral("zk.test.beta"), QStringLiteral("Beta sheet"), 0x30a040);
    ASSERT_EQ(beta->failure(), "");
    const std::optional<FrontmostApplication> b = waitForFront(QStringLiteral("zk.test.beta"));
    ASSERT_TRUE(b);
    EXPECT_NE(b->focusedWindow, a->focusedWindow);
    beta->close();
    EXPECT_TRUE(waitForFront(QStringLiteral("zk.test.alpha")));
    // Polled on its own, as the focus may have moved back before the closed window has left the
    // list.
    EXPECT_TRUE(waitFor([&] { return !toplevels->toplevel(b->focusedWindow); }, windowWaitMs));

    // KWin gives no copy of a window's pixels without asking: none is taken.
    EXPECT_FALSE(reader->screenCaptureAllowed());
    EXPECT_TRUE(reader->windowImage(a->focusedWindow).isNull());
}

TEST_F(KWinWindowContext, AnX11ClientInFrontIsReadThroughEwmh)
{
    auto wayland = waylandWindow(QStringLiteral("zk.test.alpha"), QStringLiteral("Alpha notes"), 0xd03020);
    ASSERT_EQ(wayland->failure(), "");
    ASSERT_TRUE(waitForFront(QStringLiteral("zk.test.alpha")));
    auto x11 = x11Window(QStringLiteral("ZkXClient"), QStringLiteral("X notes"), 0x2060c0);
    ASSERT_EQ(x11->failure(), "");
    const std::optional<FrontmostApplication> app = waitForFront(QStringLiteral("ZkXClient"));
    ASSERT_TRUE(app);
    // The second word of the helper's first line is its window id in decimal; value(1) gives an
    // empty text, and so 0, if there is no second word.
    EXPECT_EQ(app->focusedWindow, x11->firstLine().split(' ').value(1).toUInt()) << "the X11 window itself";
    EXPECT_EQ(app->processIdentifier, x11->pid());
    EXPECT_EQ(reader->focusedWindowTitle(*app), QStringLiteral("X notes"));
    // One call that returns the application and its title together; it has to agree with the
    // separate reads above.
    const WindowContextReader::SelectionReads reads = reader->readSelection();
    ASSERT_TRUE(reads.app);
    EXPECT_EQ(reads.app->focusedWindow, app->focusedWindow);
    EXPECT_EQ(reads.title, QStringLiteral("X notes"));

    // Back to the Wayland window: the X server's last active window is not in front.
    x11->close();
    const std::optional<FrontmostApplication> back = waitForFront(QStringLiteral("zk.test.alpha"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(WaylandToplevels::isToplevelKey(back->focusedWindow));
    // The combined read has to return to the Wayland window as well, not only
    // frontmostApplication().
    EXPECT_TRUE(WaylandToplevels::isToplevelKey(reader->readSelection().app->focusedWindow));
}

TEST(KWinWindowContextChoice, KWinsWindowListIsChosen)
{
    const WindowContextChoice choice = chooseWindowContextReader(QProcessEnvironment::systemEnvironment(), {}, 5s);
    EXPECT_EQ(choice.kind, WindowContextChoice::Kind::waylandToplevels);
    // dynamic_cast gives null for another class, so this checks that the reader built matches the
    // kind reported.
    EXPECT_TRUE(dynamic_cast<WaylandWindowContextReader*>(choice.reader.get()));
}

} // namespace
