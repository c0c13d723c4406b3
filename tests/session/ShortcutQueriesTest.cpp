// The small shortcut queries of the session: which roles are on, the start delay in
// milliseconds and the one-line status.
#include "support/AppStateHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Sets both shortcuts, starts monitoring and compares the enabled flags and the status text. The
// flags follow the bindings alone, while a monitoring failure replaces the text whatever is
// enabled.
TEST(ShortcutQueries, EnabledRolesAndStatusText)
{
    const ShortcutBinding hold = ShortcutBinding::defaultHold();
    const ShortcutBinding toggle = ShortcutBinding::defaultToggle();
    const ShortcutBinding off = ShortcutBinding::disabled();
    struct Case {
        const char* name;
        ShortcutBinding hold, toggle;
        bool monitoringFails;
        bool holdEnabled, toggleEnabled;
        QString text;
    };
    const Case cases[] = {
        {"both", hold, toggle, false, true, true,
         "Hold " + hold.displayName() + " or tap " + toggle.displayName() + " to dictate"},
        {"hold only", hold, off, false, true, false, "Hold " + hold.displayName() + " to dictate"},
        {"toggle only", off, toggle, false, false, true, "Tap " + toggle.displayName() + " to dictate"},
        {"neither", off, off, false, false, false, "No dictation shortcut enabled"},
        {"monitoring failed wins", hold, toggle, true, true, true, "Global shortcuts unavailable"},
        {"monitoring failed, nothing enabled", off, off, true, false, false, "Global shortcuts unavailable"},
    };
    // With equal names, a text that swapped the two roles would still pass.
    ASSERT_NE(hold.displayName(), toggle.displayName()) << "the texts must tell the roles apart";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppStateHarness h;
        AppState& state = h.make();
        state.shortcutPreferences().setHoldShortcut(c.hold);
        state.shortcutPreferences().setToggleShortcut(c.toggle);
        // Has to be set before monitoring starts, as the subscription is attempted then.
        h.keyEvents.failSubscribe = c.monitoringFails;
        state.shortcutMonitoring().startHotkeyMonitoring();
        // Makes sure the failure was really provoked, or really absent, before the text is judged
        // by it.
        ASSERT_EQ(state.shortcutMonitoring().hotkeyMonitoringErrorMessage().has_value(), c.monitoringFails);
        EXPECT_EQ(state.shortcutPreferences().hasEnabledHoldShortcut(), c.holdEnabled);
        EXPECT_EQ(state.shortcutPreferences().hasEnabledToggleShortcut(), c.toggleEnabled);
        EXPECT_EQ(state.shortcutPreferences().shortcutStatusText(), c.text);
        state.shortcutMonitoring().stopHotkeyMonitoring();
    }
}

TEST(ShortcutQueries, StartDelayInMilliseconds)
{
    // Still finite after multiplying by 1000, so it tests the range check rather than the check
    // for infinity.
    const double huge = 1e300;
    struct Case {
        double seconds;
        // Empty when the delay has no 64-bit millisecond value: out of range, infinite or not a
        // number.
        std::optional<qint64> milliseconds;
    };
    // The limit lies between two rows: 9.2e15 s is 9.2e18 ms, just under the largest qint64 of
    // about 9.223e18. Negative delays are converted, not clamped to zero: -0.0125 s is -12.5 ms
    // and gives -13.
    const Case cases[] = {
        {0.0, 0},
        {0.0125, 13}, // a half rounds away from zero
        {0.5, 500},
        {0.0004, 0},
        {0.0006, 1},
        {-0.0125, -13},
        {2.0, 2000},
        {9.2e15, qint64(9'200'000'000'000'000'000)},
        {9.3e15, std::nullopt}, // 9.3e18 ms does not fit 64 bits
        {huge, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    // One state serves all rows, since each row overwrites the delay of the one before.
    AppStateHarness h;
    AppState& state = h.make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        state.setShortcutStartDelay(c.seconds);
        EXPECT_EQ(state.shortcutPreferences().shortcutStartDelayMilliseconds(), c.milliseconds);
    }
}

} // namespace
