/*
 * Checks the value type behind a shortcut: how it is named, scored, identified, normalised, stored
 * as JSON, matched against held keys, compared with another binding and built from recorded keys.
 * The tests share no state; they build bindings from presets, from captured events or with the
 * custom helper, and mostly run tables of cases. Two distinctions run through them. Modifiers name
 * families such as command, while the exact codes name single keys with their side; and an absent
 * exact set is not the same value as an empty one.
 */
#include "shortcuts/CommandModeStyle.h"
#include "shortcuts/ShortcutBinding.h"
#include "shortcuts/ShortcutConfiguration.h"
#include "platform/KeySymbolTable.h"

#include <gtest/gtest.h>

#include <limits>

#include <QJsonDocument>

namespace {

VirtualKeyCode kc(quint16 raw)
{
    return VirtualKeyCode{raw};
}

// Leaves the preset unset. Pass nullopt for no exact codes; an empty set is a different value that
// several tests depend on. The display text K stands out wherever a name is expected to come from
// the key code instead.
ShortcutBinding custom(ShortcutBindingKind kind, quint16 key, ShortcutModifiers mods,
                       std::optional<VirtualKeyCodeSet> exact, QString display = QStringLiteral("K"))
{
    return ShortcutBinding(kc(key), display, mods, kind, std::nullopt, std::move(exact));
}

// Has the raw value 1, which is the third part of the default toggle's id further down.
const ShortcutModifiers cmd = ShortcutModifiers::command();

} // namespace

TEST(ShortcutBindingTest, DisplayNamesAndScores)
{
    struct Case {
        const char* name;
        ShortcutBinding binding;
        QString display;
        int score;
    };
    // In these cases the score is the number of modifier families: none for a bare key, 1 for
    // command, 2 for command with shift. Exact codes add nothing, so right command alone scores 0.
    // Only the right side is spelled out in a name: code 55 reads Super, 54 reads Right Super. For
    // modifier keys the name comes from the code, which is why the stored text Right Option shows
    // as Right Alt.
    const Case cases[] = {
        {"default hold", ShortcutBinding::defaultHold(), QStringLiteral("Menu"), 0},
        {"default toggle", ShortcutBinding::defaultToggle(), QStringLiteral("Super + Menu"), 1},
        {"right option preset", ShortcutBinding::presetBinding(ShortcutPreset::rightOption),
         QStringLiteral("Right Alt"), 0},
        {"f5 preset", ShortcutBinding::presetBinding(ShortcutPreset::f5), QStringLiteral("F5"), 0},
        {"disabled", ShortcutBinding::disabled(), QStringLiteral("Disabled"), 0},
        {"right command alone", custom(ShortcutBindingKind::modifierKey, 54, {}, VirtualKeyCodeSet{kc(54)}),
         QStringLiteral("Right Super"), 0},
        {"cmd shift K", custom(ShortcutBindingKind::key, 40, {cmd, ShortcutModifiers::shift()}, std::nullopt),
         QStringLiteral("Super + Shift + K"), 2},
        {"right option with left cmd",
         custom(ShortcutBindingKind::modifierKey, 61, cmd, VirtualKeyCodeSet{kc(55), kc(61)}, QStringLiteral("Right Option")),
         QStringLiteral("Super + Right Alt"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.binding.displayName(), c.display);
        EXPECT_EQ(c.binding.specificityScore(), c.score);
    }
}

TEST(ShortcutBindingTest, DefaultsAndFlags)
{
    const ShortcutBinding toggle = ShortcutBinding::defaultToggle();
    EXPECT_EQ(toggle.keyCode, kc(63));
    // The stored key text stays Fn although the shown name is Menu; the two are kept apart, and
    // equality covers the stored one.
    EXPECT_EQ(toggle.keyDisplay, QStringLiteral("Fn"));
    EXPECT_EQ(toggle.modifiers, cmd);
    EXPECT_EQ(toggle.preset, ShortcutPreset::fnKey);
    EXPECT_FALSE(toggle.exactModifierKeyCodes.has_value());
    EXPECT_FALSE(toggle.isCustom());
    EXPECT_TRUE(toggle.usesFnKey());
    // A disabled binding has no preset either, so isCustom cannot rest on the missing preset
    // alone.
    EXPECT_FALSE(ShortcutBinding::disabled().isCustom());
    EXPECT_FALSE(ShortcutBinding::disabled().usesFnKey());
    // fn as a modifier counts as much as fn as the key itself.
    EXPECT_TRUE(custom(ShortcutBindingKind::key, 0, ShortcutModifiers::function(), std::nullopt).usesFnKey());
    EXPECT_EQ(ShortcutBinding(), ShortcutBinding::disabled());

    // An id is the kind, key code, raw modifiers, preset and exact codes, joined by colons. A
    // missing preset is written as custom, even for the disabled binding.
    EXPECT_EQ(ShortcutBinding::defaultHold().id(), QStringLiteral("modifierKey:63:0:fn:"));
    EXPECT_EQ(toggle.id(), QStringLiteral("modifierKey:63:1:fn:"));
    EXPECT_EQ(ShortcutBinding::disabled().id(), QStringLiteral("disabled:0:0:custom:"));
    // The exact codes are listed in ascending order and 57, which is no modifier here, is dropped:
    // 63, 54, 57 becomes 54,63.
    EXPECT_EQ(custom(ShortcutBindingKind::key, 96, {}, VirtualKeyCodeSet{kc(63), kc(54), kc(57)}).id(),
              QStringLiteral("key:96:0:custom:54,63"));
}

TEST(ShortcutBindingTest, ModifierDisplayNamesFromExactCodes)
{
    using Names = QStringList;
    EXPECT_EQ(ShortcutBinding::modifierDisplayNames(cmd, VirtualKeyCodeSet{kc(54)}), Names{"Right Super"});
    // With both sides in the set no single side is meant, so the plain family name is used.
    EXPECT_EQ(ShortcutBinding::modifierDisplayNames(cmd, VirtualKeyCodeSet{kc(54), kc(55)}), Names{"Super"});
    EXPECT_EQ(ShortcutBinding::modifierDisplayNames({}, VirtualKeyCodeSet{kc(63)}), Names{"Menu"});
    // 57 names no modifier, so both families fall back to their plain names.
    EXPECT_EQ(ShortcutBinding::modifierDisplayNames({cmd, ShortcutModifiers::shift()}, VirtualKeyCodeSet{kc(57)}),
              (Names{"Super", "Shift"}));
    // An exact code names its side even without the family among the modifiers.
    EXPECT_EQ(ShortcutBinding::modifierDisplayNames({}, VirtualKeyCodeSet{kc(62)}), Names{"Right Ctrl"});
}

TEST(ShortcutBindingTest, NormalisationAndAddedModifiers)
{
    // The modifiers are empty while the exact set holds 61 and 57. Normalising derives the option
    // family from 61 and discards 57.
    const ShortcutBinding f5 = custom(ShortcutBindingKind::key, 96, {}, VirtualKeyCodeSet{kc(61), kc(57)});
    const ShortcutBinding n = f5.normalizedForStorageMigration();
    EXPECT_EQ(n.modifiers, ShortcutModifiers::option());
    EXPECT_EQ(n.exactModifierKeyCodes, (VirtualKeyCodeSet{kc(61)}));

    // Here 61 is the key itself and not an extra modifier, so option must not be added to the
    // modifiers and the binding stays as it was.
    const ShortcutBinding rightOption = custom(ShortcutBindingKind::modifierKey, 61, {}, VirtualKeyCodeSet{kc(61)});
    EXPECT_EQ(rightOption.normalizedForStorageMigration(), rightOption);

    // An empty exact set says nothing about sides, so normalising turns it into an absent one.
    const ShortcutBinding emptyExact = custom(ShortcutBindingKind::key, 96, {}, VirtualKeyCodeSet{});
    EXPECT_FALSE(emptyExact.normalizedForStorageMigration().exactModifierKeyCodes.has_value());
    EXPECT_EQ(ShortcutBinding::defaultToggle().normalizedForStorageMigration(), ShortcutBinding::defaultToggle());

    const ShortcutBinding added = rightOption.withAddedModifiers(cmd);
    // Adding a family to a binding with exact codes brings in both of its sides, 54 and 55. The
    // matching rule accepts either, so the added command is not tied to one side.
    EXPECT_EQ(added.exactModifierKeyCodes, (VirtualKeyCodeSet{kc(54), kc(55), kc(61)}));
    EXPECT_EQ(added.modifiers, cmd);
    EXPECT_FALSE(custom(ShortcutBindingKind::key, 96, {}, std::nullopt).withAddedModifiers(cmd).exactModifierKeyCodes);
    // An absent set stays absent and an empty one stays empty: codes are added only where some
    // exist already.
    EXPECT_EQ(emptyExact.withAddedModifiers(cmd).exactModifierKeyCodes, VirtualKeyCodeSet{});
    // Modifiers cannot bring a disabled binding to life.
    EXPECT_EQ(ShortcutBinding::disabled().withAddedModifiers(cmd), ShortcutBinding::disabled());
}

TEST(ShortcutBindingTest, JsonRoundTrip)
{
    // Includes the edges: 65535 as the largest key code, a modifier bit at position 20 that must
    // survive unread, and an empty exact set that must not come back as absent.
    const ShortcutBinding bindings[] = {
        ShortcutBinding::defaultHold(),
        ShortcutBinding::defaultToggle(),
        ShortcutBinding::disabled(),
        ShortcutBinding::presetBinding(ShortcutPreset::f5),
        custom(ShortcutBindingKind::modifierKey, 54, ShortcutModifiers(1 << 20), VirtualKeyCodeSet{kc(54), kc(60)}),
        custom(ShortcutBindingKind::key, 65535, cmd, VirtualKeyCodeSet{}),
    };
    for (const ShortcutBinding& b : bindings) {
        SCOPED_TRACE(b.id().toStdString());
        const auto decoded = ShortcutBinding::fromJson(b.toJson());
        // Decoding returns a result that holds either a value or an error text, so ok has to be
        // checked before value is read.
        ASSERT_TRUE(decoded.ok()) << decoded.error().toStdString();
        EXPECT_EQ(decoded.value(), b);
    }
    // Absent optionals are absent keys, never null; an empty exact set is an empty array.
    const QJsonObject hold = ShortcutBinding::defaultHold().toJsonObject();
    EXPECT_EQ(hold.value("preset").toString(), QStringLiteral("fn"));
    EXPECT_FALSE(hold.contains("exactModifierKeyCodes"));
    EXPECT_FALSE(ShortcutBinding::disabled().toJsonObject().contains("preset"));
    EXPECT_TRUE(custom(ShortcutBindingKind::key, 1, {}, VirtualKeyCodeSet{}).toJsonObject().value("exactModifierKeyCodes").isArray());
}

TEST(ShortcutBindingTest, JsonDecodingRules)
{
    struct Case {
        const char* json;
        bool ok;
    };
    // A null optional counts as absent and unknown keys are ignored, but the four required keys
    // must be there with the right type. Modifiers are a signed 64-bit whole number, so -5 is
    // accepted. Key codes are whole numbers from 0 to 65535: 65536, -1 and 9.5 all fail. An
    // unknown kind or preset fails the whole binding instead of being dropped.
    const Case cases[] = {
        {R"({"keyCode":96,"keyDisplay":"F5","modifiers":0,"kind":"key"})", true},
        {R"({"keyCode":96,"keyDisplay":"F5","modifiers":0,"kind":"key","preset":null,"exactModifierKeyCodes":null})", true},
        {R"({"keyCode":96,"keyDisplay":"F5","modifiers":0,"kind":"key","extra":true})", true},
        {R"({"keyCode":96,"keyDisplay":"F5","modifiers":-5,"kind":"key"})", true},
        {R"({"keyDisplay":"F5","modifiers":0,"kind":"key"})", false},
        {R"({"keyCode":96,"modifiers":0,"kind":"key"})", false},
        {R"({"keyCode":96,"keyDisplay":"F5","kind":"key"})", false},
        {R"({"keyCode":96,"keyDisplay":"F5","modifiers":0})", false},
        {R"({"keyCode":96,"keyDisplay":"F5","modifiers":0,"kind":"chord"})", false},
        {R"({"keyCode":96,"keyDisplay":"F5","modifiers":0,"kind":"key","preset":"f6"})", false},
        {R"({"keyCode":65536,"keyDisplay":"F5","modifiers":0,"kind":"key"})", false},
        {R"({"keyCode":-1,"keyDisplay":"F5","modifiers":0,"kind":"key"})", false},
        {R"({"keyCode":9.5,"keyDisplay":"F5","modifiers":0,"kind":"key"})", false},
        {R"({"keyCode":"96","keyDisplay":"F5","modifiers":0,"kind":"key"})", false},
        {R"({"keyCode":96,"keyDisplay":5,"modifiers":0,"kind":"key"})", false},
        {R"({"keyCode":96,"keyDisplay":"F5","modifiers":0.5,"kind":"key"})", false},
        // The 64-bit range holds exactly; a number beyond it is refused, never cast.
        {R"({"keyCode":96,"keyDisplay":"F5","modifiers":9223372036854775807,"kind":"key"})", true},
        {R"({"keyCode":96,"keyDisplay":"F5","modifiers":-9223372036854775808,"kind":"key"})", true},
        {R"({"keyCode":96,"keyDisplay":"F5","modifiers":9223372036854775808,"kind":"key"})", false},
        {R"({"keyCode":96,"keyDisplay":"F5","modifiers":1e19,"kind":"key"})", false},
        {R"({"keyCode":96,"keyDisplay":"F5","modifiers":-1e300,"kind":"key"})", false},
        {R"({"keyCode":1e300,"keyDisplay":"F5","modifiers":0,"kind":"key"})", false},
        {R"({"keyCode":96,"keyDisplay":"F5","modifiers":0,"kind":"key","exactModifierKeyCodes":[1e20]})", false},
        {R"({"keyCode":96,"keyDisplay":"F5","modifiers":0,"kind":"key","exactModifierKeyCodes":[54,"x"]})", false},
        {R"({"keyCode":96,"keyDisplay":"F5","modifiers":0,"kind":"key","exactModifierKeyCodes":{}})", false},
        {R"([1,2])", false},
        {R"(not json)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(ShortcutBinding::fromJson(QByteArray(c.json)).ok(), c.ok);
    }
    const auto decoded = ShortcutBinding::fromJson(
        R"({"keyCode":96,"keyDisplay":"F5","modifiers":0,"kind":"key","exactModifierKeyCodes":[54,54,57]})");
    ASSERT_TRUE(decoded.ok());
    // Repeats collapse; decoding does not normalise away the non-modifier 57.
    EXPECT_EQ(decoded.value().exactModifierKeyCodes, (VirtualKeyCodeSet{kc(54), kc(57)}));
    // A double near this size cannot hold the last digits: 9223372036854775807 would become
    // 9223372036854775808, one past the range. The number therefore has to be read as an integer.
    const auto widest =
        ShortcutBinding::fromJson(R"({"keyCode":96,"keyDisplay":"F5","modifiers":9223372036854775807,"kind":"key"})");
    ASSERT_TRUE(widest.ok());
    EXPECT_EQ(widest.value().modifiers.rawValue(), std::numeric_limits<qint64>::max()) << "not rounded through double";
    const auto bare = ShortcutBinding::fromJson(R"({"keyCode":96,"keyDisplay":"F5","modifiers":0,"kind":"key"})");
    EXPECT_FALSE(bare.value().preset.has_value());
    EXPECT_FALSE(bare.value().exactModifierKeyCodes.has_value());
}

TEST(ShortcutBindingTest, SideExactMatch)
{
    struct Case {
        VirtualKeyCodeSet exact;
        VirtualKeyCodeSet held;
        // The families whose keys may be held in addition to the exact ones.
        ShortcutModifiers permitted;
        bool matches;
    };
    // Two sides of one family in the exact set mean either or both, so {54, 55} accepts 54, 55 or
    // the pair, but not nothing. With {54} alone, holding 55 as well fails, and 56 fails unless
    // shift is permitted. Codes that are no modifiers are ignored on both sides: {57} asks for
    // nothing and so matches an empty keyboard, yet a held 58 still spoils it until option is
    // permitted.
    const Case cases[] = {
        {{kc(54)}, {kc(54)}, {}, true},
        {{kc(54)}, {kc(55)}, {}, false},
        {{kc(54)}, {kc(54), kc(55)}, {}, false},
        {{kc(54)}, {kc(54), kc(56)}, {}, false},
        {{kc(54)}, {kc(54), kc(56)}, ShortcutModifiers::shift(), true},
        {{kc(54), kc(55)}, {kc(54)}, {}, true},
        {{kc(54), kc(55)}, {kc(55)}, {}, true},
        {{kc(54), kc(55)}, {kc(54), kc(55)}, {}, true},
        {{kc(54), kc(55)}, {}, {}, false},
        {{kc(63)}, {kc(63)}, {}, true},
        {{kc(63)}, {kc(63), kc(55)}, {}, false},
        {{kc(63)}, {kc(63), kc(55)}, cmd, true},
        {{kc(57)}, {}, {}, true},
        {{kc(57)}, {kc(58)}, {}, false},
        {{kc(57)}, {kc(58)}, ShortcutModifiers::option(), true},
        {{kc(54)}, {kc(54), kc(0), kc(57)}, {}, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        // The held keys go first and the exact ones second. Both are sets of the same type, so the
        // compiler would not notice a swap.
        EXPECT_EQ(ShortcutBinding::exactModifierKeyCodesMatch(c.held, c.exact, c.permitted), c.matches);
    }
}

TEST(ShortcutBindingTest, Conflicts)
{
    const ShortcutBinding fn = ShortcutBinding::defaultHold();
    const ShortcutBinding f5 = ShortcutBinding::presetBinding(ShortcutPreset::f5);
    struct Case {
        const char* name;
        ShortcutBinding a, b;
        bool conflicts;
    };
    // Two bindings conflict when one key press could mean both. F5 with right command conflicts
    // with F5 and command of no given side, since the right key satisfies both; left against right
    // does not. fn and fn with command differ in their modifiers and may coexist, which the
    // default configuration relies on. A disabled binding conflicts with nothing, itself included.
    const Case cases[] = {
        {"fn vs fn+cmd", fn, ShortcutBinding::defaultToggle(), false},
        {"fn vs itself", fn, fn, true},
        {"f5 vs fn", f5, fn, false},
        {"f5+cmd vs f5", f5.withAddedModifiers(cmd), f5, false},
        {"f5+cmd right side vs f5+cmd", custom(ShortcutBindingKind::key, 96, cmd, VirtualKeyCodeSet{kc(54)}),
         custom(ShortcutBindingKind::key, 96, cmd, std::nullopt), true},
        {"disabled vs itself", ShortcutBinding::disabled(), ShortcutBinding::disabled(), false},
        {"disabled vs fn", ShortcutBinding::disabled(), fn, false},
        {"left vs right cmd on F5", custom(ShortcutBindingKind::key, 96, cmd, VirtualKeyCodeSet{kc(54)}),
         custom(ShortcutBindingKind::key, 96, cmd, VirtualKeyCodeSet{kc(55)}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.conflicts(c.b), c.conflicts);
        // The answer must not depend on which binding is asked.
        EXPECT_EQ(c.b.conflicts(c.a), c.conflicts);
    }
}

TEST(ShortcutBindingTest, KeyLabelsAndRecordedBindings)
{
    // A single typed character is shown in upper case, and longer text such as ab is left alone. A
    // key with a fixed name ignores what was typed: 49 is Space even when the event carries x.
    // Without an event the fixed name is all there is.
    EXPECT_EQ(ShortcutBinding::displayLabel(kc(0), CapturedKeyEvent{kc(0), "a", false}), QStringLiteral("A"));
    EXPECT_EQ(ShortcutBinding::displayLabel(kc(93), CapturedKeyEvent{kc(93), "ab", false}), QStringLiteral("ab"));
    EXPECT_EQ(ShortcutBinding::displayLabel(kc(49), CapturedKeyEvent{kc(49), "x", false}), QStringLiteral("Space"));
    EXPECT_EQ(ShortcutBinding::displayLabel(kc(53), std::nullopt), QStringLiteral("Esc"));
    EXPECT_EQ(ShortcutBinding::displayLabel(kc(42), std::nullopt), QStringLiteral("\\"));
    EXPECT_EQ(ShortcutBinding::displayLabel(kc(90), std::nullopt), QStringLiteral("F20"));

    // Text of blanks alone yields no label, and without a label there is no binding.
    EXPECT_FALSE(ShortcutBinding::from(CapturedKeyEvent{kc(93), " \n", false}, {}));
    // Differs from the accepted event below in its last field only, and that is enough to refuse
    // it.
    EXPECT_FALSE(ShortcutBinding::from(CapturedKeyEvent{kc(0), "a", true}, {}));
    // A modifier key is refused here even with itself held; such bindings are built by
    // fromModifierKeyCode.
    EXPECT_FALSE(ShortcutBinding::from(CapturedKeyEvent{kc(56), "", false}, {kc(56)}));
    const auto bareA = ShortcutBinding::from(CapturedKeyEvent{kc(0), "a", false}, {});
    ASSERT_TRUE(bareA);
    EXPECT_TRUE(bareA->modifiers.isEmpty());
    // With nothing held the exact set is absent, not empty.
    EXPECT_FALSE(bareA->exactModifierKeyCodes);
    // The held codes are used twice: 55 and 56 give the command and shift families, and they are
    // also kept as the exact codes, so a recorded shortcut remembers its sides.
    const auto cmdShiftK = ShortcutBinding::from(CapturedKeyEvent{kc(40), "k", false}, {kc(55), kc(56)});
    ASSERT_TRUE(cmdShiftK);
    EXPECT_EQ(cmdShiftK->modifiers, (ShortcutModifiers{cmd, ShortcutModifiers::shift()}));
    EXPECT_EQ(cmdShiftK->exactModifierKeyCodes, (VirtualKeyCodeSet{kc(55), kc(56)}));
    EXPECT_EQ(cmdShiftK->kind, ShortcutBindingKind::key);

    // A lone modifier is refused unless the third argument allows it. With another modifier held,
    // as in withCmd below, no permission is needed.
    EXPECT_FALSE(ShortcutBinding::fromModifierKeyCode(kc(61), {kc(61)}));
    const auto bare = ShortcutBinding::fromModifierKeyCode(kc(61), {kc(61)}, true);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->keyDisplay, QStringLiteral("Right Option"));
    EXPECT_TRUE(bare->modifiers.isEmpty());
    EXPECT_EQ(bare->exactModifierKeyCodes, VirtualKeyCodeSet{kc(61)});
    const auto withCmd = ShortcutBinding::fromModifierKeyCode(kc(61), {kc(55), kc(61)});
    ASSERT_TRUE(withCmd);
    // Option is left out because 61 is the key itself, while the exact set keeps both codes.
    EXPECT_EQ(withCmd->modifiers, cmd);
    EXPECT_EQ(withCmd->exactModifierKeyCodes, (VirtualKeyCodeSet{kc(55), kc(61)}));
    // Refused despite the permission, because the key must be among those held.
    EXPECT_FALSE(ShortcutBinding::fromModifierKeyCode(kc(61), {kc(55)}, true));
    // Refused because 57 is not one of the modifier keys.
    EXPECT_FALSE(ShortcutBinding::fromModifierKeyCode(kc(57), {kc(57)}, true));
}

TEST(ShortcutBindingTest, CommandModeRawValuesMatchExactly)
{
    // Raw values are compared with case, so a stored Option is unknown and gives no value rather
    // than a near match.
    EXPECT_FALSE(CommandModeManualModifiers::fromRawValue(QStringLiteral("Option")));
    EXPECT_EQ(CommandModeManualModifiers::fromRawValue(QStringLiteral("option")), CommandModeManualModifier::option);
    EXPECT_FALSE(CommandModeStyles::fromRawValue(QStringLiteral("Manual")));
    EXPECT_EQ(CommandModeStyles::fromRawValue(QStringLiteral("manual")), CommandModeStyle::manual);
    EXPECT_EQ(ShortcutPresets::fromRawValue(QStringLiteral("rightOption")), ShortcutPreset::rightOption);
    EXPECT_EQ(ShortcutConfiguration::disabled().hold, ShortcutBinding::disabled());
}

// Every modifier is named after the key the keyboard backend reads it from, as a PC keyboard
// prints it, and no name carries a symbol of another keyboard.
TEST(ShortcutBindingTest, ModifierNamesAreThoseOfTheKeysTheBackendReads)
{
    struct Case {
        quint32 keySymbol;
        const char* label;
    };
    // Two symbols lead to Right Alt: 0xffea and 0xfe03 arrive as one key as far as bindings are
    // concerned.
    const Case cases[] = {
        {0xffeb, "Super"},     {0xffec, "Right Super"}, {0xffe3, "Ctrl"},     {0xffe4, "Right Ctrl"},
        {0xffe9, "Alt"},       {0xffea, "Right Alt"},   {0xfe03, "Right Alt"}, {0xffe1, "Shift"},
        {0xffe2, "Right Shift"}, {0xff67, "Menu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Goes through the keyboard backend's own table, so a change to the key mapping that no
        // longer fits the labels fails here.
        const std::optional<VirtualKeyCode> code = KeySymbolTable::virtualKeyCode(c.keySymbol);
        ASSERT_TRUE(code);
        EXPECT_EQ(ShortcutBinding::exactModifierDisplayLabel(*code), QString::fromUtf8(c.label));
        // A binding of that key alone shows the same name.
        const auto alone = ShortcutBinding::fromModifierKeyCode(*code, {*code}, true);
        ASSERT_TRUE(alone);
        EXPECT_EQ(alone->displayName(), QString::fromUtf8(c.label));
    }

    // Gathers the names from the modifier specs, preset titles, command mode titles and default
    // bindings, so that one loop can check them all.
    QStringList shown;
    for (const auto& spec : ShortcutBinding::modifierDisplaySpecs()) {
        shown << spec.genericDisplayName;
        for (const auto& exact : spec.exactDisplayNames)
            shown << exact.second;
    }
    for (ShortcutPreset p : ShortcutPresets::allCases())
        shown << ShortcutPresets::title(p) << ShortcutBinding::presetBinding(p).displayName();
    for (CommandModeManualModifier m : CommandModeManualModifiers::allCases())
        shown << CommandModeManualModifiers::title(m);
    shown << ShortcutBinding::defaultToggle().displayName();
    EXPECT_EQ(ShortcutPresets::title(ShortcutPreset::fnKey), QStringLiteral("Menu"));
    EXPECT_EQ(ShortcutBinding::defaultToggle().displayName(), QStringLiteral("Super + Menu"));
    for (const QString& name : shown) {
        SCOPED_TRACE(name.toStdString());
        // The search is for substrings with case, so Command is also caught inside a longer name.
        // The stored key texts Fn and Right Option are not in the list; it holds shown names only.
        for (const char* foreign : {"⌘", "⌥", "⌃", "🌐", "Cmd", "Command", "Option", "Fn"})
            EXPECT_FALSE(name.contains(QString::fromUtf8(foreign)));
    }
}

// Bindings stored by earlier versions keep their key texts and read as the presets they were.
TEST(ShortcutBindingTest, StoredPresetBindingsReadAsBefore)
{
    const auto fn = ShortcutBinding::fromJson(R"({"keyCode":63,"keyDisplay":"Fn","modifiers":0,"kind":"modifierKey","preset":"fn"})");
    ASSERT_TRUE(fn.ok());
    // Equality includes the stored key text, so the preset has to keep Fn as its own. Changing it
    // to the shown name Menu would make bindings already stored differ from the default.
    EXPECT_EQ(fn.value(), ShortcutBinding::defaultHold());
    EXPECT_EQ(fn.value().displayName(), QStringLiteral("Menu"));
    const auto alt = ShortcutBinding::fromJson(
        R"({"keyCode":61,"keyDisplay":"Right Option","modifiers":0,"kind":"modifierKey","preset":"rightOption"})");
    ASSERT_TRUE(alt.ok());
    // The same holds for Right Option, which stays in the stored form while Right Alt is shown.
    EXPECT_EQ(alt.value(), ShortcutBinding::presetBinding(ShortcutPreset::rightOption));
    EXPECT_EQ(alt.value().displayName(), QStringLiteral("Right Alt"));
}
