/*
 * Builds, names, matches and stores shortcut bindings. A binding has a main key, a set of
 * side-free modifiers and, optionally, an exact set of modifier keys that tells left from right.
 * Recorded keys enter through from and fromModifierKeyCode, stored ones through fromJson, and
 * isActive then tests a binding against the modifier keys held. Naming, scoring and conflict
 * detection build on these same two modifier descriptions. The static tables in the anonymous
 * namespace must agree with each other, because matching and display read different ones.
 */
#include "shortcuts/ShortcutBinding.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

VirtualKeyCode code(quint16 raw)
{
    return VirtualKeyCode{raw};
}

// One physical modifier key: its code, the side-free modifier it stands for and the label that
// tells its side.
struct ModifierKeyRow {
    VirtualKeyCode keyCode;
    ShortcutModifiers logical;
    QString exactLabel;
};

// The nine modifier keys in display order, named as a PC keyboard prints them: the keyboard
// backend reads Super as Command, Alt as Option, right Alt and AltGr as right Option, and
// the Menu key as Fn.
const QList<ModifierKeyRow>& modifierKeyRows()
{
    // The order of the rows also fixes the order of the key codes in id(), so moving a row changes
    // the ids of bindings with several exact modifier keys.
    static const QList<ModifierKeyRow> rows = {
        {code(55), ShortcutModifiers::command(), QStringLiteral("Super")},
        {code(54), ShortcutModifiers::command(), QStringLiteral("Right Super")},
        {code(59), ShortcutModifiers::control(), QStringLiteral("Ctrl")},
        {code(62), ShortcutModifiers::control(), QStringLiteral("Right Ctrl")},
        {code(58), ShortcutModifiers::option(), QStringLiteral("Alt")},
        {code(61), ShortcutModifiers::option(), QStringLiteral("Right Alt")},
        {code(56), ShortcutModifiers::shift(), QStringLiteral("Shift")},
        {code(60), ShortcutModifiers::shift(), QStringLiteral("Right Shift")},
        {code(63), ShortcutModifiers::function(), QStringLiteral("Menu")},
    };
    return rows;
}

// One side-free modifier with the codes of the keys that produce it.
struct MatchSpec {
    ShortcutModifiers logical;
    VirtualKeyCodeSet keyCodes;
};

// Groups the same keys as the rows above by modifier. A key added to one table must be added to
// the other, or isActive would apply its two checks to different sets of keys.
const QList<MatchSpec>& modifierKeyCodeMatchSpecs()
{
    static const QList<MatchSpec> specs = {
        {ShortcutModifiers::command(), {code(54), code(55)}},
        {ShortcutModifiers::control(), {code(59), code(62)}},
        {ShortcutModifiers::option(), {code(58), code(61)}},
        {ShortcutModifiers::shift(), {code(56), code(60)}},
        {ShortcutModifiers::function(), {code(63)}},
    };
    return specs;
}

VirtualKeyCodeSet intersection(const VirtualKeyCodeSet& a, const VirtualKeyCodeSet& b)
{
    VirtualKeyCodeSet out;
    for (VirtualKeyCode c : a) {
        if (b.count(c))
            out.insert(c);
    }
    return out;
}

// The key text a recorded modifier-key binding stores. Earlier versions stored these words,
// and a modifier key is always shown by its label above (Super, Right Alt, Menu, ...), so
// they stay as they are in the settings file.
const QHash<quint16, QString>& modifierKeyNames()
{
    static const QHash<quint16, QString> names = {
        {54, QStringLiteral("Right Command")}, {55, QStringLiteral("Command")},
        {56, QStringLiteral("Shift")},         {58, QStringLiteral("Option")},
        {59, QStringLiteral("Control")},       {60, QStringLiteral("Right Shift")},
        {61, QStringLiteral("Right Option")},  {62, QStringLiteral("Right Control")},
        {63, QStringLiteral("Fn")},
    };
    return names;
}

// displayLabel looks here before it reads the event's text, so code 18 is labelled "1" whatever
// text the event carries.
const QHash<quint16, QString>& specialKeyNames()
{
    static const QHash<quint16, QString> names = {
        {18, QStringLiteral("1")},     {19, QStringLiteral("2")},       {20, QStringLiteral("3")},
        {21, QStringLiteral("4")},     {23, QStringLiteral("5")},       {22, QStringLiteral("6")},
        {26, QStringLiteral("7")},     {28, QStringLiteral("8")},       {25, QStringLiteral("9")},
        {29, QStringLiteral("0")},     {27, QStringLiteral("-")},       {24, QStringLiteral("=")},
        {33, QStringLiteral("[")},     {30, QStringLiteral("]")},       {42, QStringLiteral("\\")},
        {41, QStringLiteral(";")},     {39, QStringLiteral("'")},       {43, QStringLiteral(",")},
        {47, QStringLiteral(".")},     {44, QStringLiteral("/")},       {50, QStringLiteral("`")},
        {36, QStringLiteral("↩")},     {48, QStringLiteral("⇥")},       {49, QStringLiteral("Space")},
        {51, QStringLiteral("⌫")},     {53, QStringLiteral("Esc")},     {117, QStringLiteral("Del")},
        {123, QStringLiteral("←")},    {124, QStringLiteral("→")},      {125, QStringLiteral("↓")},
        {126, QStringLiteral("↑")},    {115, QStringLiteral("Home")},   {119, QStringLiteral("End")},
        {116, QStringLiteral("Pg Up")}, {121, QStringLiteral("Pg Down")},
    };
    return names;
}

const QHash<quint16, QString>& functionKeyNames()
{
    static const QHash<quint16, QString> names = {
        {122, QStringLiteral("F1")},  {120, QStringLiteral("F2")},  {99, QStringLiteral("F3")},
        {118, QStringLiteral("F4")},  {96, QStringLiteral("F5")},   {97, QStringLiteral("F6")},
        {98, QStringLiteral("F7")},   {100, QStringLiteral("F8")},  {101, QStringLiteral("F9")},
        {109, QStringLiteral("F10")}, {103, QStringLiteral("F11")}, {111, QStringLiteral("F12")},
        {105, QStringLiteral("F13")}, {107, QStringLiteral("F14")}, {113, QStringLiteral("F15")},
        {106, QStringLiteral("F16")}, {64, QStringLiteral("F17")},  {79, QStringLiteral("F18")},
        {80, QStringLiteral("F19")},  {90, QStringLiteral("F20")},
    };
    return names;
}

// A JSON number that is a whole number within [minimum, maximum]. A double at or past
// 2^63 is refused before the cast: converting it to qint64 is undefined.
std::optional<qint64> integerValue(const QJsonValue& value, qint64 minimum, qint64 maximum)
{
    if (!value.isDouble())
        return std::nullopt;
    qint64 n = 0;
    // Going through double would round integers past 2^53: 9007199254740993 would become
    // 9007199254740992.
    if (const QVariant exact = value.toVariant(); exact.metaType().id() == QMetaType::LongLong) {
        n = exact.toLongLong(); // the parser kept it as an integer: no rounding through double
    } else {
        const double d = value.toDouble();
        // Refuses infinities, NaN and fractions such as 1.5. The lower bound is inclusive because
        // -2^63 is itself a valid qint64, while 2^63 is one too large.
        if (!std::isfinite(d) || std::floor(d) != d || d < -0x1p63 || d >= 0x1p63)
            return std::nullopt;
        n = static_cast<qint64>(d);
    }
    if (n < minimum || n > maximum)
        return std::nullopt;
    return n;
}

} // namespace

// The kind is what marks a binding as disabled. Key code 0 is just a filler here and belongs to a
// real key, so it must not be tested for that purpose.
ShortcutBinding ShortcutBinding::disabled()
{
    return ShortcutBinding(code(0), QStringLiteral("Disabled"), {}, ShortcutBindingKind::disabled, std::nullopt,
                           std::nullopt);
}

// The preset bindings are stored as they are, so their key texts keep the words earlier
// versions wrote; what the user sees is the modifier key's label.
ShortcutBinding ShortcutBinding::presetBinding(ShortcutPreset preset)
{
    switch (preset) {
    case ShortcutPreset::fnKey:
        return ShortcutBinding(code(63), QStringLiteral("Fn"), {}, ShortcutBindingKind::modifierKey, preset,
                               std::nullopt);
    case ShortcutPreset::rightOption:
        return ShortcutBinding(code(61), QStringLiteral("Right Option"), {}, ShortcutBindingKind::modifierKey, preset,
                               std::nullopt);
    case ShortcutPreset::f5:
        return ShortcutBinding(code(96), QStringLiteral("F5"), {}, ShortcutBindingKind::key, preset, std::nullopt);
    }
    // Reached only by a preset value that has no case above.
    return disabled();
}

ShortcutBinding ShortcutBinding::defaultHold()
{
    return presetBinding(ShortcutPreset::fnKey);
}

// The default hold key has no exact set, so only the side-free modifiers grow and either Super key
// will do. While Super and Menu are held, isActive is true for both defaults; their specificity
// scores are 1 for toggle and 0 for hold.
ShortcutBinding ShortcutBinding::defaultToggle()
{
    return defaultHold().withAddedModifiers(ShortcutModifiers::command());
}

// Joins kind, key code, modifiers, preset and exact keys with colons. The exact keys go through
// the display order, so the set {60, 55} reads "55,60". Codes that are not modifier keys are left
// out, and an absent exact set gives the same text as an empty one. keyDisplay is not part of the
// id.
QString ShortcutBinding::id() const
{
    QStringList exact;
    for (VirtualKeyCode c : orderedExactModifierKeyCodes(exactModifierKeyCodes.value_or(VirtualKeyCodeSet{})))
        exact << QString::number(rawKeyCode(c));
    return QStringList{ShortcutBindingKinds::rawValue(kind), QString::number(rawKeyCode(keyCode)),
                       QString::number(modifiers.rawValue()),
                       preset ? ShortcutPresets::rawValue(*preset) : QStringLiteral("custom"),
                       exact.join(QLatin1Char(','))}
        .join(QLatin1Char(':'));
}

// Fn counts both as the main key and as an added modifier.
bool ShortcutBinding::usesFnKey() const
{
    if (isDisabled())
        return false;
    return keyCode == VirtualKey::function || modifiers.contains(ShortcutModifiers::function());
}

// A modifier-key binding qualifies by its kind alone; an ordinary key qualifies once it has an
// exact set, even an empty one.
bool ShortcutBinding::requiresExactModifierMatch() const
{
    return kind == ShortcutBindingKind::modifierKey || exactModifierKeyCodes.has_value();
}

QStringList ShortcutBinding::modifierDisplayNames() const
{
    std::optional<VirtualKeyCodeSet> displayed;
    if (exactModifierKeyCodes) {
        VirtualKeyCodeSet codes = *exactModifierKeyCodes;
        // The main key is part of its own exact set and is named separately by primaryDisplayName.
        // Without this step, Right Super recorded with Shift would read "Right Super + Shift +
        // Right Super" instead of "Shift + Right Super".
        if (kind == ShortcutBindingKind::modifierKey)
            codes.erase(keyCode);
        displayed = normalizedExactModifierKeyCodes(codes);
    }
    return modifierDisplayNames(modifiers, displayed);
}

QString ShortcutBinding::primaryDisplayName() const
{
    // A modifier key is shown by its keyboard label and not by the stored text: code 61 is stored
    // as "Right Option" and shown as "Right Alt". Other keys show their stored text.
    if (kind == ShortcutBindingKind::modifierKey) {
        if (auto label = exactModifierDisplayLabel(keyCode))
            return *label;
    }
    return keyDisplay;
}

QString ShortcutBinding::displayName() const
{
    if (isDisabled())
        return QStringLiteral("Disabled");
    QStringList parts = modifierDisplayNames();
    parts << primaryDisplayName();
    return parts.join(QStringLiteral(" + "));
}

QString ShortcutBinding::selectionTitle() const
{
    return preset ? ShortcutPresets::title(*preset) : displayName();
}

// Counts the modifiers as displayed, without the main key. A modifier whose two sides are both in
// the exact set has one name and so counts once.
int ShortcutBinding::specificityScore() const
{
    return static_cast<int>(modifierDisplayNames().size());
}

ShortcutBinding ShortcutBinding::withAddedModifiers(ShortcutModifiers added) const
{
    if (isDisabled())
        return *this;
    ShortcutBinding result = *this;
    result.modifiers = modifiers.united(added);
    // With exact keys present, the added modifiers must join them, or the exact match would reject
    // the very keys just added. Both sides are inserted, which the match reads as either side:
    // {59} plus Shift becomes {56, 59, 60}, meaning left Ctrl with any Shift.
    if (exactModifierKeyCodes && !exactModifierKeyCodes->empty()) {
        VirtualKeyCodeSet codes = normalizedExactModifierKeyCodes(exactModifierKeyCodes).value_or(VirtualKeyCodeSet{});
        for (VirtualKeyCode c : exactModifierKeyCodesPreservingSides(added))
            codes.insert(c);
        result.exactModifierKeyCodes = codes;
    }
    return result;
}

// Makes the two modifier descriptions agree: each modifier named by an exact key is added to the
// side-free set, so a key binding with exact {61} gains Option. An exact set without any modifier
// key becomes none.
ShortcutBinding ShortcutBinding::normalizedForStorageMigration() const
{
    const std::optional<VirtualKeyCodeSet> normalized = normalizedExactModifierKeyCodes(exactModifierKeyCodes);
    VirtualKeyCodeSet sides = normalized.value_or(VirtualKeyCodeSet{});
    // A modifier key's own side stays in the exact set but must not make it a modifier of itself,
    // in line with what fromModifierKeyCode builds.
    if (kind == ShortcutBindingKind::modifierKey)
        sides.erase(keyCode);
    ShortcutBinding result = *this;
    result.modifiers = modifiers.united(modifiersForKeyCodes(sides));
    result.exactModifierKeyCodes = normalized;
    return result;
}

bool ShortcutBinding::isActive(const VirtualKeyCodeSet& held) const
{
    // Extra modifiers pass this first test. A binding with Command and no exact set is therefore
    // active for held {54, 56}, while the same binding with exact {54} is refused below because of
    // the Shift key.
    if (!modifiersForKeyCodes(held).contains(modifiers))
        return false;
    if (exactModifierKeyCodes && !exactModifierKeyCodesMatch(held, exactModifierKeyCodes))
        return false;
    switch (kind) {
    case ShortcutBindingKind::disabled:
        return false;
    // The main key is not looked at, so true means just that the modifiers fit. The caller has to
    // check that the key itself was pressed.
    case ShortcutBindingKind::key:
        return true;
    case ShortcutBindingKind::modifierKey:
        return held.count(keyCode) > 0;
    }
    return false;
}

// Modifiers are ignored here; conflicts compares them afterwards.
bool ShortcutBinding::primaryInputOverlaps(const ShortcutBinding& other) const
{
    return kind == other.kind && kind != ShortcutBindingKind::disabled && keyCode == other.keyCode;
}

// Decides by trial: two bindings on the same main key conflict if their scores are equal and some
// combination of held modifier keys makes both active. With equal scores, exact {55} conflicts
// with plain Command, since held {55} fits both, but not with exact {54}, since no held set fits
// both.
bool ShortcutBinding::conflicts(const ShortcutBinding& other) const
{
    if (isDisabled() || other.isDisabled() || !primaryInputOverlaps(other))
        return false;
    // Each position in this list is a bit of the mask below. The list must hold the same keys as
    // the modifier tables, and its length must match the loop's limit.
    static const QList<VirtualKeyCode> sorted = {code(54), code(55), code(56), code(58), code(59),
                                                 code(60), code(61), code(62), code(63)};
    const int myScore = specificityScore();
    const int otherScore = other.specificityScore();
    if (myScore != otherScore)
        return false; // no combination can fire both with equal scores
    // Nine keys give 2^9 = 512 combinations, the empty one included. Mask 5 has bits 0 and 2 set
    // and stands for held {54, 56}.
    for (int mask = 0; mask < 512; ++mask) {
        VirtualKeyCodeSet held;
        for (int i = 0; i < sorted.size(); ++i) {
            if (mask & (1 << i))
                held.insert(sorted[i]);
        }
        if (isActive(held) && other.isActive(held))
            return true;
    }
    return false;
}

QJsonObject ShortcutBinding::toJsonObject() const
{
    QJsonObject object;
    object.insert(QStringLiteral("keyCode"), rawKeyCode(keyCode));
    object.insert(QStringLiteral("keyDisplay"), keyDisplay);
    object.insert(QStringLiteral("modifiers"), modifiers.rawValue());
    object.insert(QStringLiteral("kind"), ShortcutBindingKinds::rawValue(kind));
    // Unset optional fields are left out instead of written as null. An empty exact set is written
    // as an empty array, so fromJsonObject can tell it from an absent one.
    if (preset)
        object.insert(QStringLiteral("preset"), ShortcutPresets::rawValue(*preset));
    if (exactModifierKeyCodes) {
        QJsonArray codes;
        for (VirtualKeyCode c : *exactModifierKeyCodes)
            codes.append(rawKeyCode(c));
        object.insert(QStringLiteral("exactModifierKeyCodes"), codes);
    }
    return object;
}

QByteArray ShortcutBinding::toJson() const
{
    return QJsonDocument(toJsonObject()).toJson(QJsonDocument::Compact);
}

// Checks the fields one by one and returns the first failure, so no partly filled binding gets
// out. Unknown extra fields are ignored.
Result<ShortcutBinding> ShortcutBinding::fromJsonObject(const QJsonObject& object)
{
    using R = Result<ShortcutBinding>;
    const auto keyCodeValue = integerValue(object.value(QStringLiteral("keyCode")), 0, 65535);
    if (!keyCodeValue)
        return R::failure(QStringLiteral("\"keyCode\" is missing or not a key code"));
    const QJsonValue keyDisplayValue = object.value(QStringLiteral("keyDisplay"));
    if (!keyDisplayValue.isString())
        return R::failure(QStringLiteral("\"keyDisplay\" is missing or not a string"));
    // The range is that of the type itself, so this checks for an integer and does not check which
    // modifier bits are set.
    const auto modifiersValue = integerValue(object.value(QStringLiteral("modifiers")),
                                             std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    if (!modifiersValue)
        return R::failure(QStringLiteral("\"modifiers\" is missing or not an integer"));
    const QJsonValue kindValue = object.value(QStringLiteral("kind"));
    const auto kind = kindValue.isString() ? ShortcutBindingKinds::fromRawValue(kindValue.toString()) : std::nullopt;
    if (!kind)
        return R::failure(QStringLiteral("\"kind\" is missing or unknown"));

    std::optional<ShortcutPreset> preset;
    const QJsonValue presetValue = object.value(QStringLiteral("preset"));
    // Absent and null both mean no preset. A value that is present but has the wrong type or an
    // unknown name fails the whole binding instead of being dropped.
    if (!presetValue.isUndefined() && !presetValue.isNull()) {
        if (!presetValue.isString())
            return R::failure(QStringLiteral("\"preset\" is not a string"));
        preset = ShortcutPresets::fromRawValue(presetValue.toString());
        if (!preset)
            return R::failure(QStringLiteral("\"preset\" is unknown"));
    }

    std::optional<VirtualKeyCodeSet> exact;
    const QJsonValue exactValue = object.value(QStringLiteral("exactModifierKeyCodes"));
    if (!exactValue.isUndefined() && !exactValue.isNull()) {
        if (!exactValue.isArray())
            return R::failure(QStringLiteral("\"exactModifierKeyCodes\" is not an array"));
        VirtualKeyCodeSet codes;
        for (const QJsonValue& element : exactValue.toArray()) {
            // Any 16-bit code is accepted here, modifier key or not. Codes that are not modifier
            // keys are filtered out later by normalizedExactModifierKeyCodes.
            const auto c = integerValue(element, 0, 65535);
            if (!c)
                return R::failure(QStringLiteral("\"exactModifierKeyCodes\" holds a value that is not a key code"));
            codes.insert(code(static_cast<quint16>(*c)));
        }
        exact = codes;
    }
    return ShortcutBinding(code(static_cast<quint16>(*keyCodeValue)), keyDisplayValue.toString(),
                           ShortcutModifiers(*modifiersValue), *kind, preset, exact);
}

// Malformed text fails with the parser's own message. Valid JSON whose top level is an array is
// refused as well.
Result<ShortcutBinding> ShortcutBinding::fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return Result<ShortcutBinding>::failure(error.errorString());
    if (!document.isObject())
        return Result<ShortcutBinding>::failure(QStringLiteral("not a JSON object"));
    return fromJsonObject(document.object());
}

const VirtualKeyCodeSet& ShortcutBinding::modifierKeyCodes()
{
    // Built once from the rows on first use, so the returned reference stays valid for the rest of
    // the program.
    static const VirtualKeyCodeSet codes = [] {
        VirtualKeyCodeSet s;
        for (const ModifierKeyRow& row : modifierKeyRows())
            s.insert(row.keyCode);
        return s;
    }();
    return codes;
}

bool ShortcutBinding::isModifierKeyCode(VirtualKeyCode keyCode)
{
    return modifierKeyCodes().count(keyCode) > 0;
}

const QList<VirtualKeyCode>& ShortcutBinding::modifierDisplayOrder()
{
    static const QList<VirtualKeyCode> order = [] {
        QList<VirtualKeyCode> list;
        for (const ModifierKeyRow& row : modifierKeyRows())
            list << row.keyCode;
        return list;
    }();
    return order;
}

// The labels repeat those in modifierKeyRows and have to change together with them. Otherwise a
// key would have one name as an added modifier and another as the main key.
const QList<ShortcutBinding::ModifierDisplaySpec>& ShortcutBinding::modifierDisplaySpecs()
{
    static const QList<ModifierDisplaySpec> specs = {
        {ShortcutModifiers::command(),
         QStringLiteral("Super"),
         {{code(55), QStringLiteral("Super")}, {code(54), QStringLiteral("Right Super")}}},
        {ShortcutModifiers::control(),
         QStringLiteral("Ctrl"),
         {{code(59), QStringLiteral("Ctrl")}, {code(62), QStringLiteral("Right Ctrl")}}},
        {ShortcutModifiers::option(),
         QStringLiteral("Alt"),
         {{code(58), QStringLiteral("Alt")}, {code(61), QStringLiteral("Right Alt")}}},
        {ShortcutModifiers::shift(),
         QStringLiteral("Shift"),
         {{code(56), QStringLiteral("Shift")}, {code(60), QStringLiteral("Right Shift")}}},
        {ShortcutModifiers::function(), QStringLiteral("Menu"), {{code(63), QStringLiteral("Menu")}}},
    };
    return specs;
}

std::optional<ShortcutModifiers> ShortcutBinding::logicalModifier(VirtualKeyCode keyCode)
{
    for (const ModifierKeyRow& row : modifierKeyRows()) {
        if (row.keyCode == keyCode)
            return row.logical;
    }
    return std::nullopt;
}

// Codes that are not modifier keys add nothing, and both sides of a pair add the same modifier:
// {54, 55} gives just Command.
ShortcutModifiers ShortcutBinding::modifiersForKeyCodes(const VirtualKeyCodeSet& keyCodes)
{
    ShortcutModifiers result;
    for (VirtualKeyCode c : keyCodes) {
        if (auto m = logicalModifier(c))
            result |= *m;
    }
    return result;
}

std::optional<QString> ShortcutBinding::exactModifierDisplayLabel(VirtualKeyCode keyCode)
{
    for (const ModifierKeyRow& row : modifierKeyRows()) {
        if (row.keyCode == keyCode)
            return row.exactLabel;
    }
    return std::nullopt;
}

// Unset, empty and free of modifier keys all become none, so a set that is returned has at least
// one modifier key in it.
std::optional<VirtualKeyCodeSet> ShortcutBinding::normalizedExactModifierKeyCodes(
    const std::optional<VirtualKeyCodeSet>& codes)
{
    if (!codes)
        return std::nullopt;
    VirtualKeyCodeSet filtered = intersection(*codes, modifierKeyCodes());
    if (filtered.empty())
        return std::nullopt;
    return filtered;
}

// Walks the display order instead of the set, which gives the same list for the same keys and
// drops codes that are not modifier keys: {60, 59, 55} becomes 55, 59, 60.
QList<VirtualKeyCode> ShortcutBinding::orderedExactModifierKeyCodes(const VirtualKeyCodeSet& codes)
{
    QList<VirtualKeyCode> ordered;
    for (VirtualKeyCode c : modifierDisplayOrder()) {
        if (codes.count(c))
            ordered << c;
    }
    return ordered;
}

// Returns the keys of both sides for each modifier, so Shift gives {56, 60}. In an exact set such
// a pair is matched by either side.
VirtualKeyCodeSet ShortcutBinding::exactModifierKeyCodesPreservingSides(ShortcutModifiers mods)
{
    return matchingModifierKeyCodes(mods);
}

QStringList ShortcutBinding::modifierDisplayNames(ShortcutModifiers mods,
                                                  const std::optional<VirtualKeyCodeSet>& exactModifierKeyCodes)
{
    const VirtualKeyCodeSet exact = normalizedExactModifierKeyCodes(exactModifierKeyCodes).value_or(VirtualKeyCodeSet{});
    QStringList names;
    for (const ModifierDisplaySpec& spec : modifierDisplaySpecs()) {
        bool all = true;
        QStringList exactNames;
        for (const auto& [c, name] : spec.exactDisplayNames) {
            if (exact.count(c))
                exactNames << name;
            else
                all = false;
        }
        // Both sides in the exact set mean that either will do, so the side-free name is used.
        // With no side in the set, the modifier is named if mods has it. A single side is named by
        // its own label: exact {54} with Command and Shift in mods gives "Right Super" and
        // "Shift".
        if (all) {
            names << spec.genericDisplayName;
        } else if (exactNames.isEmpty()) {
            if (mods.contains(spec.logicalModifier))
                names << spec.genericDisplayName;
        } else {
            names << exactNames;
        }
    }
    return names;
}

// Picks one key per modifier. Fn has a single key, so its own code stands in for a left side.
VirtualKeyCodeSet ShortcutBinding::leftSideModifierKeyCodes(ShortcutModifiers mods)
{
    VirtualKeyCodeSet codes;
    if (mods.contains(ShortcutModifiers::command()))
        codes.insert(code(55));
    if (mods.contains(ShortcutModifiers::control()))
        codes.insert(code(59));
    if (mods.contains(ShortcutModifiers::option()))
        codes.insert(code(58));
    if (mods.contains(ShortcutModifiers::shift()))
        codes.insert(code(56));
    if (mods.contains(ShortcutModifiers::function()))
        codes.insert(code(63));
    return codes;
}

// Maps a right-side key to its left counterpart. Left-side keys, Fn and ordinary keys come back
// unchanged.
VirtualKeyCode ShortcutBinding::canonicalModifierKeyCode(VirtualKeyCode keyCode)
{
    switch (rawKeyCode(keyCode)) {
    case 54:
        return code(55);
    case 60:
        return code(56);
    case 61:
        return code(58);
    case 62:
        return code(59);
    default:
        return keyCode;
    }
}

// Expects a left-side code such as canonicalModifierKeyCode returns. Code 54 passed directly would
// get the fallback text and not "Super".
QString ShortcutBinding::logicalModifierDisplayLabel(VirtualKeyCode keyCode)
{
    switch (rawKeyCode(keyCode)) {
    case 55:
        return QStringLiteral("Super");
    case 59:
        return QStringLiteral("Ctrl");
    case 58:
        return QStringLiteral("Alt");
    case 56:
        return QStringLiteral("Shift");
    case 63:
        return QStringLiteral("Menu");
    default:
        return QStringLiteral("Modifier");
    }
}

// Gives the same answer as logicalModifier, but reads the table that groups keys by modifier.
std::optional<ShortcutModifiers> ShortcutBinding::modifier(VirtualKeyCode keyCode)
{
    for (const MatchSpec& spec : modifierKeyCodeMatchSpecs()) {
        if (spec.keyCodes.count(keyCode))
            return spec.logical;
    }
    return std::nullopt;
}

VirtualKeyCodeSet ShortcutBinding::matchingModifierKeyCodes(ShortcutModifiers mods)
{
    VirtualKeyCodeSet codes;
    for (VirtualKeyCode c : modifierKeyCodes()) {
        if (auto m = logicalModifier(c); m && mods.contains(*m))
            codes.insert(c);
    }
    return codes;
}

// Compares held and expected keys separately for each modifier. With exact {55, 56, 60}, held {55,
// 56} matches: left Super alone and one of the two Shifts. Held {54, 55, 56} does not, because
// Right Super is down beside the left one that was asked for. Held codes that are not modifier
// keys have no effect.
bool ShortcutBinding::exactModifierKeyCodesMatch(const VirtualKeyCodeSet& held,
                                                 const std::optional<VirtualKeyCodeSet>& exactModifierKeyCodes,
                                                 ShortcutModifiers permitted)
{
    // No usable exact set leaves nothing expected, so the match then holds just when no modifier
    // is held beyond the permitted ones.
    const VirtualKeyCodeSet expectedAll =
        normalizedExactModifierKeyCodes(exactModifierKeyCodes).value_or(VirtualKeyCodeSet{});
    for (const MatchSpec& spec : modifierKeyCodeMatchSpecs()) {
        const VirtualKeyCodeSet expected = intersection(expectedAll, spec.keyCodes);
        const VirtualKeyCodeSet pressed = intersection(held, spec.keyCodes);
        if (expected.empty()) {
            // A modifier that was not asked for breaks the match unless the caller permits it.
            if (!pressed.empty() && !permitted.contains(spec.logical))
                return false;
        } else if (expected == spec.keyCodes) {
            // Both sides expected means either: one of them is enough, and both together fit too.
            if (pressed.empty())
                return false;
        } else if (pressed != expected) {
            // One side expected means that side alone, so the opposite key held in its place or in
            // addition fails.
            return false;
        }
    }
    return true;
}

// Looks for a fixed name first and uses the event's text just for keys without one. Modifier keys
// get the words that are stored, not the labels shown to the user. An unnamed key without an event
// gives an empty text, which from treats as a key that cannot be recorded.
QString ShortcutBinding::displayLabel(VirtualKeyCode keyCode, const std::optional<CapturedKeyEvent>& event)
{
    const quint16 raw = rawKeyCode(keyCode);
    if (auto it = modifierKeyNames().constFind(raw); it != modifierKeyNames().constEnd())
        return *it;
    if (auto it = specialKeyNames().constFind(raw); it != specialKeyNames().constEnd())
        return *it;
    if (auto it = functionKeyNames().constFind(raw); it != functionKeyNames().constEnd())
        return *it;
    const QString trimmed = event ? event->charactersIgnoringModifiers.trimmed() : QString();
    // One visible character, counting a surrogate pair as one.
    if (trimmed.size() == 1 || (trimmed.size() == 2 && trimmed.at(0).isHighSurrogate()))
        return trimmed.toUpper();
    // Longer texts keep their case, unlike the single characters above.
    return trimmed;
}

std::optional<ShortcutBinding> ShortcutBinding::from(const CapturedKeyEvent& event,
                                                     const VirtualKeyCodeSet& pressedModifierKeyCodes)
{
    // A repeat belongs to a press already seen, and a modifier key is recorded through
    // fromModifierKeyCode instead.
    if (event.isRepeat || isModifierKeyCode(event.keyCode))
        return std::nullopt;
    const QString label = displayLabel(event.keyCode, event);
    if (label.isEmpty())
        return std::nullopt;
    // The held keys are stored twice, without sides as modifiers and with sides as the exact set.
    // If no modifier is held, the exact set is none and the binding makes no demand on modifiers.
    return ShortcutBinding(event.keyCode, label, modifiersForKeyCodes(pressedModifierKeyCodes), ShortcutBindingKind::key,
                           std::nullopt, normalizedExactModifierKeyCodes(pressedModifierKeyCodes));
}

// Records a modifier key as the main key. For code 61 with {59, 61} held, the modifiers are
// Control, the exact set is {59, 61} and the stored text is "Right Option"; it is displayed as
// "Ctrl + Right Alt".
std::optional<ShortcutBinding> ShortcutBinding::fromModifierKeyCode(VirtualKeyCode keyCode,
                                                                    const VirtualKeyCodeSet& pressedModifierKeyCodes,
                                                                    bool allowBareModifier)
{
    if (!isModifierKeyCode(keyCode))
        return std::nullopt;
    const auto own = logicalModifier(keyCode);
    if (!own)
        return std::nullopt;
    ShortcutModifiers held = modifiersForKeyCodes(pressedModifierKeyCodes);
    // The pressed set has to include the key's own modifier, so the caller must add the key to the
    // set before calling.
    if (!held.contains(*own))
        return std::nullopt;
    // The key's own modifier is taken out so that what remains are the additional ones. If none
    // remain, the key is bare and is accepted only when the caller allows it. Holding both Alt
    // keys also counts as bare, because they share one modifier.
    held = held.subtracted(*own);
    if (!allowBareModifier && held.isEmpty())
        return std::nullopt;
    return ShortcutBinding(keyCode, displayLabel(keyCode, std::nullopt), held, ShortcutBindingKind::modifierKey,
                           std::nullopt, normalizedExactModifierKeyCodes(pressedModifierKeyCodes));
}

// The id leaves out keyDisplay, so the text is hashed separately to let bindings that differ only
// in their text spread apart.
size_t qHash(const ShortcutBinding& binding, size_t seed)
{
    return qHash(binding.id(), seed) ^ qHash(binding.keyDisplay, seed);
}
