// Under the test X server: what the desktop tells the overlay (a compositor, the active
// window) is read from the server as another client left it, and the panel is a
// translucent 32-bit window only while a compositor runs.
#include "OverlayTestAccess.h"

#include "overlay/GlassOverlayView.h"
#include "overlay/OverlayPanel.h"
#include "overlay/RecordingOverlayManager.h"
#include "platform/x11/X11OverlayDesktop.h"
#include "support/FakeUserDefaultsStorage.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

// Last: Xlib's macros clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace {

// Runs during static initialization, since Qt picks its platform plugin when the application
// object is made. Without a DISPLAY the platform setting is left as it was.
const bool usesXcb = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// A compositing manager as far as any client can tell: a window of another connection
// owns the screen's _NET_WM_CM_S<n> selection. It lets go when destroyed.
class StandInCompositor {
public:
    // A connection of its own makes the owner a different client from the code under test.
    StandInCompositor() : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            return;
        // The selection is per screen: screen 0 gives _NET_WM_CM_S0.
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(m_display));
        // Never mapped; owning a selection takes only a window that exists.
        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_display, XInternAtom(m_display, name.constData(), False), m_window, CurrentTime);
        // Xlib buffers requests. Without the round trip, a question asked over another connection
        // could reach the server before the ownership does.
        XSync(m_display, False);
    }
    ~StandInCompositor()
    {
        if (!m_display)
            return;
        // The server clears a selection's owner when the owning window is destroyed, and
        // XCloseDisplay() syncs, so the selection is free once the destructor returns.
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    bool ok() const { return m_display && m_window; }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
};

// Sets the root's _NET_ACTIVE_WINDOW as a window manager would; nullopt removes it.
void setActiveWindow(Display* display, std::optional<Window> window)
{
    // Zero and nullopt differ: zero leaves the property in place naming no window, while nullopt
    // takes the property away. The table below has a case for each.
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    if (window) {
        // Xlib takes format 32 data as an array of longs, even where a long has 64 bits.
        const unsigned long value = *window;
        XChangeProperty(display, DefaultRootWindow(display), active, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    } else {
        XDeleteProperty(display, DefaultRootWindow(display), active);
    }
    XSync(display, False);
}

} // namespace

TEST(OverlayX11Desktop, TellsTheCompositorAndTheActiveWindowAsTheServerHasThem)
{
    ASSERT_FALSE(TestEnvironment::requireX11Display().isEmpty());
    X11OverlayDesktop desktop;
    ASSERT_FALSE(desktop.isCompositing()) << "the test server runs no compositor of its own";
    {
        // The inner scope ends the compositor's life, and the same desktop object must then notice
        // that it has gone.
        StandInCompositor compositor;
        ASSERT_TRUE(compositor.ok());
        EXPECT_TRUE(desktop.isCompositing());
    }
    EXPECT_FALSE(desktop.isCompositing()) << "the selection has no owner once the compositor is gone";

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving or reframing the window, so its frame stays the 300 by
    // 200 at (120, 80) that the cases expect.
    attributes.override_redirect = True;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), 120, 80, 300, 200, 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapWindow(display, window);
    // Created and destroyed at once to get an id that was valid but no longer names a window.
    const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);

    // A window manager's check window, named by the root and naming itself while it lives.
    const Atom checkName = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto setCheck = [&](Window check) {
        for (const Window on : {DefaultRootWindow(display), check})
            XChangeProperty(display, on, checkName, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&check), 1);
        XSync(display, False);
    };
    // A second live window with a different frame, 50 by 50 at (500, 400). If its frame were
    // reported instead of the focused window's, the comparison would show it.
    const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 500, 400, 50, 50, 0, 0, 0);
    XMapWindow(display, other);
    XSync(display, False);

    enum class Manager { live, dead };
    const QRect windowFrame(120, 80, 300, 200);
    // The focus decides the expected frame. With the focus on window, the answer is its frame
    // whatever the root's property says: in the second case the property names other, yet (120,
    // 80, 300, 200) is expected. In the last case the property names window, but nothing has the
    // focus and no frame is expected.
    const struct {
        const char* name;
        Manager manager;
        std::optional<Window> active;
        Window focus;
        std::optional<QRect> frame;
    } cases[] = {
        {"an active window with the focus", Manager::live, window, window, windowFrame},
        {"an active window the focus has left", Manager::live, other, window, windowFrame},
        {"a dead manager's active window", Manager::dead, other, window, windowFrame},
        {"an active window that is gone", Manager::live, gone, window, windowFrame},
        {"none active", Manager::live, Window(0), window, windowFrame},
        {"no such property", Manager::live, std::nullopt, window, windowFrame},
        {"no focus", Manager::live, window, None, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh check window for each case, as each one is destroyed before the next begins.
        const Window check = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        setCheck(check);
        // The root goes on naming the destroyed window, as it would after a window manager died
        // without cleaning up.
        if (c.manager == Manager::dead)
            XDestroyWindow(display, check);
        setActiveWindow(display, c.active);
        // The focus can only go to a viewable window, which is why window was mapped before the
        // loop; anything else is a BadMatch error.
        XSetInputFocus(display, c.focus, RevertToNone, CurrentTime);
        XSync(display, False);
        EXPECT_EQ(desktop.activeWindowFrame(), c.frame);
        // The dead manager's window is already destroyed. Destroying it twice is a BadWindow
        // error, which ends the process under Xlib's default handler.
        if (c.manager == Manager::live)
            XDestroyWindow(display, check);
        XDeleteProperty(display, DefaultRootWindow(display), checkName);
        XSync(display, False);
    }
    // Leaves the server without an active window and with the focus following the pointer, so
    // later tests on it don't inherit this state.
    setActiveWindow(display, std::nullopt);
    XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
    XDestroyWindow(display, other);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}

TEST(OverlayX11Desktop, TheUpdateBadgeIsWholeWithAndWithoutACompositor)
{
    ASSERT_FALSE(TestEnvironment::requireX11Display().isEmpty());
    // Only on xcb is winId() the id of an X window that the server can be asked about.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);

    FakeDefaults defaults;
    defaults.defaults->setBool(QStringLiteral("use_compact_overlay"), true);
    X11OverlayDesktop desktop;
    RecordingOverlayManager manager(*defaults.defaults, &desktop);
    for (const bool compositing : {true, false}) {
        SCOPED_TRACE(compositing ? "with a compositor" : "without one");
        // Lives until the end of the pass, past the dismissal, so the second pass starts with the
        // selection free.
        std::optional<StandInCompositor> compositor;
        if (compositing)
            compositor.emplace();

        manager.showUpdateAvailable(QStringLiteral("2.0"));
        // The manager acts on a show through a queued call. Delivering it here creates the panel,
        // and only then is there a slide to finish.
        QCoreApplication::sendPostedEvents(&manager, QEvent::MetaCall);
        RecordingOverlayManagerTestAccess::finishSlide(manager);
        OverlayPanel* panel = RecordingOverlayManagerTestAccess::panel(manager);
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, 3000));
        EXPECT_EQ(panel->isTranslucent(), compositing);

        // What the server made of the window: a 32-bit (ARGB) one only for a compositor.
        XWindowAttributes attributes{};
        // Asked over the test's own connection. The wait for exposure above means the server
        // already has the window.
        ASSERT_TRUE(XGetWindowAttributes(display, Window(panel->winId()), &attributes));
        EXPECT_EQ(attributes.depth, compositing ? 32 : 24);

        // The compact card is 34 high under the 38 px panel; the badge, 36 across, reaches
        // a pixel past it above and below. Its bottom row must be drawn and not masked.
        const GlassOverlayView* view = panel->content();
        ASSERT_NE(view, nullptr);
        const QRectF badge = view->updateBadgeRect();
        const QRectF card = view->cardRect();
        ASSERT_GT(badge.bottom(), card.bottom());
        // A QRectF's bottom is its top plus its height, so this row is the first one under the
        // card: a card ending at y = 36 gives row 36, which covers 36 to 37.
        const QPoint belowCard(qRound(badge.center().x()), int(card.bottom()));
        if (compositing) {
            EXPECT_TRUE(panel->mask().isEmpty()) << "a translucent panel needs no mask";
            const QImage drawn = panel->grab().toImage();
            // Alpha runs from 0 to 255, so above 200 means nearly opaque and not just a faint
            // edge.
            EXPECT_GT(qAlpha(drawn.pixel(belowCard)), 200) << "the badge is drawn below the card";
            EXPECT_EQ(qAlpha(drawn.pixel(1, 1)), 0) << "the corner outside the card stays clear";
        } else {
            // Must stop the test here: an empty region contains no point, so the corner check
            // below would pass without any mask.
            ASSERT_FALSE(panel->mask().isEmpty());
            EXPECT_TRUE(panel->mask().contains(belowCard)) << "the mask keeps the badge whole";
            EXPECT_FALSE(panel->mask().contains(QPoint(1, 1))) << "the card's corner is masked";
        }

        // As the screen shows it, to be looked at: what the mask cuts away is clear.
        QImage shown = panel->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // An empty mask means the widget is not masked at all. Without this test the loop would
        // clear every pixel of the translucent panel.
        if (!panel->mask().isEmpty())
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    if (!panel->mask().contains(QPoint(x, y)))
                        shown.setPixel(x, y, 0);
        // QImage::save() does not create directories.
        QDir().mkpath(QStringLiteral(ZK_RENDER_DIR));
        shown.save(QStringLiteral(ZK_RENDER_DIR) + (compositing ? QStringLiteral("/panel-update-translucent.png")
                                                                : QStringLiteral("/panel-update-masked.png")));

        // The panel has to be gone before the next pass. Translucency is settled when a panel is
        // made, and an X window keeps its depth for life, so a panel carried over would still show
        // the first pass's answer.
        manager.dismiss();
        QCoreApplication::sendPostedEvents(&manager, QEvent::MetaCall);
        RecordingOverlayManagerTestAccess::finishFade(manager);
        ASSERT_EQ(RecordingOverlayManagerTestAccess::panel(manager), nullptr);
    }
    XCloseDisplay(display);
}
