// The home tab's animation frames, put straight into the main window on a real X display,
// against the settings sheet opened over them.
#include "MainWindowTestSupport.h"
#include "app/AppState.h"
#include "mainwindow/MainWindowView.h"
#include "platform/x11/X11FramePresenter.h"
#include "support/AppStateFixture.h"
#include "ui/FrameClock.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

using MainWindowTests::RecordingEnvironment;

namespace {

// Frames go to a real X server, which only Qt's xcb platform talks to. The test main
// reads this before it makes the application.
const bool usesXcb = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

// The real presenter, noting which widgets it drew for.
struct WatchingPresenter : FramePresenter {
    X11FramePresenter real;
    QStringList drawn;
    QStringList drawnOverSheet;
    bool present(QWidget& widget, const QImage& frame, const QPoint& at) override
    {
        const bool shown = real.present(widget, frame, at);
        bool sheetShown = false;
        for (const QWidget* sheet : widget.window()->findChildren<QWidget*>(QStringLiteral("settingsSheetHost")))
            sheetShown = sheetShown || sheet->isVisible();
        if (shown)
            drawn << widget.objectName();
        if (shown && sheetShown) {
            QStringList chain;
            for (const QWidget* w = &widget; w; w = w->parentWidget())
                chain << QStringLiteral("%1(%2)").arg(w->metaObject()->className(), w->objectName());
            drawnOverSheet << chain.join(QStringLiteral(" < "));
        }
        return shown;
    }
    void flush() override { real.flush(); }
    void forgetFrames() override { real.forgetFrames(); }
};

QImage windowPixels(QWidget& window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    const QSize size = window.size() * window.devicePixelRatio();
    const auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(window.windowHandle()->winId()), 0,
                                      0, uint16_t(size.width()), uint16_t(size.height()), ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(c, cookie, nullptr),
                                                                       &std::free);
    if (!reply || xcb_get_image_data_length(reply.get()) < size.width() * size.height() * 4)
        return {};
    return QImage(xcb_get_image_data(reply.get()), size.width(), size.height(), size.width() * 4,
                  QImage::Format_RGB32)
        .copy();
}

// Whether a window mapped above ours (another test's, on the shared display) covers the area.
bool coveredByAnotherWindow(QWidget& window, const QRect& area)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
    if (!tree)
        return true;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    const auto own = xcb_window_t(window.windowHandle()->winId());
    const QRect onScreen = area.translated(window.geometry().topLeft());
    bool above = false;
    for (int i = 0; i < count; ++i) {
        if (children[i] == own) {
            above = true;
            continue;
        }
        if (!above)
            continue;
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr), &std::free);
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr), &std::free);
        if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
            QRect(geometry->x, geometry->y, geometry->width, geometry->height).intersects(onScreen))
            return true;
    }
    return false;
}

} // namespace

// Neither a frame put straight on screen nor the repaint that replaces a refused one may
// draw the home tab's animation over the sheet, whatever size the window was given before.
TEST(MainWindowX11Frames, NoFrameIsDrawnOverTheSettingsSheetAtAnySize)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run inside with-test-servers.sh)";
    AppStateFixture fixture;
    std::unique_ptr<AppState> state = fixture.makeState();
    RecordingEnvironment env;
    env.clock = &fixture.scheduler;
    WatchingPresenter presenter;
    FrameClock::shared().setPresenter(&presenter);
    {
        MainWindowView view(*state, env);
        view.resize(1180, 760);
        // The pixels are read back from the screen: the window keeps to the bottom right,
        // below where the other tests' windows open.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        view.move(screen.right() + 1 - 1180, screen.bottom() + 1 - 760);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        for (const QSize size : {QSize(1180, 760), QSize(980, 640), QSize(1180, 740)}) {
            SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
            view.resize(size);
            // The home tab animates straight on screen before the sheet opens.
            presenter.drawn.clear();
            ASSERT_TRUE(QTest::qWaitFor([&] { return presenter.drawn.contains(QStringLiteral("emptyStateGlyph")); },
                                        10000));
            presenter.drawnOverSheet.clear();
            state->setShowSettingsSheet(true);
            QWidget* glyph = view.findChild<QWidget*>(QStringLiteral("emptyStateGlyph"));
            ASSERT_NE(glyph, nullptr);
            const QRect area(glyph->mapTo(&view, QPoint(0, 0)), glyph->size());
            // Some frames' time: the glyph's bars step every few dozen milliseconds. Another
            // test's window opened over ours hides what we read: ours goes on top again.
            for (int attempt = 0; attempt < 5; ++attempt) {
                view.raise();
                int frames = 0;
                QMetaObject::Connection counting =
                    QObject::connect(&FrameClock::shared(), &FrameClock::frame, [&frames] { ++frames; });
                (void)QTest::qWaitFor([&] { return frames >= 20; }, 10000);
                QObject::disconnect(counting);
                EXPECT_GE(frames, 20);
                if (!coveredByAnotherWindow(view, area))
                    break;
            }
            EXPECT_TRUE(presenter.drawnOverSheet.isEmpty()) << presenter.drawnOverSheet.join(", ").toStdString();
            // What the screen shows where the glyph lies must be what the widgets draw there:
            // the sheet, not a frame of the glyph.
            const QImage shown = windowPixels(view);
            ASSERT_FALSE(shown.isNull());
            QDir().mkpath(QStringLiteral(ZK_RENDER_DIR));
            shown.save(QStringLiteral(ZK_RENDER_DIR "/sheet-over-home-%1x%2.png").arg(size.width()).arg(size.height()));
            const QImage drawn = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
            int differing = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    differing += (shown.pixel(x, y) & 0xffffff) != (drawn.pixel(x, y) & 0xffffff);
            EXPECT_EQ(differing, 0) << "pixels of the glyph's area that show something else than the sheet";
            state->setShowSettingsSheet(false);
            QCoreApplication::processEvents();
        }
    }
    FrameClock::shared().setPresenter(nullptr);
}
