// Which screen the overlay goes to on a desktop of two screens (the offscreen platform
// configured with two; the second scaled to twice the pixel density), and when it is translucent.
#include "OverlayTestAccess.h"

#include "overlay/OverlayPanel.h"
#include "overlay/RecordingOverlayManager.h"
#include "support/FakeOverlayDesktop.h"
#include "support/FakeUserDefaultsStorage.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The test main reads the platform before it makes the application.
const bool twoScreens = [] {
    const QString path = QDir::tempPath() + QStringLiteral("/zk-overlay-screens-%1.json").arg(getpid());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(R"({"screens": [
            {"name": "left", "x": 0, "y": 0, "width": 1440, "height": 900, "logicalDpi": 96},
            {"name": "right", "x": 1440, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96}
        ]})");
        file.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
        // Scaled by Qt, as on X11: the right screen's logical size is half its device size,
        // while its position stays where the window system has it.
        qputenv("QT_SCREEN_SCALE_FACTORS", "1;2");
    }
    return true;
}();

} // namespace

TEST(OverlayScreens, TheActiveWindowsScreenElseThePointersAndTranslucentOnlyWithACompositor)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "the offscreen platform did not take the two screens";
    QScreen* left = screens.at(0);
    QScreen* right = screens.at(1);
    ASSERT_EQ(right->devicePixelRatio(), 2.0);
    ASSERT_EQ(right->geometry(), QRect(1440, 0, 960, 540));

    FakeDefaults defaults;
    defaults.defaults->setBool(QStringLiteral("use_compact_overlay"), true);
    FakeOverlayDesktop desktop;
    RecordingOverlayManager manager(*defaults.defaults, &desktop);

    // Where the pointer is when no window tells.
    QCursor::setPos(left, left->geometry().center());
    ASSERT_EQ(QGuiApplication::screenAt(QCursor::pos()), left);

    const struct {
        const char* name;
        std::optional<QRect> frame; // device pixels, as the window system reports them
        bool compositing;
        QScreen* screen;
    } cases[] = {
        // The right screen spans device pixels 1440 to 3360 across: 2600 lies on it,
        // though it is past its logical right edge (2400).
        {"the active window on the dense right screen", QRect(2600, 300, 800, 600), true, right},
        {"the active window on the left screen, the pointer there too", QRect(100, 100, 600, 400), false, left},
        {"no active window: the pointer's screen", std::nullopt, true, left},
        {"an active window off every screen: the pointer's", QRect(9000, 0, 100, 100), false, left},
        {"mostly on the right", QRect(1200, 0, 1000, 500), false, right},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.activeFrame = c.frame;
        desktop.compositing = c.compositing;
        manager.showTranscribing();
        QCoreApplication::sendPostedEvents(&manager, QEvent::MetaCall);
        OverlayPanel* panel = RecordingOverlayManagerTestAccess::panel(manager);
        ASSERT_NE(panel, nullptr);
        const QRect screen = c.screen->geometry();
        EXPECT_EQ(panel->geometry(), QRect(qRound(QRectF(screen).center().x() - 110), screen.top() + 8, 220, 38));
        EXPECT_EQ(panel->isTranslucent(), c.compositing) << "asked of the desktop for each new panel";
        manager.dismiss();
        QCoreApplication::sendPostedEvents(&manager, QEvent::MetaCall);
        RecordingOverlayManagerTestAccess::finishFade(manager);
        ASSERT_EQ(RecordingOverlayManagerTestAccess::panel(manager), nullptr);
    }
}
