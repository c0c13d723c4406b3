/*
 * Collects the key combinations that the desktop environment and ordinary applications already
 * use, each with an owner and a description. desktops() turns the session's desktop string into
 * enum values, and entries() walks those values, picks the matching table and passes its
 * accelerators through append() to parseAccelerator(). Parsing reduces each accelerator to a set
 * of modifier names plus one lower-case key, and whatever cannot be parsed drops out. keyName()
 * maps display text onto the same key names, so a key shown on screen can be compared with
 * Entry::key. The tables are function-local statics, built on first use and shared by later calls.
 */
#include "shortcuts/SystemShortcutTable.h"

#include "platform/DesktopKeybindings.h"

#include <QHash>

namespace SystemShortcutTable {

namespace {

// One fixed binding. Both pointers refer to string literals, so nothing is owned or freed;
// appendDefaults() converts them to QString.
struct Default {
    const char* accelerator;
    const char* description;
};

// A GNOME binding: where it is kept and what it is when nothing else is stored.
struct GnomeKey {
    const char* schema;
    const char* key;
    // Each accelerator here becomes an entry of its own with the same description. An empty list
    // means the action has no key unless the settings store one.
    QList<const char*> defaults;
    const char* description;
};

// Schema names are handed to the settings lookup together with the key, so they have to match the
// installed GSettings schemas letter for letter.
const char* const wm = "org.gnome.desktop.wm.keybindings";
const char* const shell = "org.gnome.shell.keybindings";
const char* const media = "org.gnome.settings-daemon.plugins.media-keys";
const char* const mutter = "org.gnome.mutter";
const char* const mutterKeys = "org.gnome.mutter.keybindings";

// Unlike the other tables, this one carries schema and key names, because entries() can replace
// its defaults with the bindings stored in the user's settings.
const QList<GnomeKey>& gnomeKeys()
{
    // The lambda runs once, on the first call, and lets the numbered application rows be added by
    // a loop before the list becomes const.
    static const QList<GnomeKey> keys = [] {
        QList<GnomeKey> list = {
            {mutter, "overlay-key", {"Super_L"}, "Обзор"},
            {shell, "toggle-application-view", {"<Super>a"}, "Список приложений"},
            {shell, "toggle-message-tray", {"<Super>v", "<Super>m"}, "Уведомления и календарь"},
            {shell, "focus-active-notification", {"<Super>n"}, "Активное уведомление"},
            {shell, "toggle-quick-settings", {"<Super>s"}, "Быстрые настройки"},
            {shell, "toggle-overview", {}, "Обзор"},
            {shell, "show-screenshot-ui", {"Print"}, "Снимок экрана"},
            {shell, "screenshot", {"<Shift>Print"}, "Снимок всего экрана"},
            {shell, "screenshot-window", {"<Alt>Print"}, "Снимок окна"},
            {shell, "show-screen-recording-ui", {"<Ctrl><Shift><Alt>R"}, "Запись экрана"},
            {media, "screensaver", {"<Super>l"}, "Заблокировать экран"},
            {media, "terminal", {"<Primary><Alt>t"}, "Терминал"},
            {media, "logout", {"<Control><Alt>Delete"}, "Выход из системы"},
            {media, "home", {}, "Домашняя папка"},
            {media, "search", {}, "Поиск"},
            {wm, "switch-applications", {"<Super>Tab", "<Alt>Tab"}, "Переключение приложений"},
            {wm, "switch-applications-backward", {"<Shift><Super>Tab", "<Shift><Alt>Tab"}, "Переключение приложений"},
            {wm, "switch-group", {"<Super>Above_Tab", "<Alt>Above_Tab"}, "Переключение окон приложения"},
            {wm, "switch-windows", {}, "Переключение окон"},
            {wm, "panel-run-dialog", {"<Alt>F2"}, "Выполнить команду"},
            {wm, "activate-window-menu", {"<Alt>space"}, "Меню окна"},
            {wm, "close", {"<Alt>F4"}, "Закрыть окно"},
            {wm, "minimize", {"<Super>h"}, "Свернуть окно"},
            {wm, "maximize", {"<Super>Up"}, "Развернуть окно"},
            {wm, "unmaximize", {"<Super>Down", "<Alt>F5"}, "Восстановить размер окна"},
            {wm, "toggle-maximized", {"<Alt>F10"}, "Развернуть окно"},
            {wm, "begin-move", {"<Alt>F7"}, "Переместить окно"},
            {wm, "begin-resize", {"<Alt>F8"}, "Изменить размер окна"},
            {wm, "show-desktop", {}, "Показать рабочий стол"},
            {wm, "switch-input-source", {"<Super>space"}, "Смена раскладки"},
            {wm, "switch-input-source-backward", {"<Shift><Super>space"}, "Смена раскладки"},
            {wm, "switch-to-workspace-left", {"<Super>Page_Up", "<Super><Alt>Left", "<Control><Alt>Left"},
             "Предыдущий рабочий стол"},
            {wm, "switch-to-workspace-right", {"<Super>Page_Down", "<Super><Alt>Right", "<Control><Alt>Right"},
             "Следующий рабочий стол"},
            {mutterKeys, "toggle-tiled-left", {"<Super>Left"}, "Окно к левому краю"},
            {mutterKeys, "toggle-tiled-right", {"<Super>Right"}, "Окно к правому краю"},
        };
        // Paired by index with appKeys: apps[0] goes with "<Super>1", apps[8] with "<Super>9".
        // GnomeKey keeps the bare pointers, which stay valid because the names are literals.
        static const char* const apps[] = {"switch-to-application-1", "switch-to-application-2",
                                           "switch-to-application-3", "switch-to-application-4",
                                           "switch-to-application-5", "switch-to-application-6",
                                           "switch-to-application-7", "switch-to-application-8",
                                           "switch-to-application-9"};
        static const char* const appKeys[] = {"<Super>1", "<Super>2", "<Super>3", "<Super>4", "<Super>5",
                                              "<Super>6", "<Super>7", "<Super>8", "<Super>9"};
        // The bound must equal the length of both arrays; a longer loop would read past their
        // ends.
        for (int i = 0; i < 9; ++i)
            list.append({shell, apps[i], {appKeys[i]}, "Приложение из панели"});
        return list;
    }();
    return keys;
}

// These rows are reported as they stand, without reading the user's KDE settings. An action with
// two accelerators takes two rows, as screen locking does with "<Super>l" and "<Control><Alt>l".
const QList<Default>& kdeDefaults()
{
    static const QList<Default> list = {
        {"Super_L", "Меню приложений"},
        {"<Alt>space", "KRunner"},
        {"<Alt>F2", "KRunner"},
        {"<Alt>Tab", "Переключение окон"},
        {"<Alt><Shift>Tab", "Переключение окон"},
        {"<Super>l", "Заблокировать экран"},
        {"<Control><Alt>l", "Заблокировать экран"},
        {"<Control><Alt>t", "Терминал Konsole"},
        {"<Control><Alt>Delete", "Выход из системы"},
        {"<Super>e", "Файловый менеджер Dolphin"},
        {"<Super>d", "Показать рабочий стол"},
        {"<Super>w", "Обзор"},
        {"<Super>v", "Буфер обмена"},
        {"<Super>period", "Эмодзи"},
        {"<Super>Up", "Окно к верхнему краю"},
        {"<Super>Down", "Окно к нижнему краю"},
        {"<Super>Left", "Окно к левому краю"},
        {"<Super>Right", "Окно к правому краю"},
        {"<Super>Page_Up", "Развернуть окно"},
        {"<Super>Page_Down", "Свернуть окно"},
        {"<Alt>F3", "Меню окна"},
        {"<Alt>F4", "Закрыть окно"},
        {"<Control>F1", "Рабочий стол 1"},
        {"<Control>F2", "Рабочий стол 2"},
        {"<Control>F3", "Рабочий стол 3"},
        {"<Control>F4", "Рабочий стол 4"},
        {"<Control>Escape", "Системный монитор"},
        {"<Super>1", "Приложение из панели задач"},
        {"<Super>2", "Приложение из панели задач"},
        {"<Super>3", "Приложение из панели задач"},
        {"<Super>4", "Приложение из панели задач"},
        {"Print", "Снимок экрана Spectacle"},
        {"<Shift>Print", "Снимок всего экрана"},
        {"<Super>Print", "Снимок окна"},
        {"<Super><Shift>Print", "Снимок области"},
    };
    return list;
}

// Fixed rows, as for KDE. None of them is a modifier pressed alone, so Super by itself yields no
// entry for this desktop.
const QList<Default>& xfceDefaults()
{
    static const QList<Default> list = {
        {"<Alt>Tab", "Переключение окон"},
        {"<Alt><Shift>Tab", "Переключение окон"},
        {"<Alt>F1", "Меню приложений"},
        {"<Alt>F2", "Выполнить программу"},
        {"<Alt>F3", "Поиск приложений"},
        {"<Alt>space", "Меню окна"},
        {"<Alt>F4", "Закрыть окно"},
        {"<Alt>F7", "Переместить окно"},
        {"<Alt>F8", "Изменить размер окна"},
        {"<Alt>F9", "Свернуть окно"},
        {"<Alt>F10", "Развернуть окно"},
        {"<Alt>F11", "Окно во весь экран"},
        {"<Control><Alt>t", "Терминал"},
        {"<Control><Alt>l", "Заблокировать экран"},
        {"<Control><Alt>Delete", "Выход из системы"},
        {"<Control><Alt>d", "Показать рабочий стол"},
        {"<Control><Alt>Escape", "Закрыть окно программы (xkill)"},
        {"<Control>Escape", "Меню рабочего стола"},
        {"<Control><Alt>Left", "Предыдущий рабочий стол"},
        {"<Control><Alt>Right", "Следующий рабочий стол"},
        {"<Control>F1", "Рабочий стол 1"},
        {"<Control>F2", "Рабочий стол 2"},
        {"<Control>F3", "Рабочий стол 3"},
        {"<Control>F4", "Рабочий стол 4"},
        {"<Super>e", "Файловый менеджер Thunar"},
        {"<Super>p", "Настройки дисплея"},
        {"Print", "Снимок экрана"},
        {"<Alt>Print", "Снимок окна"},
        {"<Shift>Print", "Снимок области"},
    };
    return list;
}

// Fixed rows again. The order in which modifiers are written has no effect, since they end up in a
// set: "<Alt><Shift>Tab" equals "<Shift><Alt>Tab".
const QList<Default>& cinnamonDefaults()
{
    static const QList<Default> list = {
        {"Super_L", "Меню"},
        {"<Alt>Tab", "Переключение окон"},
        {"<Alt><Shift>Tab", "Переключение окон"},
        {"<Alt>F2", "Выполнить команду"},
        {"<Alt>space", "Меню окна"},
        {"<Alt>F4", "Закрыть окно"},
        {"<Control><Alt>t", "Терминал"},
        {"<Super>l", "Заблокировать экран"},
        {"<Control><Alt>l", "Заблокировать экран"},
        {"<Control><Alt>Delete", "Выход из системы"},
        {"<Super>d", "Показать рабочий стол"},
        {"<Super>e", "Домашняя папка"},
        {"<Control><Alt>Up", "Обзор рабочих столов"},
        {"<Control><Alt>Down", "Все окна"},
        {"<Control><Alt>Left", "Предыдущий рабочий стол"},
        {"<Control><Alt>Right", "Следующий рабочий стол"},
        {"<Super>Left", "Окно к левому краю"},
        {"<Super>Right", "Окно к правому краю"},
        {"<Super>Up", "Окно к верхнему краю"},
        {"<Super>Down", "Окно к нижнему краю"},
        {"Print", "Снимок экрана"},
        {"<Alt>Print", "Снимок окна"},
        {"<Shift>Print", "Снимок области"},
    };
    return list;
}

// What applications bind on Linux: Ctrl with a letter.
const QList<Default>& applicationDefaults()
{
    // entries() adds these whatever the desktop is. "<Control>comma" is written with the key
    // symbol name and comes out of the parser as ctrl and ",".
    static const QList<Default> list = {
        {"<Control>q", "Выход"},       {"<Control>w", "Закрыть окно"},   {"<Control>comma", "Настройки"},
        {"<Control>n", "Новое"},       {"<Control>s", "Сохранить"},      {"<Control>z", "Отменить"},
        {"<Control>x", "Вырезать"},    {"<Control>c", "Скопировать"},    {"<Control>v", "Вставить"},
        {"<Control>a", "Выделить всё"}, {"<Control>f", "Поиск"},         {"<Control>p", "Печать"},
    };
    return list;
}

// The single way into the result list. An accelerator that does not parse is skipped silently, so
// one unusable stored binding costs only its own entry and the rest of the list still gets built.
void append(QList<Entry>& out, const QString& accelerator, const QString& owner, const QString& description)
{
    if (const auto parsed = parseAccelerator(accelerator))
        out.append({parsed->first, parsed->second, owner, description});
}

// The descriptions are non-ASCII literals, so they have to be decoded as UTF-8; a Latin-1
// conversion would garble them.
void appendDefaults(QList<Entry>& out, const QList<Default>& defaults, const QString& owner)
{
    for (const Default& d : defaults)
        append(out, QString::fromUtf8(d.accelerator), owner, QString::fromUtf8(d.description));
}

} // namespace

// Keeps the order of the names in the string, and entries() then lists the desktops in that same
// order.
QList<Desktop> desktops(const QString& currentDesktop)
{
    QList<Desktop> found;
    // Two names can stand for one desktop: "GNOME-Classic:GNOME" gives gnome once. Without this
    // check entries() would report all of that desktop's shortcuts twice.
    const auto add = [&](Desktop d) {
        if (!found.contains(d))
            found.append(d);
    };
    // Names are trimmed and lower-cased before comparison, and unknown ones are ignored, so
    // "ubuntu:GNOME" yields just gnome.
    for (const QString& part : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed().toLower();
        if (name == QLatin1String("gnome") || name == QLatin1String("gnome-classic"))
            add(Desktop::gnome);
        else if (name == QLatin1String("kde"))
            add(Desktop::kde);
        else if (name == QLatin1String("xfce"))
            add(Desktop::xfce);
        else if (name == QLatin1String("x-cinnamon") || name == QLatin1String("cinnamon"))
            add(Desktop::cinnamon);
    }
    // Reached for an empty string as well as for one with only unknown names.
    if (found.isEmpty())
        return {Desktop::gnome, Desktop::kde, Desktop::xfce, Desktop::cinnamon};
    return found;
}

// The result becomes Entry::owner, so it is text for the user and not an identifier to be parsed
// back.
QString desktopName(Desktop desktop)
{
    switch (desktop) {
    case Desktop::gnome:
        return QStringLiteral("GNOME");
    case Desktop::kde:
        return QStringLiteral("KDE Plasma");
    case Desktop::xfce:
        return QStringLiteral("Xfce");
    case Desktop::cinnamon:
        return QStringLiteral("Cinnamon");
    }
    // Reached only for a value outside the enum. As the switch has no default, compilers can warn
    // when a new enumerator is left without a name.
    return {};
}

// Has to produce the same spelling as parseAccelerator(), or comparing the two would miss: "PgUp"
// becomes "page_up" here, and "<Super>Page_Up" yields "page_up" there.
QString keyName(const QString& displayKey)
{
    // The lookup uses lower-cased text, so a new word must be added in lower case or it will not
    // be found.
    static const QHash<QString, QString> words = {
        {QStringLiteral("←"), "left"},      {QStringLiteral("→"), "right"},  {QStringLiteral("↑"), "up"},
        {QStringLiteral("↓"), "down"},      {QStringLiteral("⇥"), "tab"},    {QStringLiteral("↩"), "return"},
        {QStringLiteral("⌫"), "backspace"}, {"esc", "escape"},               {"del", "delete"},
        {"pgup", "page_up"},                {"pgdown", "page_down"},
    };
    const QString lower = displayKey.toLower();
    // Text without a mapping is returned lower-cased: "A" gives "a", "F4" gives "f4".
    return words.value(lower, lower);
}

// Strips the leading <...> tokens one by one into the modifier set and treats what remains as the
// key. "<Primary><Alt>t" gives {ctrl, opt} and "t"; "Print" gives an empty set and "print". Letter
// case does not matter anywhere in the input.
std::optional<std::pair<QSet<QString>, QString>> parseAccelerator(const QString& accelerator)
{
    // Several spellings share one name, so "<Primary>t", "<Control>t" and "<Ctrl>t" compare equal.
    // Tokens are looked up in lower case.
    static const QHash<QString, QString> modifierTokens = {
        {"super", "cmd"}, {"mod4", "cmd"},  {"meta", "cmd"},   {"primary", "ctrl"}, {"control", "ctrl"},
        {"ctrl", "ctrl"}, {"alt", "opt"},   {"mod1", "opt"},   {"shift", "shift"},
    };
    // A modifier key named alone: the overlay key, "Super_L".
    static const QHash<QString, QString> modifierKeys = {
        {"super_l", "cmd"},   {"super_r", "cmd"},   {"control_l", "ctrl"}, {"control_r", "ctrl"},
        {"alt_l", "opt"},     {"alt_r", "opt"},     {"shift_l", "shift"},  {"shift_r", "shift"},
    };
    // Key symbol names whose display text differs from the name.
    static const QHash<QString, QString> keys = {
        {"above_tab", "`"},  {"grave", "`"},     {"comma", ","},        {"period", "."},
        {"slash", "/"},      {"semicolon", ";"}, {"apostrophe", "'"},   {"bracketleft", "["},
        {"bracketright", "]"}, {"backslash", "\\"}, {"equal", "="},     {"minus", "-"},
        {"prior", "page_up"}, {"next", "page_down"},
    };
    QSet<QString> modifiers;
    QString rest = accelerator.trimmed();
    // Each round either returns or removes at least the two brackets, so the loop ends for any
    // input.
    while (rest.startsWith(QLatin1Char('<'))) {
        const qsizetype close = rest.indexOf(QLatin1Char('>'));
        // A "<" without its ">" makes the whole accelerator unusable.
        if (close < 0)
            return std::nullopt;
        // For "<Super>a" the bracket closes at index 6, so five characters from index 1 are taken:
        // "Super".
        const QString token = rest.mid(1, close - 1).toLower();
        const auto it = modifierTokens.constFind(token);
        if (it == modifierTokens.constEnd())
            return std::nullopt; // Hyper and the like: no key of ours
        // Being a set, it absorbs repeated modifiers: "<Super><Mod4>a" still holds a single cmd.
        modifiers.insert(*it);
        rest = rest.mid(close + 1);
    }
    const QString key = rest.toLower();
    // Modifiers with nothing after them, such as "<Super>", are rejected here, and so is the word
    // "disabled", which stands for no binding.
    if (key.isEmpty() || key == QLatin1String("disabled"))
        return std::nullopt;
    // A modifier in the key position joins the set and leaves the key empty: "Super_L" gives {cmd}
    // and "", "<Control>Super_L" gives {ctrl, cmd} and "". Code that uses the result must
    // therefore accept an empty key.
    if (const auto m = modifierKeys.constFind(key); m != modifierKeys.constEnd()) {
        modifiers.insert(*m);
        return std::pair{modifiers, QString()};
    }
    // Names missing from the map pass through in lower case, so "F4" becomes "f4" and "space"
    // stays "space". "Above_Tab" becomes "`", and "Prior" meets "Page_Up" at "page_up".
    return std::pair{modifiers, keys.value(key, key)};
}

// Duplicates across owners are kept: with GNOME and KDE both requested, "<Super>l" appears once
// for each. gnomeSettings may be null, in which case the built-in GNOME defaults are used.
QList<Entry> entries(const QList<Desktop>& which, const DesktopKeybindings* gnomeSettings)
{
    QList<Entry> out;
    for (Desktop d : which) {
        const QString owner = desktopName(d);
        switch (d) {
        case Desktop::gnome:
            for (const GnomeKey& k : gnomeKeys()) {
                // No value and an empty list mean different things. No value falls back to the
                // defaults, while an empty list is a stored "no keys" and adds no entry for this
                // action.
                std::optional<QStringList> stored;
                if (gnomeSettings)
                    stored = gnomeSettings->accelerators(QString::fromUtf8(k.schema), QString::fromUtf8(k.key));
                if (!stored) {
                    // The optional has to hold a list before anything can be appended through it.
                    // It stays empty when the binding has no defaults.
                    stored = QStringList();
                    for (const char* a : k.defaults)
                        stored->append(QString::fromUtf8(a));
                }
                // as_const keeps the range loop from detaching the list, which would copy it if
                // its data were shared.
                for (const QString& a : std::as_const(*stored))
                    append(out, a, owner, QString::fromUtf8(k.description));
            }
            break;
        case Desktop::kde:
            appendDefaults(out, kdeDefaults(), owner);
            break;
        case Desktop::xfce:
            appendDefaults(out, xfceDefaults(), owner);
            break;
        case Desktop::cinnamon:
            appendDefaults(out, cinnamonDefaults(), owner);
            break;
        }
    }
    // Comes last and unconditionally, so the result holds these entries even when `which` is
    // empty.
    appendDefaults(out, applicationDefaults(), QStringLiteral("Активное приложение"));
    return out;
}

} // namespace SystemShortcutTable
