#include "shortcuts/HotkeyConflictDetector.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace {

struct Entry {
    QSet<QString> modifiers;
    QString key;
    HotkeyConflictDetector::Conflict conflict;
};

const QList<Entry>& table()
{
    const QString app = QStringLiteral("Активное приложение");
    const QString os = QStringLiteral("macOS");
    static const QList<Entry> entries = {
        {{"cmd"}, "space", {"Spotlight", QStringLiteral("Поиск Spotlight")}},
        {{"cmd", "ctrl"}, "space", {os, QStringLiteral("Эмодзи и символы")}},
        {{"cmd", "opt"}, "space", {"Spotlight", QStringLiteral("Окно поиска Finder")}},
        {{"cmd"}, "tab", {os, QStringLiteral("Переключатель приложений")}},
        {{"cmd"}, "q", {app, QStringLiteral("Выход")}},
        {{"cmd"}, "w", {app, QStringLiteral("Закрыть окно")}},
        {{"cmd"}, "h", {app, QStringLiteral("Скрыть окно")}},
        {{"cmd"}, "m", {app, QStringLiteral("Свернуть окно")}},
        {{"cmd"}, ",", {app, QStringLiteral("Настройки")}},
        {{"cmd"}, "n", {app, QStringLiteral("Новое")}},
        {{"cmd"}, "s", {app, QStringLiteral("Сохранить")}},
        {{"cmd"}, "z", {app, QStringLiteral("Отменить")}},
        {{"cmd"}, "x", {app, QStringLiteral("Вырезать")}},
        {{"cmd"}, "c", {app, QStringLiteral("Скопировать")}},
        {{"cmd"}, "v", {app, QStringLiteral("Вставить")}},
        {{"cmd"}, "a", {app, QStringLiteral("Выделить всё")}},
        {{"cmd"}, "f", {app, QStringLiteral("Поиск")}},
        {{"cmd"}, "p", {app, QStringLiteral("Печать")}},
        {{"cmd"}, "left", {os, QStringLiteral("К предыдущему пробелу")}},
        {{"cmd"}, "right", {os, QStringLiteral("К следующему пробелу")}},
        {{"ctrl"}, "left", {os, QStringLiteral("Предыдущий пробел")}},
        {{"ctrl"}, "right", {os, QStringLiteral("Следующий пробел")}},
        {{"ctrl"}, "up", {os, QStringLiteral("Mission Control")}},
        {{"ctrl"}, "down", {os, QStringLiteral("Окна приложения")}},
        {{"cmd", "shift"}, "3", {os, QStringLiteral("Снимок экрана")}},
        {{"cmd", "shift"}, "4", {os, QStringLiteral("Снимок области")}},
        {{"cmd", "shift"}, "5", {os, QStringLiteral("Меню скриншотов")}},
    };
    return entries;
}

// Spellings of modifiers, with spaces removed: the bare words and glyphs, and the names the
// shortcut model shows (a word and its glyph, the right-hand keys with "Right").
const QHash<QString, QString>& modifierSpellings()
{
    static const QHash<QString, QString> spellings = {
        {QStringLiteral("⌘"), "cmd"},         {"Cmd", "cmd"},
        {"Command", "cmd"},                  {QStringLiteral("Cmd⌘"), "cmd"},
        {QStringLiteral("RightCmd⌘"), "cmd"}, {QStringLiteral("⇧"), "shift"},
        {"Shift", "shift"},                  {QStringLiteral("Shift⇧"), "shift"},
        {QStringLiteral("RightShift⇧"), "shift"}, {QStringLiteral("⌥"), "opt"},
        {"Alt", "opt"},                      {"Option", "opt"},
        {"Opt", "opt"},                      {QStringLiteral("Option⌥"), "opt"},
        {QStringLiteral("RightOption⌥"), "opt"}, {QStringLiteral("⌃"), "ctrl"},
        {"Ctrl", "ctrl"},                    {"Control", "ctrl"},
        {QStringLiteral("Ctrl⌃"), "ctrl"},    {QStringLiteral("RightCtrl⌃"), "ctrl"},
        {"Fn", "fn"},                        {QStringLiteral("Fn🌐"), "fn"},
    };
    return spellings;
}

// The model's key labels that the table names by word.
QString keyWord(const QString& piece)
{
    static const QHash<QString, QString> words = {
        {QStringLiteral("←"), "left"}, {QStringLiteral("→"), "right"}, {QStringLiteral("↑"), "up"},
        {QStringLiteral("↓"), "down"}, {QStringLiteral("⇥"), "tab"},
    };
    return words.value(piece, piece);
}

} // namespace

std::optional<HotkeyConflictDetector::Conflict> HotkeyConflictDetector::conflict(const QStringList& modifiers,
                                                                                const QString& key)
{
    QSet<QString> wanted;
    for (const QString& m : modifiers)
        wanted.insert(m.toLower());
    const QString lowerKey = key.toLower();
    for (const Entry& e : table()) {
        if (e.modifiers == wanted && e.key == lowerKey)
            return e.conflict;
    }
    return std::nullopt;
}

std::optional<HotkeyConflictDetector::Conflict> HotkeyConflictDetector::conflict(const QString& displayName)
{
    QString text = displayName;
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
            keys << keyWord(piece).toLower();
        piece.clear();
    };
    for (QChar c : std::as_const(text)) {
        if (c == QLatin1Char('+') || c == QLatin1Char('-'))
            flush();
        else
            piece += c;
    }
    flush();
    return conflict(modifiers, keys.isEmpty() ? QString() : keys.last());
}
