/*
 * Types into real programs of a sway session through a virtual keyboard and checks what arrives. A
 * typical test builds a keyboard from a keymap, starts a terminal or editor, waits until sway
 * reports it focused, fills the clipboard, sends the paste chord and polls the file the program
 * writes. That wait matters, since keys go to whichever window has the keyboard focus. The focus
 * source is passed in, so a test can replace sway's answer with a fixed window and so steer the
 * chord. The last test needs no compositor: it covers how the layout is picked from the
 * environment and a settings file.
 */
#include "platform/wayland/WaylandVirtualKeyboard.h"
#include "platform/wayland/WaylandDisplay.h"
#include "platform/wayland/WaylandKeyboardChoice.h"
#include "platform/wayland/WaylandKeyboardKeymap.h"

#include "WaylandTestPrograms.h"
#include "support/EventLoopWait.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Turns a time span into the absolute deadline the Wayland calls here take, counted from the
// moment of this call.
WaylandDisplay::Clock::time_point in(std::chrono::milliseconds ms)
{
    return WaylandDisplay::Clock::now() + ms;
}

// The focused window as sway's IPC names it: a Wayland window's app id, an XWayland
// window's class.
std::optional<FocusedWindow> swayFocusedWindow()
{
    // Each call starts a swaymsg process and blocks until it ends; one that takes longer than five
    // seconds counts as no focused window, so a polling caller simply tries again.
    QProcess swaymsg;
    swaymsg.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    if (!swaymsg.waitForFinished(5000))
        return std::nullopt;
    // A std::function rather than auto, because the lambda calls itself by name. It holds a
    // reference to this local variable, so it must not outlive the function.
    std::function<std::optional<FocusedWindow>(const QJsonObject&)> find =
        [&find](const QJsonObject& node) -> std::optional<FocusedWindow> {
        // Sway can mark a workspace as focused too, but only windows carry a pid, so an empty
        // focused workspace is not taken for a window.
        if (node.value(QStringLiteral("focused")).toBool() && node.contains(QStringLiteral("pid"))) {
            // An XWayland window has a null app_id, which toString() turns into an empty string,
            // and the class takes its place.
            QString appId = node.value(QStringLiteral("app_id")).toString();
            if (appId.isEmpty())
                appId = node.value(QStringLiteral("window_properties"))
                            .toObject()
                            .value(QStringLiteral("class"))
                            .toString();
            // The one name fills both name fields, so a comparison with either the instance or the
            // class works for both kinds of window.
            return FocusedWindow{quint32(node.value(QStringLiteral("id")).toInt()), appId, appId,
                                 qint64(node.value(QStringLiteral("pid")).toInteger())};
        }
        // Sway keeps floating windows in an array of their own; searching "nodes" alone would miss
        // one that has the focus.
        for (const char* key : {"nodes", "floating_nodes"}) {
            for (const QJsonValue& child : node.value(QLatin1String(key)).toArray()) {
                if (auto found = find(child.toObject()))
                    return found;
            }
        }
        return std::nullopt;
    };
    // Output that is not JSON becomes an empty object, in which find() meets no focused node and
    // returns nothing.
    return find(QJsonDocument::fromJson(swaymsg.readAllStandardOutput()).object());
}

// Compares with className, which swayFocusedWindow() fills with the app id or the X11 class. Tests
// call it before they send keys, since a program that has started need not have a window or the
// focus yet.
bool waitForFocus(const QString& appId, int timeoutMs = 20000)
{
    return waitFor(
        [&appId] {
            const auto focused = swayFocusedWindow();
            return focused && focused->className == appId;
        },
        timeoutMs);
}

// Gives each test a temporary directory of its own for the files the programs write. The directory
// goes with the fixture, after the test's local Program objects have ended their processes.
class WaylandVirtualKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(qgetenv("SWAYSOCK").isEmpty()) << "runs inside a sway session"; }

    std::unique_ptr<WaylandVirtualKeyboard> keyboard(const WaylandKeyboardKeymap::Names& names = {},
                                                     WaylandKeyboardBase::FocusSource focus = &swayFocusedWindow)
    {
        // The check below is an EXPECT because ASSERT returns without a value and would not
        // compile in a function that returns one.
        auto keymap = WaylandKeyboardKeymap::fromNames(names);
        EXPECT_TRUE(keymap);
        // C++ leaves the order of the arguments open, so the second deadline may already be
        // running while the display connects.
        return WaylandVirtualKeyboard::create(WaylandDisplay::connect({}, in(5s)), std::move(keymap), std::move(focus),
                                              in(5s));
    }

    // What a dictation does: the key that types "v", the chord of the focused window.
    static Status paste(SyntheticKeyboard& keys)
    {
        // Looks the key up by its character, so the chord also works where the layout puts "v" on
        // another key. The chord depends on the focused window, so the focus has to be settled
        // before this is called.
        const VirtualKeyCode v = keys.keyCodeForCharacter(QLatin1Char('v')).value();
        return keys.sendPasteChord(keys.pasteChordForFocusedWindow(), v);
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(WaylandVirtualKeyboardTest, PastesExactlyIntoFootAndReturnEndsTheLine)
{
    auto keys = keyboard();
    ASSERT_TRUE(keys);
    const QString out = m_dir.filePath(QStringLiteral("foot.txt"));
    // cat reads the terminal a line at a time: only Return hands the pasted line over.
    Program foot(QStringLiteral("foot"), {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("cat > ") + out});
    ASSERT_TRUE(foot.started());
    ASSERT_TRUE(waitForFocus(QStringLiteral("foot")));
    // In a terminal, Ctrl+V is a control character for the program inside, so pasting there needs
    // Shift as well.
    EXPECT_EQ(keys->pasteChordForFocusedWindow(), PasteChord::controlShiftV);

    // Gathers everything sent so far. cat keeps writing to the same file, so each round compares
    // the whole content, and a character lost or doubled in an earlier round shows too.
    QByteArray expected;
    // Trailing spaces, an umlaut, quotes and $HOME are in the texts so that trimming, a wrong
    // encoding or a shell expansion would change the file.
    const QStringList texts = {QStringLiteral("Dictated text, first. "), QStringLiteral("Zweiter Satz: grün & blau? "),
                               QStringLiteral("third $HOME 'quoted' \"too\" [x]")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        copyToWayland(text);
        ASSERT_TRUE(paste(*keys).ok());
        ASSERT_TRUE(keys->sendKey(VirtualKey::returnKey).ok());
        expected += text.toUtf8() + '\n';
        EXPECT_TRUE(waitFor([&] { return readFile(out) == expected; }, 10000))
            << "got: " << readFile(out).toStdString();
    }
}

TEST_F(WaylandVirtualKeyboardTest, PastesExactlyIntoGeditOnWayland)
{
    auto keys = keyboard();
    ASSERT_TRUE(keys);
    const QString file = m_dir.filePath(QStringLiteral("gedit.txt"));
    // Creates the file empty; the temporary QFile closes it again at the end of this statement,
    // before gedit opens it.
    QFile(file).open(QIODevice::WriteOnly);
    // With --standalone gedit stays in the process started here instead of handing the file to a
    // running instance, so ending that process ends the editor.
    Program gedit(QStringLiteral("gedit"), {QStringLiteral("--standalone"), file},
                  {QStringLiteral("GDK_BACKEND=wayland")});
    ASSERT_TRUE(gedit.started());
    // gedit 43 names its windows "gedit".
    ASSERT_TRUE(waitForFocus(QStringLiteral("gedit"), 60000));
    EXPECT_EQ(keys->pasteChordForFocusedWindow(), PasteChord::controlV);
    // The file shows what the editor holds once Ctrl+S saved it (the editor may end it
    // with a line break of its own).
    const VirtualKeyCode s = keys->keyCodeForCharacter(QLatin1Char('s')).value();
    QByteArray expected;
    const QStringList texts = {QStringLiteral("Erster Satz. "), QStringLiteral("Second one, with ünïcödé! "),
                               QStringLiteral("Third: 1 + 2 = 3?")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        copyToWayland(text);
        ASSERT_TRUE(paste(*keys).ok());
        // No Return is sent between the pastes, so the texts join up: after the second round the
        // file holds "Erster Satz. Second one, with ünïcödé! ".
        expected += text.toUtf8();
        EXPECT_TRUE(saveUntilTheFileHolds(*keys, s, file, expected)) << "got: " << readFile(file).toStdString();
    }
}

TEST_F(WaylandVirtualKeyboardTest, ShiftInsertReachesTheTerminalAndPastesPrimary)
{
    // The focus source claims an xterm although foot will receive the keys. That forces the
    // Shift+Insert chord, while waitForFocus() below still asks sway about the real window.
    auto keys = keyboard({}, [] { return FocusedWindow{1, QStringLiteral("xterm"), QStringLiteral("XTerm"), 0}; });
    ASSERT_TRUE(keys);
    ASSERT_EQ(keys->pasteChordForFocusedWindow(), PasteChord::shiftInsert);
    const QString out = m_dir.filePath(QStringLiteral("insert.txt"));
    Program foot(QStringLiteral("foot"), {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("cat > ") + out});
    ASSERT_TRUE(foot.started());
    ASSERT_TRUE(waitForFocus(QStringLiteral("foot")));
    // The two selections hold different texts, so the file shows which of them was pasted.
    copyToWayland(QStringLiteral("on the clipboard"));
    copyToWayland(QStringLiteral("in primary"), true);
    // foot pastes primary on Shift+Insert.
    ASSERT_TRUE(paste(*keys).ok());
    ASSERT_TRUE(keys->sendKey(VirtualKey::returnKey).ok());
    EXPECT_TRUE(waitFor([&] { return readFile(out) == "in primary\n"; }, 10000))
        << "got: " << readFile(out).toStdString();
}

TEST_F(WaylandVirtualKeyboardTest, ADvorakLayoutFindsVOnItsOwnKeyAndStillPastes)
{
    auto keys = keyboard({{}, "us", "dvorak", {}});
    ASSERT_TRUE(keys);
    // Dvorak's "v" sits where a US keyboard has ".".
    const Result<VirtualKeyCode> v = keys->keyCodeForCharacter(QLatin1Char('V'));
    ASSERT_TRUE(v.ok());
    // The last test gets 9 for the same letter on a plain US layout, so 47 shows that the variant
    // was applied. The lookup above used a capital "V", which has to lead to the same key.
    EXPECT_EQ(rawKeyCode(v.value()), 47);
    const QString out = m_dir.filePath(QStringLiteral("dvorak.txt"));
    Program foot(QStringLiteral("foot"), {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("cat > ") + out});
    ASSERT_TRUE(foot.started());
    ASSERT_TRUE(waitForFocus(QStringLiteral("foot")));
    copyToWayland(QStringLiteral("pasted through dvorak"));
    ASSERT_TRUE(paste(*keys).ok());
    ASSERT_TRUE(keys->sendKey(VirtualKey::returnKey).ok());
    EXPECT_TRUE(waitFor([&] { return readFile(out) == "pasted through dvorak\n"; }, 10000))
        << "got: " << readFile(out).toStdString();

    // The seat's keyboard is ours now: the session's layout, read back from the
    // compositor, is the one it carries.
    auto display = WaylandDisplay::connect({}, in(5s));
    ASSERT_TRUE(display);
    // The path names no file, so a Dvorak answer here cannot come from the system settings.
    auto sessionKeymap = WaylandKeyboardKeymap::fromSession(display.get(), in(5s), QStringLiteral("/nonexistent"));
    ASSERT_TRUE(sessionKeymap);
    EXPECT_EQ(rawKeyCode(sessionKeymap->keyCodeForCharacter(QLatin1Char('v')).value()), 47);
}

TEST_F(WaylandVirtualKeyboardTest, TheChordFollowsTheFocusedWindowsAppId)
{
    // Captured by reference: the keyboard is built once, and each change in the loop below has to
    // show in its next answer.
    std::optional<FocusedWindow> focused;
    auto keys = keyboard({}, [&focused] { return focused; });
    ASSERT_TRUE(keys);
    // An unknown window falls back to Ctrl+V. The two terminals need Ctrl+Shift+V, and the editor
    // shows that a known window that is no terminal keeps plain Ctrl+V.
    struct Case {
        std::optional<FocusedWindow> window;
        PasteChord chord;
    } cases[] = {
        {std::nullopt, PasteChord::controlV},
        {FocusedWindow{1, QStringLiteral("foot"), QStringLiteral("foot"), 10}, PasteChord::controlShiftV},
        {FocusedWindow{2, QStringLiteral("org.kde.konsole"), QStringLiteral("org.kde.konsole"), 11},
         PasteChord::controlShiftV},
        {FocusedWindow{3, QStringLiteral("org.gnome.gedit"), QStringLiteral("org.gnome.gedit"), 12},
         PasteChord::controlV},
    };
    for (const Case& c : cases) {
        focused = c.window;
        EXPECT_EQ(keys->pasteChordForFocusedWindow(), c.chord)
            << (c.window ? c.window->className.toStdString() : "none");
        EXPECT_EQ(keys->focusedWindow(), c.window);
    }
}

TEST_F(WaylandVirtualKeyboardTest, TheChoiceTakesTheCompositorsVirtualKeyboard)
{
    WaylandKeyboardChoice::Choice choice = WaylandKeyboardChoice::make(
        WaylandKeyboardChoice::Session::fromEnvironment(QStringLiteral("ZerbKorvel")), &swayFocusedWindow, {});
    EXPECT_EQ(choice.kind, WaylandKeyboardChoice::Kind::virtualKeyboard);
    // qobject_cast gives null for a keyboard of another class, so this ties the kind reported
    // above to the object really built.
    ASSERT_TRUE(qobject_cast<WaylandVirtualKeyboard*>(choice.keyboard.get()));
    EXPECT_FALSE(choice.portal);
    const QString out = m_dir.filePath(QStringLiteral("choice.txt"));
    Program foot(QStringLiteral("foot"), {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("cat > ") + out});
    ASSERT_TRUE(foot.started());
    ASSERT_TRUE(waitForFocus(QStringLiteral("foot")));
    copyToWayland(QStringLiteral("through the chosen keyboard"));
    // Being chosen is not enough: the keyboard also has to deliver a paste to a real window.
    ASSERT_TRUE(paste(*choice.keyboard).ok());
    ASSERT_TRUE(choice.keyboard->sendKey(VirtualKey::returnKey).ok());
    EXPECT_TRUE(waitFor([&] { return readFile(out) == "through the chosen keyboard\n"; }, 10000))
        << "got: " << readFile(out).toStdString();
}

TEST(WaylandKeyboardKeymap, TheSystemSettingsNameTheLayoutWhereTheEnvironmentDoesNot)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keyboard"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The sample has a comment line, double and single quotes, an empty value and a key that is no
    // layout setting. The quotes must be stripped, so 'dvorak' is read as dvorak.
    f.write("# KEYBOARD CONFIGURATION FILE\nXKBMODEL=\"pc105\"\nXKBLAYOUT=\"us\"\nXKBVARIANT='dvorak'\n"
            "XKBOPTIONS=\"\"\nBACKSPACE=\"guess\"\n");
    // Closing writes out the buffered text, which has to be on disk before systemSettings() reads
    // the file.
    f.close();
    const WaylandKeyboardKeymap::Names names = WaylandKeyboardKeymap::systemSettings(path);
    EXPECT_EQ(names.model, "pc105");
    EXPECT_EQ(names.layout, "us");
    EXPECT_EQ(names.variant, "dvorak");
    EXPECT_EQ(names.options, "");

    // Each case names where the layout should come from and the key code expected for "v". In the
    // second, the environment gives "us" without a variant while the file says dvorak: 9 shows
    // that the file's variant is not mixed into the environment's layout, which would give 47.
    struct Case {
        const char* what;
        QByteArray environmentLayout, environmentVariant;
        QString file;
        quint16 vKey;
    } cases[] = {
        {"the file", {}, {}, path, 47},
        {"the environment before the file", "us", "", path, 9},
        {"the environment alone", "us", "dvorak", QStringLiteral("/nonexistent"), 47},
        {"the default layout", {}, {}, QStringLiteral("/nonexistent"), 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, value] : {std::pair{"XKB_DEFAULT_LAYOUT", c.environmentLayout},
                                          std::pair{"XKB_DEFAULT_VARIANT", c.environmentVariant}}) {
            // An empty value removes the variable, so a case does not inherit what the case before
            // it has set.
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        // No compositor: the session's layout comes from the settings.
        auto keymap = WaylandKeyboardKeymap::fromSession(nullptr, in(1s), c.file);
        ASSERT_TRUE(keymap);
        EXPECT_EQ(rawKeyCode(keymap->keyCodeForCharacter(QLatin1Char('v')).value()), c.vKey);
        EXPECT_TRUE(keymap->pasteChord(PasteChord::shiftInsert, VirtualKey::v).ok()) << "a whole keymap has Insert";
    }
    // The environment belongs to the whole process, so values left here would reach keymaps built
    // by later tests.
    qunsetenv("XKB_DEFAULT_LAYOUT");
    qunsetenv("XKB_DEFAULT_VARIANT");
}
