/*
 * Checks which of two fake keyboards, the session's or XTest, XWaylandFallbackKeyboard uses for a
 * given session state and X focus. Each case sets up both fakes, asks the keyboard for chord, key
 * code, focused window and availability, and sends keys only if it reports itself available. The
 * fakes record what was sent, so the test can check that the expected one typed and the other
 * stayed untouched.
 */
#include "platform/wayland/XWaylandFallbackKeyboard.h"

#include "support/FakeSyntheticKeyboard.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    bool sessionRefused;   // the desktop did not allow the session's keyboard
    bool x11WindowFocused; // an XWayland window has the X focus
    bool xtestTypes;       // the keys go to XTest
};

class XWaylandFallbackKeyboardTest : public testing::TestWithParam<Case> {};

TEST_P(XWaylandFallbackKeyboardTest, TheKeysGoWhereTheyCanReachTheFocusedWindow)
{
    const Case c = GetParam();
    FakeSyntheticKeyboard session;
    FakeSyntheticKeyboard xtest;
    // The two fakes differ in focused window and in chord, so an answer taken from the wrong one
    // fails the comparisons below.
    session.focused = FocusedWindow{0xe0000001, QStringLiteral("foot"), QStringLiteral("foot"), 0};
    session.focusedChord = PasteChord::controlShiftV;
    if (c.sessionRefused)
        session.unavailable = QStringLiteral("the desktop did not allow synthetic keys");
    // An empty focus on the XTest side stands for no XWayland window having the X focus.
    xtest.focused = c.x11WindowFocused ? std::optional(FocusedWindow{7, "xterm", "XTerm", 1}) : std::nullopt;
    xtest.focusedChord = PasteChord::shiftInsert;
    XWaylandFallbackKeyboard keyboard(session, xtest);

    const PasteChord chord = keyboard.pasteChordForFocusedWindow();
    const Result<VirtualKeyCode> v = keyboard.keyCodeForCharacter(u'v');
    ASSERT_TRUE(v.ok());
    // A refusal shows only when XTest cannot step in: refused with an X11 window focused gives no
    // reason, refused without one gives a reason.
    EXPECT_EQ(keyboard.unavailableReason().has_value(), c.sessionRefused && !c.xtestTypes);
    EXPECT_EQ(keyboard.focusedWindow(), c.xtestTypes ? xtest.focused : session.focused);
    if (!keyboard.unavailableReason()) {
        EXPECT_TRUE(keyboard.sendPasteChord(chord, v.value()));
        EXPECT_TRUE(keyboard.sendKey(VirtualKey::returnKey));
    }

    FakeSyntheticKeyboard& typing = c.xtestTypes ? xtest : session;
    FakeSyntheticKeyboard& idle = c.xtestTypes ? session : xtest;
    EXPECT_EQ(chord, typing.focusedChord);
    EXPECT_TRUE(idle.sent.isEmpty());
    // The same condition as the sending block above, put in terms of the case: two entries are the
    // paste chord, then the return key.
    if (!c.sessionRefused || c.xtestTypes) {
        ASSERT_EQ(typing.sent.size(), 2);
        EXPECT_EQ(typing.sent[0].chord, typing.focusedChord);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, XWaylandFallbackKeyboardTest,
                         testing::Values(Case{"SessionKeyboardTypes", false, false, false},
                                         Case{"AnXWaylandWindowFocusedGetsXTest", false, true, true},
                                         Case{"RefusedWithAnXWaylandWindowFocusedXTestTypes", true, true, true},
                                         Case{"RefusedWithAWaylandWindowFocusedNothingTypes", true, false, false}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
