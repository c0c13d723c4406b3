#include "shortcuts/HotkeyConflictDetector.h"
#include "shortcuts/ShortcutBinding.h"

#include <gtest/gtest.h>

TEST(HotkeyConflictDetectorTest, DisplayNames)
{
    struct Case {
        QString text;
        std::optional<QString> description;
    };
    const QList<Case> cases = {
        {"Cmd + Space", QStringLiteral("Поиск Spotlight")},
        {QStringLiteral("⌘-Space"), QStringLiteral("Поиск Spotlight")},
        {"Command+space", QStringLiteral("Поиск Spotlight")},
        {"Cmd+Cmd+Space", QStringLiteral("Поиск Spotlight")},
        {"cmd + Space", std::nullopt},
        {QStringLiteral("⌘⇧3"), std::nullopt},
        {"Ctrl + Cmd + Space", QStringLiteral("Эмодзи и символы")},
        {"Cmd + Opt + Space", QStringLiteral("Окно поиска Finder")},
        {"Cmd + Shift + 3", QStringLiteral("Снимок экрана")},
        {"Shift + Cmd + 3", QStringLiteral("Снимок экрана")},
        {"Fn + Space", std::nullopt},
        {"Cmd +", std::nullopt},
        {"Cmd + -", std::nullopt},
        {"Cmd + Q + W", QStringLiteral("Закрыть окно")},
        {"Cmd + Alt + Q", std::nullopt},
        // The names the shortcut model itself shows.
        {QStringLiteral("Cmd ⌘ + Space"), QStringLiteral("Поиск Spotlight")},
        {QStringLiteral("Right Cmd ⌘ + Q"), QStringLiteral("Выход")},
        {QStringLiteral("Cmd ⌘ + Shift ⇧ + 4"), QStringLiteral("Снимок области")},
        {QStringLiteral("Ctrl ⌃ + ←"), QStringLiteral("Предыдущий пробел")},
        {QStringLiteral("Cmd ⌘ + ⇥"), QStringLiteral("Переключатель приложений")},
        {QStringLiteral("Fn 🌐 + Space"), std::nullopt},
        {QStringLiteral("Right Option ⌥"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto hit = HotkeyConflictDetector::conflict(c.text);
        EXPECT_EQ(hit ? std::optional<QString>(hit->description) : std::nullopt, c.description);
    }
}

TEST(HotkeyConflictDetectorTest, BindingsBuiltByTheModelAreRecognised)
{
    const ShortcutBinding cmdSpace(VirtualKeyCode{49}, QStringLiteral("Space"), ShortcutModifiers::command(),
                                   ShortcutBindingKind::key, std::nullopt, VirtualKeyCodeSet{VirtualKeyCode{55}});
    const auto hit = HotkeyConflictDetector::conflict(cmdSpace.displayName());
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->owner, QStringLiteral("Spotlight"));
    EXPECT_FALSE(HotkeyConflictDetector::conflict(ShortcutBinding::defaultToggle().displayName()));
    EXPECT_EQ(HotkeyConflictDetector::conflict({"CMD", "Shift", "shift"}, "5")->description,
              QStringLiteral("Меню скриншотов"));
}
