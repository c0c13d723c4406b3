/*
 * Runs the tray app over a real AppDelegate and test-owned defaults, and checks what the user
 * would see: whether the tray icon is shown, how it looks in each state, and what the panel
 * displays and posts. State changes reach the icon only after a turn of the event loop, so those
 * tests process events before reading it. The icon is judged by its pixels when its look matters
 * and by its cache key when the question is whether it was replaced.
 */
#include "app/ZerbKorvelApp.h"
#include "app/AppDelegate.h"
#include "cloud/CloudAPI.h"
#include "cloud/CloudSession.h"
#include "menubar/MenuBarView.h"
#include "menubar/StatusPillWidget.h"
#include "platform/NotificationCenter.h"
#include "settings/TokenStore.h"
#include "support/AppStateFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <cmath>

class ZerbKorvelAppTestAccess {
public:
    // What the tray shows, as the desktop would get it.
    static QImage trayImage(const ZerbKorvelApp& app)
    {
        return app.m_tray->icon().pixmap(QSize(22, 22)).toImage().convertToFormat(QImage::Format_ARGB32);
    }
    // Which icon the tray was handed last.
    static qint64 iconKey(const ZerbKorvelApp& app) { return app.m_tray->icon().cacheKey(); }
};

namespace {

using Access = ZerbKorvelAppTestAccess;

// The icon as it looks on a panel of `panel`: the pixels that stand out from it clearly
// (a luminance difference of at least a third of the range).
int distinctPixelsOn(const QImage& icon, const QColor& panel)
{
    QImage shown(icon.size(), QImage::Format_ARGB32);
    // With the icon's own ratio on the canvas, drawing at (0, 0) puts one icon pixel on one canvas
    // pixel instead of scaling it.
    shown.setDevicePixelRatio(icon.devicePixelRatio());
    shown.fill(panel);
    QPainter p(&shown);
    p.drawImage(QPointF(0, 0), icon);
    p.end();
    // The weights add up to 1, so luminance runs from 0 to 255 and 85 is a third of it. On the
    // light panel (242) a pixel counts at 157 or darker; on the dark one (about 33) at about 118
    // or brighter.
    const auto luminance = [](QRgb c) { return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c); };
    const double background = luminance(panel.rgb());
    int distinct = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            distinct += std::abs(luminance(shown.pixel(x, y)) - background) >= 85 ? 1 : 0;
    return distinct;
}

const QColor lightPanel(0xf2, 0xf2, 0xf2);
const QColor darkPanel(0x20, 0x21, 0x24);

// Builds everything up to the delegate but not the app: each test constructs that itself, so it
// can first store a default or set a palette that must already hold at launch.
class ZerbKorvelAppTest : public ::testing::Test {
protected:
    ZerbKorvelAppTest()
    {
        CloudAPI::Config config;
        config.baseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        api = std::make_unique<CloudAPI>(TokenStore(fixture.secrets), config);
        session = std::make_unique<CloudSession>(*api);
        delegate = std::make_unique<AppDelegate>(fixture.makeState(), *session, fixture.permissions,
                                                 *fixture.defaults.defaults);
    }

    // The order matters: the session is built on the API object, and the delegate on the session
    // and the fixture's defaults. Members are destroyed in reverse, so each user goes before what
    // it refers to.
    AppStateFixture fixture;
    std::unique_ptr<CloudAPI> api;
    std::unique_ptr<CloudSession> session;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(ZerbKorvelAppTest, TrayIconFollowsTheStoredSwitchLive)
{
    ZerbKorvelApp app(*delegate, *fixture.defaults.defaults, fixture.clipboard);
    EXPECT_TRUE(app.showMenuBarIcon()) << "shown when nothing is stored";
    EXPECT_TRUE(app.isTrayIconVisible());

    // No events are processed between the write and the check, so the app has to react to the
    // stored value within setBool itself.
    fixture.defaults.defaults->setBool("show_menu_bar_icon", false);
    EXPECT_FALSE(app.isTrayIconVisible());
    fixture.defaults.defaults->setBool("show_menu_bar_icon", true);
    EXPECT_TRUE(app.isTrayIconVisible()) << "comes back without a restart";
}

TEST_F(ZerbKorvelAppTest, AStoredFalseAtLaunchInsertsNoIconButTheAppStillWorks)
{
    fixture.defaults.defaults->setBool("show_menu_bar_icon", false);
    ZerbKorvelApp app(*delegate, *fixture.defaults.defaults, fixture.clipboard);
    EXPECT_FALSE(app.isTrayIconVisible());
    delegate->showMainWindow();
    EXPECT_NE(delegate->mainWindow(), nullptr);
}

TEST_F(ZerbKorvelAppTest, TrayIconFollowsRecordingState)
{
    ZerbKorvelApp app(*delegate, *fixture.defaults.defaults, fixture.clipboard);
    // The state is announced before it is stored; the icon follows on the next turn.
    const auto shown = [&] {
        QCoreApplication::processEvents();
        return Access::trayImage(app);
    };
    const QImage idle = shown();
    ASSERT_GT(distinctPixelsOn(idle, lightPanel), 0) << "the idle icon is not blank";
    delegate->appState().setIsRecording(true);
    const QImage recording = shown();
    delegate->appState().setIsRecording(false);
    delegate->appState().setIsTranscribing(true);
    const QImage transcribing = shown();
    EXPECT_NE(idle, recording);
    EXPECT_NE(recording, transcribing);
    EXPECT_NE(idle, transcribing);
    delegate->appState().setIsTranscribing(false);
    // Compares pixels, not icon identity: coming back to idle has to give the same picture,
    // whether or not it was drawn anew.
    EXPECT_EQ(shown(), idle);
}

// Every handover costs the tray host a round trip and a repaint, in the middle of a dictation.
TEST_F(ZerbKorvelAppTest, TrayIconIsHandedOverOnlyWhenItsLookChanges)
{
    ZerbKorvelApp app(*delegate, *fixture.defaults.defaults, fixture.clipboard);
    QCoreApplication::processEvents();
    // A cache key stands for one particular icon, not for its look. An icon drawn again with
    // identical pixels would get a new key, so an unchanged key is stricter than comparing images.
    const qint64 idle = Access::iconKey(app);
    AppState& state = delegate->appState();
    // None of these three calls changes what the icon should show, though each may announce a
    // change.
    state.setStatusText(QStringLiteral("Распознаю…"));
    state.runInspection().setDebugStatusMessage(QStringLiteral("Transcribing audio"));
    state.setIsRecording(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(Access::iconKey(app), idle);
    state.setIsRecording(true);
    state.setStatusText(QStringLiteral("Recording..."));
    QCoreApplication::processEvents();
    const qint64 recording = Access::iconKey(app);
    EXPECT_NE(recording, idle);
    // A new text during a recording must not replace the icon either, so the key taken after the
    // recording began has to stay.
    state.setStatusText(QStringLiteral("Recording... still"));
    QCoreApplication::processEvents();
    EXPECT_EQ(Access::iconKey(app), recording);
}

TEST_F(ZerbKorvelAppTest, TrayIconReadsOnLightAndDarkPanelsWhateverThePalette)
{
    // Every image the tray can show, for both build kinds.
    for (const bool dev : {false, true}) {
        for (const auto& [recording, transcribing] : {std::pair{false, false}, {true, false}, {false, true}}) {
            SCOPED_TRACE(testing::Message()
                         << "dev " << dev << " recording " << recording << " transcribing " << transcribing);
            const QImage image = ZerbKorvelApp::trayImage(dev, recording, transcribing);
            EXPECT_GE(distinctPixelsOn(image, lightPanel), 20);
            EXPECT_GE(distinctPixelsOn(image, darkPanel), 20);
        }
    }
    // The first icon is drawn at construction, before the delegate sets the light
    // palette: a dark desktop palette (light text) must not decide it either.
    const QPalette saved = QApplication::palette();
    for (const QColor& text : {QColor(Qt::white), QColor(Qt::black)}) {
        SCOPED_TRACE(text.name().toStdString());
        QPalette palette = saved;
        palette.setColor(QPalette::WindowText, text);
        // Keeps the palette consistent: white text goes with the dark window colour, black text
        // with the light one.
        palette.setColor(QPalette::Window, text == Qt::white ? darkPanel : lightPanel);
        QApplication::setPalette(palette);
        // Constructed after the palette is set, and read before any events are processed, so the
        // image is the one from construction and not a later redraw.
        ZerbKorvelApp app(*delegate, *fixture.defaults.defaults, fixture.clipboard);
        const QImage first = Access::trayImage(app);
        EXPECT_GE(distinctPixelsOn(first, lightPanel), 20);
        EXPECT_GE(distinctPixelsOn(first, darkPanel), 20);
    }
    // The palette belongs to the whole application, so later tests would inherit it. The checks in
    // the loop are EXPECT, which do not return early, so a failed one still gets here.
    QApplication::setPalette(saved);
}

TEST_F(ZerbKorvelAppTest, PanelCommandsPostTheApplicationNotifications)
{
    ZerbKorvelApp app(*delegate, *fixture.defaults.defaults, fixture.clipboard);
    app.openPanel();
    // openPanel hands nothing back here, so the panel is found as the active popup. The cast gives
    // null when there is none or it is another widget.
    auto* panel = qobject_cast<MenuBarView*>(QApplication::activePopupWidget());
    ASSERT_NE(panel, nullptr);
    auto* status = panel->findChild<MenuBarPanelWidgets::StatusPillWidget*>("statusPill");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("Готово"));

    // Attached only after the panel is open, so the count covers the click alone. Argument 0 of
    // the signal is the notification's name, argument 1 its map of details, empty for this
    // command.
    QSignalSpy posted(&NotificationCenter::defaultCenter(), &NotificationCenter::posted);
    panel->findChild<QAbstractButton*>("openSettings")->click();
    ASSERT_EQ(posted.count(), 1);
    EXPECT_EQ(posted.at(0).at(0).toString(), "showSettings");
    EXPECT_TRUE(posted.at(0).at(1).toMap().isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a command closes the panel";
}

TEST_F(ZerbKorvelAppTest, PanelShowsTheVersionOfThisBuild)
{
    ZerbKorvelApp app(*delegate, *fixture.defaults.defaults, fixture.clipboard);
    app.openPanel();
    auto* panel = qobject_cast<MenuBarView*>(QApplication::activePopupWidget());
    ASSERT_NE(panel, nullptr);
    QStringList texts;
    // Gathers the text of every label, so the check does not depend on which one carries the
    // version, and a failure can print them all.
    for (const QLabel* label : panel->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("v") + QString::fromLatin1(ZK_PROJECT_VERSION)))
        << texts.join(" | ").toStdString();
    // No command is clicked in this test to close the panel, so it is closed by hand.
    panel->close();
}

} // namespace
