/*
 * Checks which desktop or application shortcut a key combination collides with, and the owner and
 * description reported for it. A combination goes in as display text or as modifier names plus a
 * key, and the desktop name decides whose shortcuts are searched. An optional settings source
 * replaces GNOME's defaults; here it is an in-memory map handed to conflict(). The last test
 * covers the accelerator parser alone, which turns GNOME's notation into a modifier set and a key
 * name.
 */
#include "platform/DesktopKeybindings.h"
#include "shortcuts/HotkeyConflictDetector.h"
#include "shortcuts/ShortcutBinding.h"
#include "shortcuts/SystemShortcutTable.h"

#include <QHash>

#include <gtest/gtest.h>

namespace {

// Both texts are compared exactly as the user would see them. owner can hold several desktop names
// joined with commas.
struct Expected {
    QString owner;
    QString description;
};

void expectSame(const std::optional<HotkeyConflictDetector::Conflict>& hit, const std::optional<Expected>& want)
{
    // Presence is settled before either optional is dereferenced. A failed ASSERT returns from
    // this helper only, so the caller's loop goes on with its next case, and the message shows the
    // unexpected hit.
    ASSERT_EQ(hit.has_value(), want.has_value()) << (hit ? hit->owner.toStdString() + ": " + hit->description.toStdString() : "");
    if (want) {
        EXPECT_EQ(hit->owner, want->owner);
        EXPECT_EQ(hit->description, want->description);
    }
}

// GNOME's settings as a user changed them: a schema not listed is not installed.
class MemoryKeybindings final : public DesktopKeybindings {
public:
    // Schema name, then key name, then the accelerators bound to that key.
    QHash<QString, QHash<QString, QStringList>> schemas;
    // No value and an empty list mean different things. No value leaves GNOME's default in force,
    // while an empty list says the user cleared the binding, as with switch-applications below.
    std::optional<QStringList> accelerators(const QString& schema, const QString& key) const override
    {
        const auto s = schemas.constFind(schema);
        // The end check must come first, because the iterator may not be dereferenced when the
        // schema is absent.
        if (s == schemas.constEnd() || !s->contains(key))
            return std::nullopt;
        return s->value(key);
    }
};

} // namespace

TEST(HotkeyConflictDetectorTest, EachDesktopHasItsOwnShortcuts)
{
    struct Case {
        const char* desktop;
        QString text;
        std::optional<Expected> want;
    };
    // Owner reported for shortcuts that belong to applications rather than to a desktop, so it
    // turns up with a desktop named and with none.
    const QString app = QStringLiteral("Активное приложение");
    // Desktops are named together only when their descriptions are equal. For Ctrl + Alt + T,
    // GNOME, Xfce and Cinnamon all say "Терминал", while KDE Plasma says "Терминал Konsole" and is
    // left out. For Alt + F2, Xfce has its own wording, which leaves GNOME and Cinnamon.
    const QList<Case> cases = {
        // Unset: every desktop's shortcuts count, desktops that agree are named together.
        {"", "Super", Expected{"GNOME", "Обзор"}},
        {"", "Super + A", Expected{"GNOME", "Список приложений"}},
        {"", "Ctrl + Alt + T", Expected{"GNOME, Xfce, Cinnamon", "Терминал"}},
        {"", "Alt + F2", Expected{"GNOME, Cinnamon", "Выполнить команду"}},
        {"", "Alt + Tab", Expected{"GNOME", "Переключение приложений"}},
        {"", "Ctrl + C", Expected{app, "Скопировать"}},
        {"", "Menu", std::nullopt},
        {"", "F5", std::nullopt},
        {"", "Right Alt", std::nullopt},
        {"", "Ctrl + Alt + Q", std::nullopt},
        // A desktop that is named: only its own shortcuts and the applications'.
        {"KDE", "Super + A", std::nullopt},
        {"KDE", "Alt + Space", Expected{"KDE Plasma", "KRunner"}},
        {"KDE", "Ctrl + Alt + T", Expected{"KDE Plasma", "Терминал Konsole"}},
        {"KDE", "Super", Expected{"KDE Plasma", "Меню приложений"}},
        {"KDE", "Ctrl + V", Expected{app, "Вставить"}},
        {"XFCE", "Alt + F2", Expected{"Xfce", "Выполнить программу"}},
        {"XFCE", "Super", std::nullopt},
        {"XFCE", "Super + E", Expected{"Xfce", "Файловый менеджер Thunar"}},
        {"X-Cinnamon", "Super", Expected{"Cinnamon", "Меню"}},
        {"X-Cinnamon", "Ctrl + Alt + ↑", Expected{"Cinnamon", "Обзор рабочих столов"}},
        {"X-Cinnamon", "Super + A", std::nullopt},
        {"ubuntu:GNOME", "Super + L", Expected{"GNOME", "Заблокировать экран"}},
        {"ubuntu:GNOME", "Alt + Space", Expected{"GNOME", "Меню окна"}},
        {"gnome", "Super + ←", Expected{"GNOME", "Окно к левому краю"}},
        {"GNOME", "Super + Pg Up", Expected{"GNOME", "Предыдущий рабочий стол"}},
        {"GNOME", "Super + `", Expected{"GNOME", "Переключение окон приложения"}},
        {"GNOME", "Alt + Space + Q", std::nullopt},
        // A desktop we do not know: all of them.
        {"MATE", "Super + A", Expected{"GNOME", "Список приложений"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + " / " + c.text.toStdString());
        // No settings source is passed, so GNOME answers with its defaults.
        expectSame(HotkeyConflictDetector::conflict(c.text, QString::fromUtf8(c.desktop), nullptr), c.want);
    }
}

TEST(HotkeyConflictDetectorTest, DisplayNameSpellings)
{
    struct Case {
        QString text;
        std::optional<QString> description;
    };
    // Pieces may be split by plus or minus, with or without spaces, and a repeated modifier counts
    // once. Next to a key, the right-hand modifiers match like the plain ones: Right Super + ⇥ is
    // still the application switch. The ⌘ spellings read as Super, but Fn does not.
    const QList<Case> cases = {
        {"Super + Space", QStringLiteral("Смена раскладки")},
        {"Super-Space", QStringLiteral("Смена раскладки")},
        {"Win+space", QStringLiteral("Смена раскладки")},
        {"Super+Super+Space", QStringLiteral("Смена раскладки")},
        {"super + Space", std::nullopt}, // a lower-case piece is a key
        {"Shift + Super + Space", QStringLiteral("Смена раскладки")},
        {"Ctrl + Q + W", QStringLiteral("Закрыть окно")},
        {"Ctrl + -", std::nullopt},
        {"Right Super + ⇥", QStringLiteral("Переключение приложений")},
        {"Right Ctrl + Right Alt + Del", QStringLiteral("Выход из системы")},
        {"Control + Alt + T", QStringLiteral("Терминал")},
        // Texts of earlier versions still read.
        {QStringLiteral("Cmd ⌘ + ⇥"), QStringLiteral("Переключение приложений")},
        {QStringLiteral("Ctrl ⌃ + C"), QStringLiteral("Скопировать")},
        {QStringLiteral("⌘-Space"), QStringLiteral("Смена раскладки")},
        {QStringLiteral("Fn 🌐 + Space"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto hit = HotkeyConflictDetector::conflict(c.text, QStringLiteral("GNOME"), nullptr);
        // A missing hit becomes an empty optional, so "no conflict" can be compared like any other
        // result.
        EXPECT_EQ(hit ? std::optional<QString>(hit->description) : std::nullopt, c.description);
    }
}

TEST(HotkeyConflictDetectorTest, BindingsBuiltByTheModelAreRecognised)
{
    const ShortcutBinding superSpace(VirtualKeyCode{49}, QStringLiteral("Space"), ShortcutModifiers::command(),
                                     ShortcutBindingKind::key, std::nullopt, VirtualKeyCodeSet{VirtualKeyCode{55}});
    // The text comes from displayName() instead of a literal, so this fails if the model starts to
    // spell bindings in a way the detector cannot read back.
    const auto hit = HotkeyConflictDetector::conflict(superSpace.displayName(), QStringLiteral("GNOME"), nullptr);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->owner, QStringLiteral("GNOME"));
    const auto superAlone = ShortcutBinding::fromModifierKeyCode(VirtualKeyCode{55}, {VirtualKeyCode{55}}, true);
    ASSERT_TRUE(superAlone);
    EXPECT_EQ(HotkeyConflictDetector::conflict(superAlone->displayName(), QStringLiteral("KDE"), nullptr)->description,
              QStringLiteral("Меню приложений"));
    // With no desktop given all shortcut tables are searched, so the two default bindings have to
    // be free of conflicts on every desktop known to the detector.
    EXPECT_FALSE(HotkeyConflictDetector::conflict(ShortcutBinding::defaultHold().displayName(), QString(), nullptr));
    EXPECT_FALSE(HotkeyConflictDetector::conflict(ShortcutBinding::defaultToggle().displayName(), QString(), nullptr));
    // This overload takes modifiers and key apart. Case is ignored and duplicates collapse, so
    // "SUPER", "Shift", "shift" with "print" is looked up as Super + Shift + Print.
    EXPECT_EQ(HotkeyConflictDetector::conflict({"SUPER", "Shift", "shift"}, "print", "KDE", nullptr)->description,
              QStringLiteral("Снимок области"));
    EXPECT_EQ(HotkeyConflictDetector::conflict({"ctrl", "alt"}, "T", "XFCE", nullptr)->owner, QStringLiteral("Xfce"));
}

// Where GNOME's settings can be read they replace its defaults: a changed binding moves, a
// cleared one is gone, a schema that is not installed keeps its defaults.
TEST(HotkeyConflictDetectorTest, GnomeSettingsGiveTheUsersOwnBindings)
{
    MemoryKeybindings settings;
    // Run command moves from Alt + F2 to Super + R, so the old combination must become free. The
    // empty list frees Alt + Tab.
    settings.schemas["org.gnome.desktop.wm.keybindings"] = {{"panel-run-dialog", {"<Super>r"}},
                                                            {"switch-applications", {}}};
    // <Primary> stands for Ctrl, and Return is matched by the ↩ of the display text, so the
    // terminal is expected at Ctrl + Shift + ↩ and no longer at Ctrl + Alt + T.
    settings.schemas["org.gnome.settings-daemon.plugins.media-keys"] = {{"terminal", {"<Primary><Shift>Return"}},
                                                                       {"screensaver", {"<Super>Escape"}}};
    // The side of the key is dropped: Super_R still has to match a plain "Super".
    settings.schemas["org.gnome.mutter"] = {{"overlay-key", {"Super_R"}}};
    struct Case {
        const char* desktop;
        QString text;
        std::optional<Expected> want;
    };
    // Without a desktop name the user's GNOME settings apply as well. Alt + F2 was reported for
    // GNOME and Cinnamon with the defaults; once GNOME's binding has moved away, KDE Plasma's
    // KRunner is the one reported.
    const QList<Case> cases = {
        {"GNOME", "Super + R", Expected{"GNOME", "Выполнить команду"}},
        {"GNOME", "Alt + F2", std::nullopt},
        {"GNOME", "Alt + Tab", std::nullopt},
        {"GNOME", "Ctrl + Shift + ↩", Expected{"GNOME", "Терминал"}},
        {"GNOME", "Ctrl + Alt + T", std::nullopt},
        {"GNOME", "Super + Esc", Expected{"GNOME", "Заблокировать экран"}},
        {"GNOME", "Super", Expected{"GNOME", "Обзор"}},
        // Not in the settings: the shell's schema is not installed here.
        {"GNOME", "Super + A", Expected{"GNOME", "Список приложений"}},
        // Other desktops keep their own defaults.
        {"", "Alt + F2", Expected{"KDE Plasma", "KRunner"}},
        {"KDE", "Super + R", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.desktop) + " / " + c.text.toStdString());
        expectSame(HotkeyConflictDetector::conflict(c.text, QString::fromUtf8(c.desktop), &settings), c.want);
    }
}

TEST(HotkeyConflictDetectorTest, Accelerators)
{
    using SystemShortcutTable::parseAccelerator;
    using Parsed = std::pair<QSet<QString>, QString>;
    // Modifiers come back under internal names: Primary and Control give "ctrl", Alt gives "opt",
    // Super and Mod4 give "cmd". Key names are lower-cased, so Delete becomes "delete".
    EXPECT_EQ(parseAccelerator("<Primary><Alt>t"), (Parsed{{"ctrl", "opt"}, "t"}));
    EXPECT_EQ(parseAccelerator("<Control><Alt>Delete"), (Parsed{{"ctrl", "opt"}, "delete"}));
    // Above_Tab names a key by its position and is mapped to the backquote, which is how display
    // texts such as "Super + `" write it.
    EXPECT_EQ(parseAccelerator("<Super>Above_Tab"), (Parsed{{"cmd"}, "`"}));
    EXPECT_EQ(parseAccelerator("<Shift><Super>Page_Up"), (Parsed{{"cmd", "shift"}, "page_up"}));
    EXPECT_EQ(parseAccelerator("Print"), (Parsed{{}, "print"}));
    // A modifier on its own goes into the set and leaves the key empty, which is the form the
    // overlay key needs.
    EXPECT_EQ(parseAccelerator("Super_L"), (Parsed{{"cmd"}, ""}));
    EXPECT_EQ(parseAccelerator("<Mod4>space"), (Parsed{{"cmd"}, "space"}));
    // Text that gives no usable binding yields no value at all: nothing to parse, the word
    // "disabled", an unknown modifier or a bracket that is never closed.
    EXPECT_FALSE(parseAccelerator(""));
    EXPECT_FALSE(parseAccelerator("disabled"));
    EXPECT_FALSE(parseAccelerator("<Hyper>a"));
    EXPECT_FALSE(parseAccelerator("<Super"));
}
