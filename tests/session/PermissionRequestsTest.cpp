/*
 * Checks how permission requests are answered, which settings pane each one opens and what the
 * permission alerts show. A test builds an AppState over the fakes of an AppStateFixture, sets the
 * fake permission status, acts through permissionRequests() and reads the result back from
 * openedPanes. Answers come in steps the test drives itself: scheduler.runAll() for the
 * microphone, answerMicrophoneRequest() for the prompt, processEvents() for screen capture. Table
 * tests take a new fixture for each row, because openedPanes and the request counts would
 * otherwise carry over. The alert test shows real message boxes and works them from a timer.
 */
#include "support/AppStateFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Pane = Permissions::SettingsPane;
using Mic = Permissions::MicrophoneAuthorization;

class PermissionRequestsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = fx.makeState();
        // A microphone that appears only after the state was built, so a reload shows.
        fx.audioInputs.devices = {{QStringLiteral("usb-mic"), QStringLiteral("USB Mic"), true}};
    }

    AppStateFixture fx;
    // Declared after fx so that it is destroyed first, while the fakes it was built over still
    // exist.
    std::unique_ptr<AppState> state;
};

TEST_F(PermissionRequestsTest, MicrophoneRequestByStatus)
{
    struct Row {
        Mic status;
        bool granted;
        // Whether the USB microphone, plugged in after the state was built, shows up: a granted
        // request reloads the list (size 1), a refused one leaves it empty (size 0).
        bool reloadsList;
        QList<Pane> panes;
    };
    const Row rows[] = {
        {Mic::authorized, true, true, {}},
        {Mic::denied, false, false, {Pane::microphone}},
        {Mic::restricted, false, false, {Pane::microphone}},
    };
    for (const Row& row : rows) {
        AppStateFixture f;
        auto s = f.makeState();
        f.audioInputs.devices = {{QStringLiteral("usb-mic"), QStringLiteral("USB Mic"), true}};
        f.permissions.microphone = row.status;
        // Optional, so that "not answered yet" differs from "refused".
        std::optional<bool> answer;
        s->permissionRequests().requestMicrophoneAccess([&answer](bool granted) { answer = granted; });
        // Never from within the call.
        EXPECT_FALSE(answer.has_value());
        // The answer is queued on the fake scheduler and arrives only when the test runs it.
        f.scheduler.runAll();
        // An empty optional equals neither true nor false, so a callback that never came fails
        // here too.
        EXPECT_EQ(answer, row.granted);
        EXPECT_EQ(s->availableMicrophones().size(), row.reloadsList ? 1 : 0);
        EXPECT_EQ(f.permissions.openedPanes, row.panes);
    }
}

TEST_F(PermissionRequestsTest, UndeterminedMicrophoneWaitsForThePromptAnswer)
{
    for (const bool granted : {true, false}) {
        AppStateFixture f;
        auto s = f.makeState();
        f.audioInputs.devices = {{QStringLiteral("usb-mic"), QStringLiteral("USB Mic"), true}};
        f.permissions.microphone = Mic::notDetermined;
        std::optional<bool> answer;
        s->permissionRequests().requestMicrophoneAccess([&answer](bool g) { answer = g; });
        f.scheduler.runAll();
        // Running the scheduler is not enough here: the answer depends on the prompt, which is
        // still open.
        EXPECT_FALSE(answer.has_value());
        ASSERT_EQ(f.permissions.pendingMicrophoneRequests(), 1);

        f.permissions.answerMicrophoneRequest(granted);
        // No scheduler run in between: answering the prompt completes the request directly.
        EXPECT_EQ(answer, granted);
        EXPECT_EQ(s->availableMicrophones().size(), granted ? 1 : 0);
        // A refusal at the prompt opens no pane, unlike the stored denied status in the test
        // above, which leads to the microphone settings.
        EXPECT_TRUE(f.permissions.openedPanes.isEmpty());
    }
}

TEST_F(PermissionRequestsTest, PromptAnsweredAfterTheStateIsGoneStillCompletes)
{
    fx.permissions.microphone = Mic::notDetermined;
    std::optional<bool> answer;
    state->permissionRequests().requestMicrophoneAccess([&answer](bool g) { answer = g; });
    // The request outlives the state: the pending prompt is held by the fake in fx, and its answer
    // must still reach the caller without touching the destroyed AppState.
    state.reset();
    fx.permissions.answerMicrophoneRequest(true);
    EXPECT_EQ(answer, true);
}

TEST_F(PermissionRequestsTest, ScreenCaptureRequest)
{
    struct Row {
        bool before;
        // What the fake's permission becomes once requested; nullopt leaves it as it was.
        std::optional<bool> afterAnswer;
        bool flagAtOnce;
        bool flagAfter;
        QList<Pane> panes;
    };
    // The last row traced: permission starts false, the request turns it true, yet the flag still
    // reads false right after the call and true only after the event loop has run. No pane opens,
    // since the permission was gained. In the middle row it stays false, so the screen capture
    // pane opens.
    const Row rows[] = {
        {true, std::nullopt, true, true, {}},
        {false, std::nullopt, false, false, {Pane::screenCapture}},
        {false, true, false, true, {}},
    };
    for (const Row& row : rows) {
        AppStateFixture f;
        auto s = f.makeState();
        f.permissions.screenCapture = row.before;
        f.permissions.screenCaptureAfterRequest = row.afterAnswer;
        s->permissionRequests().requestScreenCapturePermission();
        EXPECT_EQ(s->permissionRequests().hasScreenRecordingPermission(), row.flagAtOnce);
        // The request is made even when the permission is already there, as in the first row.
        EXPECT_EQ(f.permissions.screenCaptureRequests, 1);
        // The second look at the permission waits in Qt's event loop, so the flag has to be
        // checked once before this line and once after it.
        QCoreApplication::processEvents();
        EXPECT_EQ(s->permissionRequests().hasScreenRecordingPermission(), row.flagAfter);
        EXPECT_EQ(f.permissions.openedPanes, row.panes);
    }
}

// Five calls open three panes, in call order: the camera name and the empty one match no pane and
// open nothing.
TEST_F(PermissionRequestsTest, SettingsLinksOpenTheMatchingPane)
{
    state->permissionRequests().openMicrophoneSettings();
    state->permissionRequests().openScreenCaptureSettings();
    state->permissionRequests().openPrivacySettingsPane(QStringLiteral("Privacy_Accessibility"));
    state->permissionRequests().openPrivacySettingsPane(QStringLiteral("Privacy_Camera"));
    state->permissionRequests().openPrivacySettingsPane(QString());
    EXPECT_EQ(fx.permissions.openedPanes, (QList<Pane>{Pane::microphone, Pane::screenCapture, Pane::accessibility}));
}

TEST_F(PermissionRequestsTest, AccessibilitySettingsOpenOnlyWhenUntrusted)
{
    fx.permissions.accessibility = true;
    state->permissionRequests().openAccessibilitySettings();
    EXPECT_TRUE(fx.permissions.openedPanes.isEmpty());
    fx.permissions.accessibility = false;
    state->permissionRequests().openAccessibilitySettings();
    EXPECT_EQ(fx.permissions.openedPanes, (QList<Pane>{Pane::accessibility}));
}

TEST_F(PermissionRequestsTest, ScreenCapturePermissionIsReadWithoutPrompt)
{
    fx.permissions.screenCapture = false;
    EXPECT_FALSE(state->permissionRequests().hasScreenCapturePermission());
    fx.permissions.screenCapture = true;
    EXPECT_TRUE(state->permissionRequests().hasScreenCapturePermission());
    // Both reads left the request count at zero, so asking for the state never prompts the user.
    EXPECT_EQ(fx.permissions.screenCaptureRequests, 0);
}

} // namespace

// The alerts as the user meets them: what is wrong, what helps, and a button only where it
// opens something.
TEST(PermissionAlerts, SayWhatIsWrongAndOfferOnlyWhatOpensSomething)
{
    struct Row {
        const char* name;
        Mic microphone;
        std::function<void(AppState&)> show;
        // In the order the box lists them; the first is the one clicked.
        QStringList buttons;
        const char* mentions;
        QList<Pane> opened; // after the first button is clicked
    };
    const Row rows[] = {
        {"microphone-no-server",
         Mic::restricted,
         [](AppState& s) { s.permissionRequests().showMicrophonePermissionAlert(); },
         {"Open Sound Settings", "Dismiss"},
         "No sound server answers",
         {Pane::microphone}},
        {"microphone-refused",
         Mic::denied,
         [](AppState& s) { s.permissionRequests().showMicrophonePermissionAlert(); },
         {"Open Sound Settings", "Dismiss"},
         "The sound server refused",
         {Pane::microphone}},
        {"accessibility",
         Mic::authorized,
         [](AppState& s) { s.permissionRequests().showAccessibilityAlert(); },
         {"Dismiss"},
         "X11 session",
         {}},
        {"screen-capture",
         Mic::authorized,
         [](AppState& s) {
             s.permissionRequests().showScreenshotPermissionAlert(QStringLiteral("Screenshot Required"));
         },
         {"Dismiss"},
         "X11 session",
         {}},
    };
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    // Set before any alert is shown, because the microphone texts name the settings path of the
    // running desktop.
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    const QString folder = QStringLiteral(ZK_SESSION_RENDER_DIR);
    QDir().mkpath(folder);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppStateFixture f;
        auto s = f.makeState();
        f.permissions.microphone = row.microphone;
        QStringList buttons;
        QString title;
        QString text;
        // Queued before the alert is shown: row.show() blocks in the box's own event loop, and the
        // timer fires inside it. The captured locals are therefore filled by the time show
        // returns.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Without a box the lists stay empty and the button check below fails.
            if (!box)
                return;
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            title = box->text();
            text = box->informativeText();
            box->grab().save(folder + QStringLiteral("/alert-") + QString::fromLatin1(row.name) + ".png");
            // Comes last, since the click closes the box. It is "Open Sound Settings" in the
            // microphone rows and "Dismiss" in the others, which open no pane.
            box->buttons().first()->click();
        });
        row.show(*s);
        EXPECT_EQ(buttons, row.buttons);
        EXPECT_TRUE(text.contains(QString::fromUtf8(row.mentions))) << text.toStdString();
        // The rows that are not about the microphone leave it authorized, so this picks out the
        // two microphone alerts.
        if (row.microphone != Mic::authorized) {
            EXPECT_TRUE(text.contains(QStringLiteral("Параметры GNOME > Звук"))) << text.toStdString();
        }
        // Neither the title nor the text names the other platform's settings or panes.
        for (const char* foreign : {"System Settings", "Privacy & Security", "macOS", "Универсальный доступ"}) {
            EXPECT_FALSE(title.contains(QString::fromUtf8(foreign))) << title.toStdString();
            EXPECT_FALSE(text.contains(QString::fromUtf8(foreign))) << text.toStdString();
        }
        EXPECT_EQ(f.permissions.openedPanes, row.opened);
    }
    // qgetenv gives an empty array for an unset variable, so that case is restored by unsetting
    // it.
    if (desktop.isEmpty())
        qunsetenv("XDG_CURRENT_DESKTOP");
    else
        qputenv("XDG_CURRENT_DESKTOP", desktop);
}
