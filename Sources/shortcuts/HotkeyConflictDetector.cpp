/*
 * Looks up whether a shortcut equals an entry in the table of system shortcuts and names the
 * owners and the meaning of the match. Display text is first split into modifiers and a key, which
 * then go through the same lookup as ready-made lists. The shorter overloads read the desktop from
 * the environment and pass no settings.
 */
#include "shortcuts/HotkeyConflictDetector.h"

#include "shortcuts/SystemShortcutTable.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace {

// Spellings of modifiers, with spaces removed: the bare words, the names the shortcut model
// shows (the right-hand keys with "Right"), and those earlier versions showed (a word and a
// glyph), which stored texts may still hold.
const QHash<QString, QString>& modifierSpellings()
{
    // Entries must be written without spaces, as the display text has lost its own before the
    // lookup, and letter case counts. Left and right keys share a value, so the side plays no part
    // in a conflict.
    static const QHash<QString, QString> spellings = {
        {"Super", "cmd"},          {"RightSuper", "cmd"},     {"Win", "cmd"},
        {"Meta", "cmd"},           {QStringLiteral("⌘"), "cmd"}, {"Cmd", "cmd"},
        {"Command", "cmd"},        {QStringLiteral("Cmd⌘"), "cmd"}, {QStringLiteral("RightCmd⌘"), "cmd"},
        {"Shift", "shift"},        {"RightShift", "shift"},   {QStringLiteral("⇧"), "shift"},
        {QStringLiteral("Shift⇧"), "shift"}, {QStringLiteral("RightShift⇧"), "shift"},
        {"Alt", "opt"},            {"RightAlt", "opt"},       {"AltGr", "opt"},
        {QStringLiteral("⌥"), "opt"}, {"Option", "opt"},      {"Opt", "opt"},
        {QStringLiteral("Option⌥"), "opt"}, {QStringLiteral("RightOption⌥"), "opt"},
        {"Ctrl", "ctrl"},          {"RightCtrl", "ctrl"},     {"Control", "ctrl"},
        {QStringLiteral("⌃"), "ctrl"}, {QStringLiteral("Ctrl⌃"), "ctrl"}, {QStringLiteral("RightCtrl⌃"), "ctrl"},
        {"Menu", "fn"},            {"Fn", "fn"},              {QStringLiteral("Fn🌐"), "fn"},
    };
    return spellings;
}

QString canonicalModifier(const QString& name)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("super"))
        return QStringLiteral("cmd");
    if (lower == QLatin1String("alt"))
        return QStringLiteral("opt");
    return lower;
}

} // namespace

std::optional<HotkeyConflictDetector::Conflict> HotkeyConflictDetector::conflict(const QStringList& modifiers,
                                                                                const QString& key)
{
    return conflict(modifiers, key, qEnvironmentVariable("XDG_CURRENT_DESKTOP"), nullptr);
}

std::optional<HotkeyConflictDetector::Conflict> HotkeyConflictDetector::conflict(const QStringList& modifiers,
                                                                                const QString& key,
                                                                                const QString& currentDesktop,
                                                                                const DesktopKeybindings* settings)
{
    // As a set, order and duplicates do not matter: "Shift" and "Right Shift" together give just
    // shift.
    QSet<QString> wanted;
    for (const QString& m : modifiers)
        wanted.insert(canonicalModifier(m));
    const QString lowerKey = key.toLower();
    const QList<SystemShortcutTable::Entry> table =
        SystemShortcutTable::entries(SystemShortcutTable::desktops(currentDesktop), settings);
    std::optional<Conflict> found;
    QStringList owners;
    for (const SystemShortcutTable::Entry& e : table) {
        // Modifiers must agree exactly: Ctrl+Alt+T does not collide with an entry for Ctrl+T.
        if (e.modifiers != wanted || e.key != lowerKey)
            continue;
        // The first match in table order fixes the description. If A and B both call the shortcut
        // "Lock" and a later C calls it "Run", the owner becomes "A, B" and C is left out.
        if (!found)
            found = Conflict{e.owner, e.description};
        // Desktops that give the shortcut the same meaning are named together.
        if (e.description == found->description && !owners.contains(e.owner))
            owners << e.owner;
    }
    if (found)
        found->owner = owners.join(QStringLiteral(", "));
    return found;
}

std::optional<HotkeyConflictDetector::Conflict> HotkeyConflictDetector::conflict(const QString& displayName)
{
    return conflict(displayName, qEnvironmentVariable("XDG_CURRENT_DESKTOP"), nullptr);
}

std::optional<HotkeyConflictDetector::Conflict> HotkeyConflictDetector::conflict(const QString& displayName,
                                                                                const QString& currentDesktop,
                                                                                const DesktopKeybindings* settings)
{
    QString text = displayName;
    // Joins names of two words, so that "Right Super" is looked up as "RightSuper".
    text.remove(QLatin1Char(' '));
    QStringList modifiers;
    QStringList keys;
    QString piece;
    const auto flush = [&] {
        if (piece.isEmpty())
            return;
        if (const auto it = modifierSpellings().constFind(piece); it != modifierSpellings().constEnd())
            modifiers << *it;
        else
            keys << SystemShortcutTable::keyName(piece);
        piece.clear();
    };
    // This walks UTF-16 units: the globe in "Fn🌐" arrives as two halves, which piece puts together
    // again before the lookup.
    for (QChar c : std::as_const(text)) {
        if (c == QLatin1Char('+') || c == QLatin1Char('-'))
            flush();
        else
            piece += c;
    }
    // The last word has no separator behind it to flush it.
    flush();
    // Of several words that are no modifiers, the last one is the key. "Ctrl + Alt + T" arrives
    // here as ctrl and opt with the key name for T, "Right Super" alone as cmd with an empty key.
    return conflict(modifiers, keys.isEmpty() ? QString() : keys.last(), currentDesktop, settings);
}
