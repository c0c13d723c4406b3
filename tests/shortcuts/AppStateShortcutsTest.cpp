/*
 * Exercises how the application state loads, stores and watches the hold and toggle shortcuts, and
 * how key events turn into session decisions. Each test builds a harness, optionally with stored
 * defaults, and makes the state from it; the harness's fake key source then records subscriptions
 * and grabbed keys and plays presses and releases. Making the state starts no monitoring, so tests
 * that send keys start it themselves. Session decisions arrive on a later turn of the event loop,
 * so events are drained before results are read. Start decisions are observed through the log
 * messages the state writes.
 */
#include "shortcuts/DesktopDictationCommand.h"
#include "support/AppStateHarness.h"
#include "support/ChildProcesses.h"

#include <gtest/gtest.h>

#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>

namespace {

// Wraps a raw number in the key code type, which keeps the tables below short.
VirtualKeyCode kc(quint16 raw)
{
    return VirtualKeyCode{raw};
}

const VirtualKeyCode fn = kc(63), lcmd = kc(55), esc = kc(53);

QByteArray json(const ShortcutBinding& b)
{
    return b.toJson();
}

// Builds a binding that is a plain key and no preset, which is the kind remembered as custom. The
// optional set lists the key codes that must be held exactly.
ShortcutBinding customKey(quint16 key, ShortcutModifiers mods, std::optional<VirtualKeyCodeSet> exact = std::nullopt)
{
    return ShortcutBinding(kc(key), QStringLiteral("K"), mods, ShortcutBindingKind::key, std::nullopt, std::move(exact));
}

// Gives an empty optional both for a missing key and for a value that does not parse. Where that
// difference matters, a test also asks the map whether the key is there.
std::optional<ShortcutBinding> storedBinding(const QVariantMap& stored, const QString& key)
{
    if (!stored.contains(key))
        return std::nullopt;
    const auto r = ShortcutBinding::fromJson(stored.value(key).toByteArray());
    return r.ok() ? std::optional<ShortcutBinding>(r.value()) : std::nullopt;
}

// The second pass picks up events that were posted while the first one ran.
void drainEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

const QString holdKey = QStringLiteral("hold_shortcut");
const QString toggleKey = QStringLiteral("toggle_shortcut");
const QString savedHoldKey = QStringLiteral("saved_hold_custom_shortcut");
const QString savedToggleKey = QStringLiteral("saved_toggle_custom_shortcut");

} // namespace

// Starts the state from various stored contents and checks both what it uses and what it writes
// back.
TEST(AppStateShortcutsTest, LoadRepairAndWriteBack)
{
    const ShortcutBinding fnHold = ShortcutBinding::defaultHold();
    const ShortcutBinding fnToggle = ShortcutBinding::defaultToggle();
    const ShortcutBinding ropt = ShortcutBinding::presetBinding(ShortcutPreset::rightOption);
    // Key 40 with Command is no preset, so this binding stands for one the user recorded.
    const ShortcutBinding custom = customKey(40, ShortcutModifiers::command());
    // A binding that normalisation changes: its exact right Option adds the option family.
    const ShortcutBinding unnormalised = customKey(96, {}, VirtualKeyCodeSet{kc(61), kc(57)});
    // The expectation comes from the same function that loading is meant to apply. The test
    // therefore proves that the conversion happens on load and reaches the store, not what the
    // conversion itself gives.
    const ShortcutBinding normalised = unnormalised.normalizedForStorageMigration();
    // Valid but not in our encoder's layout: rewriting it would change the bytes.
    const QByteArray spacedToggle = R"({ "kind": "modifierKey", "keyCode": 63, "keyDisplay": "Fn", "modifiers": 1, "preset": "fn" })";

    // Rows are filled by position, so the order of these fields must match the table: values in
    // use first, then values in the store, then the keys that must keep their bytes.
    struct Case {
        const char* name;
        QVariantMap stored;
        ShortcutBinding hold, toggle;
        std::optional<ShortcutBinding> savedHold, savedToggle;
        // What the store holds afterwards; none: the key is absent.
        std::optional<ShortcutBinding> storedHold, storedToggle, storedSavedHold, storedSavedToggle;
        QVariantMap untouched; // keys whose stored value must be exactly as before
    };
    // In the legacy row, "rightOption" becomes the hold shortcut and the toggle is the same key
    // plus Command, while the old key stays in the store. An unknown legacy word falls back to the
    // two defaults. A saved custom binding that cannot be read is dropped, but an unreadable hold
    // or toggle is replaced by its default and written back.
    const QList<Case> cases = {
        {"first launch", {}, fnHold, fnToggle, std::nullopt, std::nullopt, fnHold, fnToggle, std::nullopt, std::nullopt,
         {}},
        {"legacy right option",
         {{"hotkey_option", "rightOption"}},
         ropt,
         ropt.withAddedModifiers(ShortcutModifiers::command()),
         std::nullopt,
         std::nullopt,
         ropt,
         ropt.withAddedModifiers(ShortcutModifiers::command()),
         std::nullopt,
         std::nullopt,
         {{"hotkey_option", "rightOption"}}},
        {"unknown legacy value means fn", {{"hotkey_option", "thumb"}}, fnHold, fnToggle, std::nullopt, std::nullopt,
         fnHold, fnToggle, std::nullopt, std::nullopt, {}},
        {"unreadable hold, readable toggle",
         {{holdKey, QByteArray("not json")}, {toggleKey, spacedToggle}},
         fnHold,
         fnToggle,
         std::nullopt,
         std::nullopt,
         fnHold,
         fnToggle,
         std::nullopt,
         std::nullopt,
         {{toggleKey, spacedToggle}}},
        {"a string where data belongs reads as absent",
         {{holdKey, QString::fromLatin1(json(ropt))}},
         fnHold,
         fnToggle,
         std::nullopt,
         std::nullopt,
         fnHold,
         fnToggle,
         std::nullopt,
         std::nullopt,
         {}},
        {"normalised on load and rewritten",
         {{holdKey, json(unnormalised)}, {toggleKey, json(fnToggle)}, {savedHoldKey, json(unnormalised)}},
         normalised,
         fnToggle,
         normalised,
         std::nullopt,
         normalised,
         fnToggle,
         normalised,
         std::nullopt,
         {}},
        {"custom hold remembered when nothing was saved",
         {{holdKey, json(custom)}, {toggleKey, json(fnToggle)}},
         custom,
         fnToggle,
         custom,
         std::nullopt,
         custom,
         fnToggle,
         custom,
         std::nullopt,
         {}},
        {"unreadable saved toggle without fallback is removed",
         {{holdKey, json(fnHold)}, {toggleKey, json(fnToggle)}, {savedToggleKey, QByteArray("{}")}},
         fnHold,
         fnToggle,
         std::nullopt,
         std::nullopt,
         fnHold,
         fnToggle,
         std::nullopt,
         std::nullopt,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own harness, so nothing written for one case is there when the next
        // one loads.
        AppStateHarness h(c.stored);
        AppState& state = h.make();
        EXPECT_EQ(state.shortcutPreferences().holdShortcut(), c.hold);
        EXPECT_EQ(state.shortcutPreferences().toggleShortcut(), c.toggle);
        EXPECT_EQ(state.shortcutPreferences().savedHoldCustomShortcut(), c.savedHold);
        EXPECT_EQ(state.shortcutPreferences().savedToggleCustomShortcut(), c.savedToggle);
        // Read after the state was made, so the map already contains the repairs written during
        // loading.
        const QVariantMap stored = h.stored();
        EXPECT_EQ(storedBinding(stored, holdKey), c.storedHold);
        EXPECT_EQ(storedBinding(stored, toggleKey), c.storedToggle);
        EXPECT_EQ(storedBinding(stored, savedHoldKey), c.storedSavedHold);
        EXPECT_EQ(storedBinding(stored, savedToggleKey), c.storedSavedToggle);
        // storedBinding() is empty for an unreadable value too, so this separate check proves that
        // the broken "{}" was really removed.
        EXPECT_EQ(stored.contains(savedToggleKey), c.storedSavedToggle.has_value());
        // Compares raw values, not parsed bindings. The toggle with extra spaces would parse to
        // the same binding after a rewrite, but its bytes would differ.
        for (auto it = c.untouched.begin(); it != c.untouched.end(); ++it)
            EXPECT_EQ(stored.value(it.key()), it.value()) << it.key().toStdString();
        // Construction starts no monitoring.
        EXPECT_EQ(h.keyEvents.subscriberCount(), 0);
    }
}

// Each change must reach the store at once, while a new subscription happens only if monitoring is
// running and not suspended.
TEST(AppStateShortcutsTest, AssignmentsPersistAndRestartOnlyWhenMonitoringIsWanted)
{
    AppStateHarness h;
    AppState& state = h.make();
    const ShortcutBinding f5 = ShortcutBinding::presetBinding(ShortcutPreset::f5);

    // Not started: stored, still stopped.
    state.shortcutPreferences().setHoldShortcut(f5);
    EXPECT_EQ(storedBinding(h.stored(), holdKey), f5);
    // Counts calls and not current subscribers, so a subscription that was made and dropped again
    // would show up too.
    EXPECT_EQ(h.keyEvents.subscribeCalls, 0);

    state.shortcutMonitoring().startHotkeyMonitoring();
    EXPECT_EQ(h.keyEvents.subscriberCount(), 1);
    // Kept as a base line, because the following checks concern how many more times the keys are
    // asked for.
    const int calls = h.keyEvents.subscribeCalls;
    state.shortcutPreferences().setHoldShortcut(f5); // the same value again restarts
    EXPECT_EQ(h.keyEvents.subscribeCalls, calls + 1);

    // The saved custom binding is what the user can return to, not what is being watched. Setting
    // and clearing it therefore leaves the subscription count alone.
    state.shortcutPreferences().setSavedHoldCustomShortcut(customKey(40, ShortcutModifiers::command()));
    state.shortcutPreferences().setSavedHoldCustomShortcut(std::nullopt);
    EXPECT_EQ(h.keyEvents.subscribeCalls, calls + 1);
    // Clearing removes the key from the store and does not leave an empty value behind.
    EXPECT_FALSE(h.stored().contains(savedHoldKey));

    state.shortcutMonitoring().suspendHotkeyMonitoringForShortcutCapture();
    EXPECT_EQ(h.keyEvents.subscriberCount(), 0);
    // Changed during the suspension: the value is stored, but the monitor stays down until the
    // capture ends.
    state.shortcutPreferences().setToggleShortcut(ShortcutBinding::disabled());
    EXPECT_EQ(h.keyEvents.subscriberCount(), 0);
    EXPECT_EQ(storedBinding(h.stored(), toggleKey), ShortcutBinding::disabled());
    state.shortcutMonitoring().resumeHotkeyMonitoringAfterShortcutCapture();
    EXPECT_EQ(h.keyEvents.subscriberCount(), 1);
    // The resumed monitor uses the settings as they are now. Hold is F5, key 96, and the toggle is
    // disabled and adds nothing, so 96 is the whole set.
    EXPECT_EQ(h.keyEvents.grabbedKeys(), QSet<VirtualKeyCode>{kc(96)});

    // The microphone prompt has its own suspend and resume pair, which holds back restarts in the
    // same way as the shortcut capture.
    state.shortcutMonitoring().suspendHotkeyMonitoringForMicrophonePrompt();
    EXPECT_EQ(h.keyEvents.subscriberCount(), 0);
    state.shortcutPreferences().setHoldShortcut(ShortcutBinding::defaultHold());
    EXPECT_EQ(h.keyEvents.subscriberCount(), 0);
    state.shortcutMonitoring().resumeHotkeyMonitoringAfterMicrophonePrompt();
    EXPECT_EQ(h.keyEvents.subscriberCount(), 1);

    // The edit-mode settings restart the monitor too, even with edit mode off.
    const int beforeEditMode = h.keyEvents.subscribeCalls;
    state.setCommandModeManualModifier(CommandModeManualModifier::shift);
    EXPECT_EQ(h.keyEvents.subscribeCalls, beforeEditMode + 1);

    state.shortcutMonitoring().stopHotkeyMonitoring();
    EXPECT_EQ(h.keyEvents.subscriberCount(), 0);
}

// Follows the message through failure, recovery, a second failure and a stop, to show that it
// describes the latest attempt and does not linger.
TEST(AppStateShortcutsTest, FailedStartPublishesTheMessageAndStopClearsIt)
{
    AppStateHarness h;
    AppState& state = h.make();
    h.keyEvents.failSubscribe = true;
    state.shortcutMonitoring().startHotkeyMonitoring();
    ASSERT_TRUE(state.shortcutMonitoring().hotkeyMonitoringErrorMessage());
    // Only the start and the end are compared, so the wording between them may vary.
    EXPECT_TRUE(state.shortcutMonitoring().hotkeyMonitoringErrorMessage()->startsWith(
        "Global shortcut monitoring could not start. "));
    EXPECT_TRUE(state.shortcutMonitoring().hotkeyMonitoringErrorMessage()->endsWith(
        " requires keyboard monitoring permission for global shortcuts."));
    h.keyEvents.failSubscribe = false;
    // A restart that succeeds has to clear the message left by the failed start.
    state.shortcutMonitoring().restartHotkeyMonitoring();
    EXPECT_FALSE(state.shortcutMonitoring().hotkeyMonitoringErrorMessage());
    h.keyEvents.failSubscribe = true;
    state.shortcutMonitoring().restartHotkeyMonitoring();
    EXPECT_TRUE(state.shortcutMonitoring().hotkeyMonitoringErrorMessage());
    // The failure is still in force here, so it is the stop itself, and not a later success, that
    // clears the message.
    state.shortcutMonitoring().stopHotkeyMonitoring();
    EXPECT_FALSE(state.shortcutMonitoring().hotkeyMonitoringErrorMessage());
}

// A copy started by the one it replaces finds the shortcut keys still held by that copy
// for a moment (or, from an older copy, until it has quit): they are asked for again
// until it has ended, instead of being given up.
TEST(AppStateShortcutsTest, AKeyTheReplacedCopyStillHoldsIsAskedForAgainUntilItHasEnded)
{
    struct Case {
        const char* what;
        bool replaced;       // started by a copy it replaces (a running process here)
        bool freedWhileRuns; // the keys come free while it still runs, else as it ends
        bool freed;          // the keys come free at all
        bool monitored;      // how it ends
    };
    // Together the flags cover four endings. With no replaced process there is no reason to wait,
    // so the start fails at once. In the last row the keys stay taken even after the process has
    // ended, and the retries must stop.
    const Case cases[] = {
        {"started by the user: given up at once", false, false, false, false},
        {"freed while the replaced copy runs", true, true, true, true},
        {"freed as the replaced copy ends", true, false, true, true},
        {"held by another program after it ended", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppStateHarness h;
        AppState& state = h.make();
        QProcess replaced;
        ChildProcesses::endWithThisProcess(replaced);
        // A real process is used, since the code under test watches a process id. A minute is
        // longer than the waits below take together, so it does not end on its own in the middle
        // of a case.
        replaced.start("sleep", {"60"});
        ASSERT_TRUE(replaced.waitForStarted());
        // The id has to be known before monitoring starts, because the first failed attempt
        // already decides between giving up and waiting.
        if (c.replaced)
            state.shortcutMonitoring().setReplacedProcess(replaced.processId());
        // Both default shortcuts use keys that are marked as taken, so the first attempt to
        // subscribe cannot succeed.
        h.keyEvents.takenKeys = {ShortcutBinding::defaultHold().keyCode, ShortcutBinding::defaultToggle().keyCode};
        // Attached before the start, as the failing case settles during the call and the signal
        // would be missed afterwards.
        QSignalSpy settled(&state.shortcutMonitoring(), &ShortcutMonitoring::hotkeyMonitoringSettled);
        state.shortcutMonitoring().startHotkeyMonitoring();
        if (!c.replaced) {
            EXPECT_TRUE(state.shortcutMonitoring().hotkeyMonitoringErrorMessage());
            EXPECT_EQ(settled.count(), 1);
            EXPECT_TRUE(state.shortcutMonitoring().isHotkeyMonitoringSettled());
            // Leaving the scope destroys the QProcess, which kills the child, so this path needs
            // no kill of its own.
            continue;
        }
        // Still waiting: no failure shown, and not up yet.
        EXPECT_FALSE(state.shortcutMonitoring().hotkeyMonitoringErrorMessage());
        EXPECT_FALSE(state.shortcutMonitoring().isHotkeyMonitoringSettled());
        const int callsBefore = h.keyEvents.subscribeCalls;
        // Two further calls show repeated asking and not a single second try: with one call
        // counted so far, the wait ends at three.
        ASSERT_TRUE(waitFor([&] { return h.keyEvents.subscribeCalls >= callsBefore + 2; }, 5000)) << "asked again";
        if (c.freedWhileRuns) {
            h.keyEvents.takenKeys.clear();
        } else {
            // An older copy keeps its keys until it quits, and quits only once this one is
            // up: it says so after a while, and goes on asking.
            ASSERT_TRUE(waitFor([&] { return state.shortcutMonitoring().isHotkeyMonitoringSettled(); }, 10000));
            // Settled does not mean up here: the keys are still taken, yet no error is shown
            // because the retries go on.
            EXPECT_FALSE(state.shortcutMonitoring().hotkeyMonitoringErrorMessage());
            // waitForFinished() reaps the child, so the process id no longer exists when the next
            // retry looks for it.
            replaced.kill();
            replaced.waitForFinished();
            if (c.freed)
                h.keyEvents.takenKeys.clear();
        }
        if (c.monitored) {
            // The next retry after the keys come free subscribes by itself; the test makes no
            // second start call.
            ASSERT_TRUE(waitFor([&] { return h.keyEvents.subscriberCount() == 1; }, 5000));
            EXPECT_FALSE(state.shortcutMonitoring().hotkeyMonitoringErrorMessage());
        } else {
            ASSERT_TRUE(
                waitFor([&] { return state.shortcutMonitoring().hotkeyMonitoringErrorMessage().has_value(); }, 10000))
                << "given up once the replaced copy had ended";
            // The count is taken once the error is shown and compared after 300 ms, which would
            // reveal a retry timer that was left running.
            const int callsAtEnd = h.keyEvents.subscribeCalls;
            spinFor(300);
            EXPECT_EQ(h.keyEvents.subscribeCalls, callsAtEnd) << "no more asking";
        }
        // One signal per start, even where settling came first and the subscription or the final
        // failure followed later.
        EXPECT_EQ(settled.count(), 1);
        // Where the keys came free early, the replaced process is still running and has to be
        // ended here.
        if (replaced.state() != QProcess::NotRunning) {
            replaced.kill();
            replaced.waitForFinished();
        }
    }
}

namespace {
// The start decisions AppState logs, in order.
QStringList g_startLog;
void recordStarts(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // The prefix is 30 characters long, counting its final space, so mid(30) leaves just the mode,
    // such as "hold". Other messages are dropped while this handler is installed.
    if (message.startsWith(QLatin1String("Shortcut start fired for mode ")))
        g_startLog << message.mid(30);
}
struct StartLog {
    // The initializer installs the handler before the constructor body runs and keeps the one it
    // replaced, which the destructor puts back. One object per scope therefore gives each case an
    // empty log.
    QtMessageHandler previous = qInstallMessageHandler(recordStarts);
    StartLog() { g_startLog.clear(); }
    ~StartLog() { qInstallMessageHandler(previous); }
};
} // namespace

TEST(AppStateShortcutsTest, HoldAndToggleShortcutsBecomeSessionDecisions)
{
    {
        AppStateHarness h;
        AppState& state = h.make();
        StartLog starts;
        state.shortcutMonitoring().startHotkeyMonitoring();
        // The result of press() tells whether the key was taken from other programs. Fn alone is
        // the default hold shortcut, so it is.
        EXPECT_TRUE(h.keyEvents.press(fn));
        EXPECT_TRUE(g_startLog.isEmpty()); // handled on a later turn, never inside key handling
        drainEvents();
        EXPECT_EQ(g_startLog, QStringList{"hold"});
        // The manager still counts Fn as held after the session has started. The release below is
        // what ends the hold.
        EXPECT_TRUE(state.shortcutMonitoring().hotkeyManager().hasPressedShortcutInputs());
        EXPECT_TRUE(h.keyEvents.release(fn));
        drainEvents();
        EXPECT_FALSE(state.shortcutSessionController().activeMode());
    }
    {
        // Command first, then Fn: the toggle shortcut is the more specific one and starts.
        AppStateHarness h;
        AppState& state = h.make();
        StartLog starts;
        state.shortcutMonitoring().startHotkeyMonitoring();
        // Command by itself is no shortcut and must pass through to other programs; only the Fn
        // press that completes the pair is taken.
        EXPECT_FALSE(h.keyEvents.press(lcmd));
        EXPECT_TRUE(h.keyEvents.press(fn));
        drainEvents();
        EXPECT_EQ(g_startLog, QStringList{"toggle"});
    }
    {
        // While a transcription runs no shortcut starts anything; stopped monitoring hears nothing.
        AppStateHarness h;
        AppState& state = h.make();
        StartLog starts;
        state.shortcutMonitoring().startHotkeyMonitoring();
        // Set after monitoring has started, so the key is still watched and it is the running
        // transcription that prevents the start.
        state.setIsTranscribing(true);
        h.keyEvents.press(fn);
        h.keyEvents.release(fn);
        drainEvents();
        EXPECT_TRUE(g_startLog.isEmpty());
        state.shortcutMonitoring().stopHotkeyMonitoring();
        state.setIsTranscribing(false);
        // Transcribing is off again by now, so the stopped monitor is the only reason left for the
        // key to pass through.
        EXPECT_FALSE(h.keyEvents.press(fn));
        drainEvents();
        EXPECT_TRUE(g_startLog.isEmpty());
    }
}

// The desktop's commands stand for the shortcuts' keys: start and stop are the hold
// shortcut's press and release, toggle a tap of the toggle shortcut (a latch while the hold
// runs), cancel Escape's. Nothing is taken while the shortcuts are not watched.
TEST(AppStateShortcutsTest, DesktopCommandsActAsTheShortcutKeys)
{
    using C = DesktopDictationCommand;
    // A sequence of commands, the start decisions it must log and the mode left active at the end;
    // an empty optional means no session is active.
    struct Case {
        const char* name;
        QList<C> commands;
        QStringList starts;
        std::optional<RecordingTriggerMode> activeAfter;
    };
    // In the latch row the toggle arrives during a hold. No second start is logged, the session
    // changes to toggle mode, and the stop that follows no longer ends it. Cancel ends a toggle
    // session but leaves a hold running.
    const Case cases[] = {
        {"hold pressed", {C::start}, {"hold"}, RecordingTriggerMode::hold},
        {"hold pressed and released", {C::start, C::stop}, {"hold"}, std::nullopt},
        {"a toggle tap", {C::toggle}, {"toggle"}, RecordingTriggerMode::toggle},
        {"two toggle taps", {C::toggle, C::toggle}, {"toggle"}, std::nullopt},
        {"a toggle tap latches the hold", {C::start, C::toggle, C::stop}, {"hold"}, RecordingTriggerMode::toggle},
        {"cancel ends a toggle", {C::toggle, C::cancel}, {"toggle"}, std::nullopt},
        {"cancel leaves a hold alone", {C::start, C::cancel}, {"hold"}, RecordingTriggerMode::hold},
        {"a release alone starts nothing", {C::stop}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        AppState& state = h.make();
        StartLog starts;
        state.shortcutMonitoring().startHotkeyMonitoring();
        for (const C command : c.commands) {
            // A true result means the command was accepted, not that it started something: a lone
            // stop is accepted and logs nothing.
            EXPECT_TRUE(DesktopDictationCommands::deliver(state, command));
            // Drained after each command, so its decision is in effect before the next one
            // arrives. The latch row depends on the hold being active when the toggle comes.
            drainEvents();
        }
        EXPECT_EQ(g_startLog, c.starts);
        EXPECT_EQ(state.shortcutSessionController().activeMode(), c.activeAfter);
    }
    {
        SCOPED_TRACE("not watched");
        AppStateHarness h;
        AppState& state = h.make();
        StartLog starts;
        // Monitoring has not been started yet, so the commands are refused just as the keys would
        // go unheard.
        for (const C command : {C::start, C::toggle}) {
            EXPECT_FALSE(DesktopDictationCommands::deliver(state, command));
            drainEvents();
        }
        state.shortcutMonitoring().startHotkeyMonitoring();
        // Stopping has to bring back the refusal; having been started once is not enough.
        state.shortcutMonitoring().stopHotkeyMonitoring();
        EXPECT_FALSE(DesktopDictationCommands::deliver(state, C::start));
        drainEvents();
        EXPECT_TRUE(g_startLog.isEmpty());
        EXPECT_FALSE(state.shortcutSessionController().activeMode());
    }
}

// Escape belongs to other programs unless there is something to cancel, so its grab follows the
// transcribing flag in both directions.
TEST(AppStateShortcutsTest, EscapeIsTakenWhileTranscribingOnly)
{
    AppStateHarness h;
    AppState& state = h.make();
    state.shortcutMonitoring().startHotkeyMonitoring();
    // Asks the handler directly as well as through the key source, so both ways agree that there
    // is nothing to cancel.
    EXPECT_FALSE(state.handleEscapeKeyPress());
    EXPECT_FALSE(h.keyEvents.press(esc));
    h.keyEvents.release(esc);
    EXPECT_FALSE(h.keyEvents.grabbedKeys().contains(esc));

    state.setIsTranscribing(true);
    // The grab is checked after the queued events have run, as the flag's change need not reach
    // the key source within the setter.
    drainEvents();
    EXPECT_TRUE(h.keyEvents.grabbedKeys().contains(esc));
    EXPECT_TRUE(h.keyEvents.press(esc));
    h.keyEvents.release(esc);

    state.setIsTranscribing(false);
    drainEvents();
    EXPECT_FALSE(h.keyEvents.grabbedKeys().contains(esc));
}

// setShortcut() returns a message when it refuses and nothing when it accepts, so EXPECT_FALSE on
// its result means success throughout.
TEST(AppStateShortcutsTest, SetShortcutValidatesAndRemembersCustomBindings)
{
    AppStateHarness h;
    AppState& state = h.make();
    const ShortcutBinding hold = state.shortcutPreferences().holdShortcut();

    EXPECT_EQ(state.shortcutPreferences().setShortcut(hold, ShortcutRole::toggle),
              QStringLiteral("Hold and tap shortcuts must be distinct."));
    // A refused binding leaves the old one in place.
    EXPECT_EQ(state.shortcutPreferences().toggleShortcut(), ShortcutBinding::defaultToggle());

    // Both roles may be disabled together. The rule that the two must differ does not apply to
    // disabled shortcuts, though they are equal.
    EXPECT_FALSE(state.shortcutPreferences().setShortcut(ShortcutBinding::disabled(), ShortcutRole::hold));
    EXPECT_FALSE(state.shortcutPreferences().setShortcut(ShortcutBinding::disabled(), ShortcutRole::toggle));
    EXPECT_TRUE(state.shortcutPreferences().holdShortcut().isDisabled());
    EXPECT_FALSE(state.shortcutPreferences().usesFnShortcut());

    // Key 96 with key code 61 in its exact set is a form that normalisation changes, so the checks
    // below can tell the recorded binding from the stored one.
    const ShortcutBinding recorded = customKey(96, {}, VirtualKeyCodeSet{kc(61)});
    EXPECT_FALSE(state.shortcutPreferences().setShortcut(recorded, ShortcutRole::hold));
    EXPECT_EQ(state.shortcutPreferences().holdShortcut(), recorded.normalizedForStorageMigration());
    // The remembered copy is the normalised binding too, so choosing it again later gives the same
    // shortcut.
    EXPECT_EQ(state.shortcutPreferences().savedCustomShortcut(ShortcutRole::hold),
              recorded.normalizedForStorageMigration());
    EXPECT_FALSE(state.shortcutPreferences().savedCustomShortcut(ShortcutRole::toggle));
    EXPECT_EQ(storedBinding(h.stored(), savedHoldKey), recorded.normalizedForStorageMigration());

    // A preset is not remembered as custom.
    EXPECT_FALSE(state.shortcutPreferences().setShortcut(ShortcutBinding::defaultHold(), ShortcutRole::toggle));
    EXPECT_FALSE(state.shortcutPreferences().savedCustomShortcut(ShortcutRole::toggle));
    EXPECT_TRUE(state.shortcutPreferences().usesFnShortcut());
}

TEST(AppStateShortcutsTest, EditModeModifierCollisionsAndConfiguration)
{
    AppStateHarness h;
    AppState& state = h.make();
    // While edit mode is off, no extra modifier may accompany a shortcut, so the permitted set is
    // empty.
    EXPECT_EQ(state.shortcutMonitoring().activeShortcutConfiguration().permittedAdditionalExactMatchModifiers,
              ShortcutModifiers());

    // Default shortcuts: Fn hold, Fn + Cmd toggle.
    state.shortcutPreferences().setCommandModeStyleChecked(CommandModeStyle::manual);
    EXPECT_FALSE(state.shortcutPreferences().commandModeManualModifierValidationMessage()); // edit mode off
    EXPECT_FALSE(state.shortcutPreferences().setCommandModeEnabled(true)); // option collides with nothing
    // With manual edit mode on, the chosen modifier is allowed on top of a shortcut, so holding
    // Option as well does not spoil an exact match.
    EXPECT_EQ(state.shortcutMonitoring().activeShortcutConfiguration().permittedAdditionalExactMatchModifiers,
              ShortcutModifiers::option());
    // The default toggle is Fn with Command, so Command could not tell an edit from an ordinary
    // tap. The refusal leaves Option as the current modifier, on which the checks below rely.
    EXPECT_EQ(state.shortcutPreferences().setCommandModeManualModifierChecked(CommandModeManualModifier::command),
              QStringLiteral("That modifier is already part of the tap shortcut."));

    state.shortcutPreferences().setShortcut(ShortcutBinding::presetBinding(ShortcutPreset::rightOption),
                                            ShortcutRole::hold);
    // Right Option is itself the hold key here, which has a message of its own, different from the
    // one for a modifier that merely accompanies another key.
    EXPECT_EQ(state.shortcutPreferences().setCommandModeManualModifierChecked(CommandModeManualModifier::option),
              QStringLiteral("That modifier is already the hold shortcut."));
    state.shortcutPreferences().setShortcut(customKey(96, ShortcutModifiers::option()), ShortcutRole::hold);
    // The hold is now key 96 with Option. Assigning it was not blocked by the edit modifier; the
    // collision is reported through this validation message.
    EXPECT_EQ(state.shortcutPreferences().commandModeManualModifierValidationMessage(),
              QStringLiteral("That modifier is already part of the hold shortcut."));
    // The hold is disabled first, so the message that follows can come from the toggle alone.
    state.shortcutPreferences().setShortcut(ShortcutBinding::disabled(), ShortcutRole::hold);
    state.shortcutPreferences().setShortcut(ShortcutBinding::presetBinding(ShortcutPreset::rightOption),
                                            ShortcutRole::toggle);
    EXPECT_EQ(state.shortcutPreferences().commandModeManualModifierValidationMessage(),
              QStringLiteral("That modifier is already the tap shortcut."));
    // Automatic style does not use the manual modifier. The collision with right Option still
    // exists in the settings, but it no longer matters and the message goes away.
    EXPECT_FALSE(state.shortcutPreferences().setCommandModeStyleChecked(CommandModeStyle::automatic));
    EXPECT_FALSE(state.shortcutPreferences().commandModeManualModifierValidationMessage());
    // The permitted set is empty again although edit mode is still on, since it depends on the
    // manual style as well.
    EXPECT_EQ(state.shortcutMonitoring().activeShortcutConfiguration().permittedAdditionalExactMatchModifiers,
              ShortcutModifiers());
}
