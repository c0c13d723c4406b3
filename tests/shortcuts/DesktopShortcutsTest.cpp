// The shortcuts a Wayland desktop delivers through its global shortcuts portal, against a
// scripted portal on a private bus: the same dictations as the keys and the desktop's
// commands, the binding asked for and shown, and the command road where the portal fails.
#include "platform/portal/GlobalShortcutsPortal.h"
#include "shortcuts/DesktopDictationCommand.h"
#include "shortcuts/DesktopShortcutRequests.h"
#include "shortcuts/WaylandShortcutNote.h"
#include "support/AppStateHarness.h"
#include "support/EventLoopWait.h"
#include "support/FakeGlobalShortcutsPortal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace {

using namespace std::chrono_literals;

VirtualKeyCode kc(quint16 raw)
{
    return VirtualKeyCode{raw};
}

const VirtualKeyCode f5 = kc(96), f6 = kc(97), f7 = kc(98), lctrl = kc(59);

ShortcutBinding key(VirtualKeyCode code, ShortcutModifiers modifiers = {})
{
    return ShortcutBinding(code, QStringLiteral("K"), modifiers, ShortcutBindingKind::key, std::nullopt, std::nullopt);
}

// Hold on F5, toggle on Ctrl+F6: the desktop is asked for "F5" and "CTRL+F6".
void useTestShortcuts(AppState& state)
{
    ASSERT_FALSE(state.shortcutPreferences().setShortcut(key(f5), ShortcutRole::hold));
    ASSERT_FALSE(state.shortcutPreferences().setShortcut(key(f6, ShortcutModifiers::control()), ShortcutRole::toggle));
}

QStringList g_startLog;
void recordStarts(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("Shortcut start fired for mode ")))
        g_startLog << message.mid(30);
}
// The recorder's start stands in as a success: the dictations these tests start run until
// their shortcut ends them, however long the bus takes meanwhile.
void recordWithoutSound(AppStateFixture& f)
{
    f.seams.recorderStarter = [](const QString&) { return std::optional<AudioRecorderError>(); };
}

struct StartLog {
    QtMessageHandler previous = qInstallMessageHandler(recordStarts);
    StartLog() { g_startLog.clear(); }
    ~StartLog() { qInstallMessageHandler(previous); }
};

// An app state whose shortcuts come from the scripted portal, as in a KDE Plasma session.
struct PortalSession {
    FakeGlobalShortcutsPortal fake;
    std::unique_ptr<GlobalShortcutsPortal> portal;
    AppStateHarness h;
    AppState* state = nullptr;

    // Starts the bus and the app; false (with the reason on the test's record) when either
    // cannot start.
    bool start(bool serve = true, std::chrono::milliseconds answerBound = 10s)
    {
        if (!fake.start(serve)) {
            ADD_FAILURE() << fake.error().toStdString();
            return false;
        }
        GlobalShortcutsPortal::Options options;
        options.answerBound = answerBound;
        portal = std::make_unique<GlobalShortcutsPortal>(fake.clientBus(), options);
        h.desktopShortcuts = portal.get();
        recordWithoutSound(h);
        h.desktopShortcutProgram = QStringLiteral("/opt/zk/zerbkorvel");
        state = &h.make();
        return true;
    }
    // Waits until the portal's answer to the latest shortcuts is in.
    bool settled(int sessions)
    {
        return waitFor(
                   [&] {
                       return portal->state() == DesktopShortcutSource::State::unavailable ||
                              (portal->state() == DesktopShortcutSource::State::bound &&
                               fake.created().size() == sessions);
                   },
                   10000) &&
               fake.sync();
    }
    ~PortalSession()
    {
        h.state.reset();
        portal.reset();
    }
};

enum class Step { holdDown, holdRepeat, holdUp, toggleDown, toggleRepeat, toggleUp };

// The keys of one step, with F5 for hold and Ctrl+F6 for toggle.
void pressKeys(FakeKeyEventSource& keys, Step step)
{
    switch (step) {
    case Step::holdDown:
        keys.press(f5);
        break;
    case Step::holdRepeat:
        keys.repeat(f5);
        break;
    case Step::holdUp:
        keys.release(f5);
        break;
    case Step::toggleDown:
        keys.press(lctrl);
        keys.press(f6);
        break;
    case Step::toggleRepeat:
        keys.repeat(f6);
        break;
    case Step::toggleUp:
        keys.release(f6);
        keys.release(lctrl);
        break;
    }
}

void sendThroughPortal(FakeGlobalShortcutsPortal& fake, Step step)
{
    switch (step) {
    case Step::holdDown:
    case Step::holdRepeat:
        fake.press(QStringLiteral("hold"));
        break;
    case Step::holdUp:
        fake.release(QStringLiteral("hold"));
        break;
    case Step::toggleDown:
    case Step::toggleRepeat:
        fake.press(QStringLiteral("toggle"));
        break;
    case Step::toggleUp:
        fake.release(QStringLiteral("toggle"));
        break;
    }
}

void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

// The portal's presses and releases make the same dictations as the keys do, and as the
// desktop's commands: hold while held, toggle on and off, the latch of a toggle tap during
// a hold; the press the desktop repeats while a key is held (KWin: every 40 ms) is no new one.
TEST(DesktopShortcutsTest, PortalPressesActAsTheKeysAndTheCommands)
{
    using C = DesktopDictationCommand;
    using S = Step;
    struct Case {
        const char* name;
        QList<Step> steps;
        // The same with the desktop's commands; none: commands have no such sequence.
        std::optional<QList<C>> commands;
        QStringList starts;
        std::optional<RecordingTriggerMode> activeAfter;
    };
    const Case cases[] = {
        {"hold held, its press repeated, released",
         {S::holdDown, S::holdRepeat, S::holdRepeat, S::holdRepeat, S::holdUp},
         QList<C>{C::start, C::stop},
         {"hold"},
         std::nullopt},
        {"hold held", {S::holdDown, S::holdRepeat}, QList<C>{C::start}, {"hold"}, RecordingTriggerMode::hold},
        {"a toggle tap",
         {S::toggleDown, S::toggleRepeat, S::toggleUp},
         QList<C>{C::toggle},
         {"toggle"},
         RecordingTriggerMode::toggle},
        {"two toggle taps",
         {S::toggleDown, S::toggleUp, S::toggleDown, S::toggleUp},
         QList<C>{C::toggle, C::toggle},
         {"toggle"},
         std::nullopt},
        {"the stopping tap held and repeated stops once",
         {S::toggleDown, S::toggleUp, S::toggleDown, S::toggleRepeat, S::toggleRepeat, S::toggleUp},
         std::nullopt,
         {"toggle"},
         std::nullopt},
        {"a toggle tap latches the hold",
         {S::holdDown, S::toggleDown, S::toggleUp, S::holdUp},
         QList<C>{C::start, C::toggle, C::stop},
         {"hold"},
         RecordingTriggerMode::toggle},
        {"a release alone starts nothing", {S::holdUp, S::toggleUp}, QList<C>{C::stop}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            SCOPED_TRACE("keys");
            AppStateHarness h;
            recordWithoutSound(h);
            AppState& state = h.make();
            useTestShortcuts(state);
            state.shortcutMonitoring().startHotkeyMonitoring();
            StartLog starts;
            for (Step step : c.steps) {
                pressKeys(h.keyEvents, step);
                settle();
            }
            EXPECT_EQ(g_startLog, c.starts);
            EXPECT_EQ(state.shortcutSessionController().activeMode(), c.activeAfter);
        }
        {
            SCOPED_TRACE("portal");
            PortalSession s;
            ASSERT_TRUE(s.start());
            ASSERT_TRUE(s.settled(1));
            useTestShortcuts(*s.state);
            ASSERT_TRUE(s.settled(2));
            ASSERT_EQ(s.portal->state(), DesktopShortcutSource::State::bound);
            s.state->shortcutMonitoring().startHotkeyMonitoring();
            StartLog starts;
            for (Step step : c.steps) {
                sendThroughPortal(s.fake, step);
                ASSERT_TRUE(s.fake.sync());
                settle();
            }
            EXPECT_EQ(g_startLog, c.starts);
            EXPECT_EQ(s.state->shortcutSessionController().activeMode(), c.activeAfter);
        }
        if (c.commands) {
            SCOPED_TRACE("commands");
            AppStateHarness h;
            recordWithoutSound(h);
            AppState& state = h.make();
            state.shortcutMonitoring().startHotkeyMonitoring();
            StartLog starts;
            for (C command : *c.commands) {
                EXPECT_TRUE(DesktopDictationCommands::deliver(state, command));
                settle();
            }
            EXPECT_EQ(g_startLog, c.starts);
            EXPECT_EQ(state.shortcutSessionController().activeMode(), c.activeAfter);
        }
    }
}

// The shortcuts go along with CreateSession under their own ids, with the user's keys in
// the portal's syntax and a session token of the app's; what the desktop bound is what the
// notes say. A shortcut changed in the app is bound again in a new session, the old one
// closed; a change in the desktop's settings shows as well.
TEST(DesktopShortcutsTest, TheUsersKeysAreBoundAndWhatTheDesktopBoundIsShown)
{
    PortalSession s;
    s.fake.triggerFor = [](const QString&, const QString& preferred) {
        return preferred == QLatin1String("CTRL+F6") ? QStringLiteral("Ctrl+F6") : preferred;
    };
    ASSERT_TRUE(s.start());
    ASSERT_TRUE(s.settled(1));
    useTestShortcuts(*s.state);
    ASSERT_TRUE(s.settled(2));
    ASSERT_EQ(s.portal->state(), DesktopShortcutSource::State::bound);
    const auto& created = s.fake.created();
    ASSERT_EQ(created.size(), 2); // the stored defaults first, then the test's
    // The session made for the defaults was closed before the same token was used again.
    EXPECT_EQ(s.fake.closedSessions(), 1);
    const auto& last = created.last();
    EXPECT_EQ(last.sessionToken, QStringLiteral("ZerbKorvel"));
    ASSERT_EQ(last.shortcuts.size(), 2);
    EXPECT_EQ(last.shortcuts[0].first, QStringLiteral("hold"));
    EXPECT_EQ(last.shortcuts[0].second.value("preferred_trigger").toString(), QStringLiteral("F5"));
    EXPECT_FALSE(last.shortcuts[0].second.value("description").toString().isEmpty());
    EXPECT_EQ(last.shortcuts[1].first, QStringLiteral("toggle"));
    EXPECT_EQ(last.shortcuts[1].second.value("preferred_trigger").toString(), QStringLiteral("CTRL+F6"));
    // The stored defaults: the Menu key, and Super with it.
    ASSERT_EQ(created.first().shortcuts.size(), 2);
    EXPECT_EQ(created.first().shortcuts[0].second.value("preferred_trigger").toString(), QStringLiteral("Menu"));
    EXPECT_EQ(created.first().shortcuts[1].second.value("preferred_trigger").toString(), QStringLiteral("LOGO+Menu"));

    const QString program = s.state->desktopShortcutProgram();
    const DesktopShortcutSource* desktop = s.portal.get();
    EXPECT_TRUE(WaylandShortcutNote::text(ShortcutRole::hold, program, desktop).contains(QStringLiteral("«F5»")));
    EXPECT_TRUE(
        WaylandShortcutNote::text(ShortcutRole::toggle, program, desktop).contains(QStringLiteral("«Ctrl+F6»")));
    EXPECT_FALSE(WaylandShortcutNote::both(program, desktop).contains(QStringLiteral("--dictation")));

    // Changed in the app: bound again, and the new session's presses count.
    ASSERT_FALSE(s.state->shortcutPreferences().setShortcut(key(f7), ShortcutRole::hold));
    ASSERT_TRUE(s.settled(3));
    EXPECT_EQ(s.fake.closedSessions(), 2);
    EXPECT_EQ(s.fake.created().last().shortcuts[0].second.value("preferred_trigger").toString(), QStringLiteral("F7"));
    EXPECT_TRUE(WaylandShortcutNote::text(ShortcutRole::hold, program, desktop).contains(QStringLiteral("«F7»")));
    s.state->shortcutMonitoring().startHotkeyMonitoring();
    StartLog starts;
    s.fake.press(QStringLiteral("hold"));
    ASSERT_TRUE(s.fake.sync());
    settle();
    EXPECT_EQ(g_startLog, QStringList{"hold"});

    // Changed in the desktop's settings.
    s.fake.rebindInDesktop(QStringLiteral("toggle"), QStringLiteral("Meta+T"));
    ASSERT_TRUE(s.fake.sync());
    settle();
    EXPECT_TRUE(WaylandShortcutNote::text(ShortcutRole::toggle, program, desktop).contains(QStringLiteral("«Meta+T»")));

    // Asked again, a desktop may keep the key it bound (KDE Plasma keeps its first one): the
    // note says the desktop's key, not the one asked for.
    s.fake.triggerFor = [](const QString& id, const QString& preferred) {
        return id == QLatin1String("hold") ? QStringLiteral("F5") : preferred;
    };
    ASSERT_FALSE(s.state->shortcutPreferences().setShortcut(key(kc(100)), ShortcutRole::hold));
    ASSERT_TRUE(s.settled(4));
    EXPECT_EQ(s.fake.created().last().shortcuts[0].second.value("preferred_trigger").toString(), QStringLiteral("F8"));
    EXPECT_TRUE(WaylandShortcutNote::text(ShortcutRole::hold, program, desktop).contains(QStringLiteral("«F5»")));

    // A key the desktop left unbound is to be bound there.
    s.fake.rebindInDesktop(QStringLiteral("toggle"), QString());
    ASSERT_TRUE(s.fake.sync());
    settle();
    EXPECT_TRUE(
        WaylandShortcutNote::text(ShortcutRole::toggle, program, desktop).contains(QStringLiteral("не назначил")));
}

// Where the portal cannot bind, the shortcuts come by the desktop's commands: the notes say
// so, and the commands start dictations as before.
TEST(DesktopShortcutsTest, WithoutAPortalThatBindsTheCommandsAreTheWay)
{
    using A = FakeGlobalShortcutsPortal::Answer;
    struct Case {
        const char* name;
        bool serve;
        A answer;
        bool responseBeforeReply;
        bool shortcutsInCreateAnswer;
        DesktopShortcutSource::State state;
    };
    const Case cases[] = {
        {"bound", true, A::bind, true, true, DesktopShortcutSource::State::bound},
        {"bound, the Response after the reply", true, A::bind, false, true, DesktopShortcutSource::State::bound},
        {"bound, the shortcuts listed after the session", true, A::bind, true, false,
         DesktopShortcutSource::State::bound},
        {"no portal on the bus", false, A::bind, true, true, DesktopShortcutSource::State::unavailable},
        {"the session refused", true, A::refuse, true, true, DesktopShortcutSource::State::unavailable},
        {"the call refused", true, A::error, true, true, DesktopShortcutSource::State::unavailable},
        {"a session that binds nothing", true, A::bindNothing, true, true, DesktopShortcutSource::State::unavailable},
        {"no Response at all", true, A::silence, true, true, DesktopShortcutSource::State::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PortalSession s;
        s.fake.answer = c.answer;
        s.fake.responseBeforeReply = c.responseBeforeReply;
        s.fake.shortcutsInCreateAnswer = c.shortcutsInCreateAnswer;
        ASSERT_TRUE(s.start(c.serve, 1500ms));
        ASSERT_TRUE(waitFor([&] { return s.portal->state() != DesktopShortcutSource::State::asking; }, 10000));
        EXPECT_EQ(s.portal->state(), c.state);
        const QString note =
            WaylandShortcutNote::text(ShortcutRole::hold, s.state->desktopShortcutProgram(), s.portal.get());
        EXPECT_EQ(note.contains(QStringLiteral("--dictation start")), c.state != DesktopShortcutSource::State::bound);
        s.state->shortcutMonitoring().startHotkeyMonitoring();
        StartLog starts;
        EXPECT_TRUE(DesktopDictationCommands::deliver(*s.state, DesktopDictationCommand::start));
        settle();
        EXPECT_EQ(g_startLog, QStringList{"hold"});
    }
}

// A held shortcut ends when the portal goes away, once; signals from anyone but the portal
// start nothing; a key that both the keys and the portal report is one dictation.
TEST(DesktopShortcutsTest, ThePortalGoneForeignSignalsAndBothSources)
{
    {
        SCOPED_TRACE("the portal goes away during a hold");
        PortalSession s;
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.settled(1));
        useTestShortcuts(*s.state);
        ASSERT_TRUE(s.settled(2));
        s.state->shortcutMonitoring().startHotkeyMonitoring();
        s.fake.press(QStringLiteral("hold"));
        ASSERT_TRUE(s.fake.sync());
        settle();
        ASSERT_EQ(s.state->shortcutSessionController().activeMode(), RecordingTriggerMode::hold);
        EXPECT_TRUE(s.state->shortcutMonitoring().hotkeyManager().hasPressedShortcutInputs());
        s.fake.disappear();
        ASSERT_TRUE(waitFor([&] { return s.portal->state() == DesktopShortcutSource::State::unavailable; }));
        settle();
        EXPECT_FALSE(s.state->shortcutSessionController().activeMode());
        EXPECT_FALSE(s.state->shortcutMonitoring().hotkeyManager().hasPressedShortcutInputs());
        EXPECT_TRUE(WaylandShortcutNote::both(s.state->desktopShortcutProgram(), s.portal.get())
                        .contains(QStringLiteral("--dictation toggle")));
    }
    {
        SCOPED_TRACE("a signal from another connection");
        PortalSession s;
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.settled(1));
        s.state->shortcutMonitoring().startHotkeyMonitoring();
        StartLog starts;
        s.fake.pressFromElsewhere(QStringLiteral("hold"));
        ASSERT_TRUE(s.fake.sync());
        settle();
        EXPECT_TRUE(g_startLog.isEmpty());
        s.fake.press(QStringLiteral("hold"));
        ASSERT_TRUE(s.fake.sync());
        settle();
        EXPECT_EQ(g_startLog, QStringList{"hold"});
    }
    {
        SCOPED_TRACE("the keys and the portal report the same hold");
        PortalSession s;
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.settled(1));
        useTestShortcuts(*s.state);
        ASSERT_TRUE(s.settled(2));
        s.state->shortcutMonitoring().startHotkeyMonitoring();
        StartLog starts;
        s.h.keyEvents.press(f5);
        s.fake.press(QStringLiteral("hold"));
        ASSERT_TRUE(s.fake.sync());
        settle();
        s.fake.release(QStringLiteral("hold"));
        ASSERT_TRUE(s.fake.sync());
        settle();
        // Still held by the key: the dictation goes on until the key is up.
        EXPECT_EQ(s.state->shortcutSessionController().activeMode(), RecordingTriggerMode::hold);
        s.h.keyEvents.release(f5);
        settle();
        EXPECT_EQ(g_startLog, QStringList{"hold"});
        EXPECT_FALSE(s.state->shortcutSessionController().activeMode());
    }
    {
        SCOPED_TRACE("monitoring stopped: the portal's presses reach nothing");
        PortalSession s;
        ASSERT_TRUE(s.start());
        ASSERT_TRUE(s.settled(1));
        StartLog starts;
        s.fake.press(QStringLiteral("hold"));
        ASSERT_TRUE(s.fake.sync());
        settle();
        EXPECT_TRUE(g_startLog.isEmpty());
        EXPECT_FALSE(DesktopDictationCommands::deliver(*s.state, DesktopDictationCommand::start));
    }
}

// The portal's trigger syntax of the user's keys; keys the desktop cannot be told go
// without a preferred trigger.
TEST(DesktopShortcutsTest, KeysInThePortalsSyntax)
{
    struct Case {
        ShortcutBinding binding;
        QString trigger;
    };
    const Case cases[] = {
        {ShortcutBinding::defaultHold(), QStringLiteral("Menu")},
        {ShortcutBinding::defaultToggle(), QStringLiteral("LOGO+Menu")},
        {ShortcutBinding::presetBinding(ShortcutPreset::f5), QStringLiteral("F5")},
        {key(kc(0), ShortcutModifiers{ShortcutModifiers::control(), ShortcutModifiers::shift()}),
         QStringLiteral("CTRL+SHIFT+a")},
        {key(kc(49), ShortcutModifiers{ShortcutModifiers::option(), ShortcutModifiers::command()}),
         QStringLiteral("ALT+LOGO+space")},
        {key(kc(33), ShortcutModifiers::control()), QStringLiteral("CTRL+bracketleft")},
        {key(kc(116)), QStringLiteral("Prior")},
        // A bare modifier key makes no shortcut on the desktop, nor a key held with Menu.
        {ShortcutBinding::presetBinding(ShortcutPreset::rightOption), QString()},
        {key(f5, ShortcutModifiers::function()), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.binding.id().toStdString());
        const auto code = DesktopShortcutRequests::keyCode(c.binding);
        const QString trigger =
            code ? GlobalShortcutsPortal::preferredTrigger(*code, DesktopShortcutRequests::modifiers(c.binding))
                 : QString();
        EXPECT_EQ(trigger, c.trigger);
    }
    // A disabled role is not asked for at all.
    const auto requests = DesktopShortcutRequests::of({ShortcutBinding::disabled(), key(f6), {}});
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().id, QStringLiteral("toggle"));
    EXPECT_EQ(GlobalShortcutsPortal::sessionTokenFor(QStringLiteral("ZerbKorvel Dev")),
              QStringLiteral("ZerbKorvel_Dev"));
}
