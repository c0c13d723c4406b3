/*
 * Checks how the raw flag bits of a key event become pressed modifier keys, for the event's own
 * key and for the whole set.
 */
#include "shortcuts/ModifierKeyEventState.h"

#include <gtest/gtest.h>

namespace {
VirtualKeyCode kc(quint16 raw)
{
    return VirtualKeyCode{raw};
}
using S = ModifierKeyEventState;
} // namespace

TEST(ModifierKeyEventStateTest, SidesAndFn)
{
    EXPECT_FALSE(S::isKeyDown({kc(57), S::leftShift}));
    EXPECT_FALSE(S::isKeyDown({kc(0), 0}));
    EXPECT_EQ(S::isKeyDown({kc(62), S::rightControl}), true);
    EXPECT_EQ(S::isKeyDown({kc(62), 0x0080}), false);

    EXPECT_EQ(S::pressedModifierKeyCodes({kc(0), S::leftCommand | S::rightCommand}, std::nullopt),
              (VirtualKeyCodeSet{kc(54), kc(55)}));
    EXPECT_TRUE(S::pressedModifierKeyCodes({kc(0), 0x0080}, std::nullopt).empty());
    // Side-free command flag alone names no key.
    EXPECT_TRUE(S::pressedModifierKeyCodes({kc(0), 0x100000}, std::nullopt).empty());

    // A given second argument overrides the function flag: false drops fn although the flag is
    // set, true adds code 63 with no flags, and nullopt lets the flag decide.
    EXPECT_EQ(S::pressedModifierKeyCodes({kc(0), S::functionFlag}, false), VirtualKeyCodeSet{});
    EXPECT_EQ(S::pressedModifierKeyCodes({kc(0), 0}, true), VirtualKeyCodeSet{kc(63)});
    EXPECT_EQ(S::pressedModifierKeyCodes({kc(0), S::functionFlag}, std::nullopt), VirtualKeyCodeSet{kc(63)});

    // All nine codes turned into flags and read back give the same nine.
    const VirtualKeyCodeSet all = {kc(54), kc(55), kc(56), kc(58), kc(59), kc(60), kc(61), kc(62), kc(63)};
    EXPECT_EQ(S::pressedModifierKeyCodes({kc(0), S::flags(all)}, std::nullopt), all);
}
