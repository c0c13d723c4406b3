// The X11 side of result delivery against the test Xvfb: synthetic keys and the CLIPBOARD
// selection, with another client's focused line edit on the other end.
#include "PasteTarget.h"
#include "helpers/TerminalTarget.h"

#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11SelectionReader.h"
#include "platform/x11/XTestKeyboard.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>

#include <gtest/gtest.h>

// Last: Xlib's macros clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status

// Tells when the clipboard's read made ahead has ended.
class X11ClipboardTestAccess {
public:
    static bool preparedReadDone(const X11Clipboard& clipboard) { return clipboard.preparedReadDone(); }
};

namespace {

// The clipboard must reach other X clients, which only Qt's xcb platform does. The test
// main reads this before it makes the application.
const bool usesXcb = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

bool setLayout(const QString& layout)
{
    QProcess setxkbmap;
    setxkbmap.start(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout});
    return setxkbmap.waitForFinished(5000) && setxkbmap.exitCode() == 0;
}

// An Xlib connection of the test's own, for what the window manager would do.
class TestDisplay {
public:
    TestDisplay() : m_display(XOpenDisplay(nullptr)) {}
    ~TestDisplay()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    Display* get() const { return m_display; }

    void setClass(Window window, const char* instance, const char* className)
    {
        XClassHint hint{const_cast<char*>(instance), const_cast<char*>(className)};
        XSetClassHint(m_display, window, &hint);
        XSync(m_display, False);
    }
    void setActiveWindow(Window window)
    {
        const Atom active = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
        XChangeProperty(m_display, DefaultRootWindow(m_display), active, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&window), 1);
        XSync(m_display, False);
    }
    void clearActiveWindow()
    {
        XDeleteProperty(m_display, DefaultRootWindow(m_display), XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False));
        XSync(m_display, False);
    }
    void setClipboardOwner(Window window)
    {
        XSetSelectionOwner(m_display, XInternAtom(m_display, "CLIPBOARD", False), window, CurrentTime);
        XSync(m_display, False);
    }
    Window createWindow()
    {
        const Window w = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 10, 10, 0, 0, 0);
        XSync(m_display, False);
        return w;
    }
    // A window manager's check window as EWMH has it: named by the root's
    // _NET_SUPPORTING_WM_CHECK, and naming itself.
    Window createWindowManagerCheck()
    {
        const Window check = createWindow();
        const Atom name = XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False);
        for (const Window on : {DefaultRootWindow(m_display), check})
            XChangeProperty(m_display, on, name, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&check), 1);
        XSync(m_display, False);
        return check;
    }
    void clearWindowManagerCheck()
    {
        XDeleteProperty(m_display, DefaultRootWindow(m_display),
                        XInternAtom(m_display, "_NET_SUPPORTING_WM_CHECK", False));
        XSync(m_display, False);
    }
    void focus(Window window)
    {
        XSetInputFocus(m_display, window, RevertToPointerRoot, CurrentTime);
        XSync(m_display, False);
    }

private:
    Display* m_display;
};

class X11DeliveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(TestEnvironment::requireX11Display().isEmpty());
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "the clipboard tests need Qt's xcb platform";
        ASSERT_NE(display.get(), nullptr);
        ASSERT_TRUE(setLayout(QStringLiteral("us")));
    }
    void TearDown() override
    {
        display.clearActiveWindow();
        setLayout(QStringLiteral("us"));
    }

    TestDisplay display;
};

TEST_F(X11DeliveryTest, KeyForCharacterFollowsTheLayout)
{
    struct Row {
        const char* layout;
        QChar character;
        std::optional<quint16> key;
    };
    // Codes are the model's positional ones: 9 is the US "v" key, 47 the US full stop.
    const Row rows[] = {
        {"us", QLatin1Char('v'), 9},         {"us", QLatin1Char('V'), 9},      {"us", QLatin1Char('a'), 0},
        {"us", QChar(0x0436), std::nullopt}, {"dvorak", QLatin1Char('v'), 47}, {"dvorak", QLatin1Char('q'), 7},
        {"dvorak", QLatin1Char('a'), 0},     {"ru", QChar(0x043C), 9},         {"ru", QLatin1Char('v'), std::nullopt},
    };
    XTestKeyboard keyboard;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.layout << " " << int(row.character.unicode()));
        ASSERT_TRUE(setLayout(QString::fromLatin1(row.layout)));
        const Result<VirtualKeyCode> key = keyboard.keyCodeForCharacter(row.character);
        if (row.key) {
            ASSERT_TRUE(key.ok()) << key.error().toStdString();
            EXPECT_EQ(rawKeyCode(key.value()), *row.key);
        } else {
            EXPECT_FALSE(key.ok());
            EXPECT_FALSE(key.error().isEmpty());
        }
    }
}

TEST_F(X11DeliveryTest, KeysReachTheFocusedWindow)
{
    PasteTarget target;
    ASSERT_TRUE(target.start());
    XTestKeyboard keyboard;

    ASSERT_TRUE(keyboard.sendKey(VirtualKey::a).ok());
    EXPECT_EQ(target.waitFor("key "), QByteArray("key ") + QByteArray::number(Qt::Key_A) + " 0");
    ASSERT_TRUE(keyboard.sendKey(VirtualKey::returnKey).ok());
    EXPECT_TRUE(target.sees("return", 3000));
    EXPECT_EQ(target.text(), QStringLiteral("a"));

    // A code no key has is a failure, not a silent no-op.
    const Status unplaced = keyboard.sendKey(VirtualKey::function);
    EXPECT_FALSE(unplaced.ok());
}

// A keyboard whose keys have other codes (another keycodes set, a new keyboard) is
// followed by the same connection: keys go by their place, read again after the change.
TEST_F(X11DeliveryTest, KeysFollowAKeyboardWithOtherKeyCodes)
{
    PasteTarget target;
    ASSERT_TRUE(target.start());
    XTestKeyboard keyboard;
    const QByteArray keypadEnter = "key " + QByteArray::number(Qt::Key_Enter);

    ASSERT_TRUE(keyboard.sendKey(VirtualKey::keypadEnter).ok());
    EXPECT_TRUE(target.sees(keypadEnter, 3000));
    // xfree86 puts keypad Enter on 108, where evdev has it on 104.
    QProcess setxkbmap;
    setxkbmap.start(QStringLiteral("setxkbmap"), {QStringLiteral("-keycodes"), QStringLiteral("xfree86"),
                                                  QStringLiteral("-layout"), QStringLiteral("us")});
    ASSERT_TRUE(setxkbmap.waitForFinished(5000) && setxkbmap.exitCode() == 0);
    ASSERT_TRUE(keyboard.keyCodeForCharacter(QLatin1Char('v')).ok());
    ASSERT_TRUE(keyboard.sendKey(VirtualKey::keypadEnter).ok());
    EXPECT_TRUE(target.sees(keypadEnter, 3000));
    ASSERT_TRUE(keyboard.sendKey(VirtualKey::a).ok());
    EXPECT_TRUE(target.sees("key " + QByteArray::number(Qt::Key_A) + " 0", 3000));
}

// The chord follows the active window's class, and each chord's keys reach the window.
TEST_F(X11DeliveryTest, PasteChordFollowsTheActiveWindowsClass)
{
    PasteTarget target;
    ASSERT_TRUE(target.start());
    XTestKeyboard keyboard;

    // No window manager: the class comes from the window with the input focus.
    const QStringList ownClass = keyboard.focusedWindowClass();
    ASSERT_EQ(ownClass.size(), 2);
    EXPECT_EQ(keyboard.pasteChordForFocusedWindow(), PasteChord::controlV);

    struct Row {
        const char* instance;
        const char* className;
        PasteChord chord;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const Row rows[] = {
        {"zk-paste-target", "Zk-paste-target", PasteChord::controlV, Qt::Key_V, Qt::ControlModifier},
        {"gnome-terminal-server", "Gnome-terminal", PasteChord::controlShiftV, Qt::Key_V,
         Qt::ControlModifier | Qt::ShiftModifier},
        {"xterm", "XTerm", PasteChord::shiftInsert, Qt::Key_Insert, Qt::ShiftModifier},
        {"emacs", "Emacs", PasteChord::shiftInsertClipboard, Qt::Key_Insert, Qt::ShiftModifier},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.className);
        // The window manager names the window as the active one.
        display.setClass(Window(target.windowId()), row.instance, row.className);
        display.setActiveWindow(Window(target.windowId()));
        EXPECT_EQ(keyboard.focusedWindowClass(),
                  (QStringList{QString::fromLatin1(row.instance), QString::fromLatin1(row.className)}));
        const PasteChord chord = keyboard.pasteChordForFocusedWindow();
        EXPECT_EQ(chord, row.chord);
        ASSERT_TRUE(keyboard.sendPasteChord(chord, VirtualKey::v).ok());
        const QByteArray key = "key " + QByteArray::number(row.key);
        EXPECT_EQ(target.waitFor(key), key + ' ' + QByteArray::number(int(row.modifiers)));
    }

    // An active window that is gone is no X error: the keys go to the focused window.
    display.setClass(Window(target.windowId()), "xterm", "XTerm");
    const Window gone = display.createWindow();
    XDestroyWindow(display.get(), gone);
    display.setActiveWindow(gone);
    EXPECT_EQ(keyboard.focusedWindowClass(), (QStringList{QStringLiteral("xterm"), QStringLiteral("XTerm")}));
    EXPECT_EQ(keyboard.pasteChordForFocusedWindow(), PasteChord::shiftInsert);
}

// A window manager's _NET_ACTIVE_WINDOW speaks for the focus only while the manager lives
// and the window it names holds the focus: a dead manager's, a closed window's or one the
// focus has left would send Ctrl+V (^V) into the focused xterm.
TEST_F(X11DeliveryTest, TheChordIsTheFocusedWindowsWhenTheActiveWindowIsStale)
{
    PasteTarget target;
    ASSERT_TRUE(target.start());
    const Window xterm = Window(target.windowId());
    display.setClass(xterm, "xterm", "XTerm");
    const Window gedit = XCreateSimpleWindow(display.get(), DefaultRootWindow(display.get()), 0, 0, 40, 40, 0, 0, 0);
    XMapWindow(display.get(), gedit);
    display.setClass(gedit, "gedit", "Gedit");
    const Window closed = display.createWindow();
    XDestroyWindow(display.get(), closed);
    XSync(display.get(), False);
    XTestKeyboard keyboard;

    enum class Manager { live, dead };
    const struct {
        const char* name;
        Manager manager;
        Window active;
        bool focusFollowsPointer;
    } cases[] = {
        {"a live manager naming the focused window", Manager::live, xterm, false},
        {"a live manager naming a window without the focus", Manager::live, gedit, false},
        {"a live manager naming a closed window", Manager::live, closed, false},
        {"a dead manager naming a live window", Manager::dead, gedit, false},
        {"a dead manager naming a closed window", Manager::dead, closed, false},
        {"the focus following the pointer over the xterm", Manager::live, gedit, true},
    };
    const QByteArray insert = "key " + QByteArray::number(Qt::Key_Insert);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Window check = display.createWindowManagerCheck();
        if (c.manager == Manager::dead)
            XDestroyWindow(display.get(), check); // the root still names it
        display.setActiveWindow(c.active);
        if (c.focusFollowsPointer) {
            XRaiseWindow(display.get(), xterm);
            XWarpPointer(display.get(), None, xterm, 0, 0, 0, 0, 5, 5);
            display.focus(PointerRoot);
        } else {
            display.focus(xterm);
        }
        EXPECT_EQ(keyboard.focusedWindowClass(), (QStringList{QStringLiteral("xterm"), QStringLiteral("XTerm")}));
        const PasteChord chord = keyboard.pasteChordForFocusedWindow();
        EXPECT_EQ(chord, PasteChord::shiftInsert);
        ASSERT_TRUE(keyboard.sendPasteChord(chord, VirtualKey::v).ok());
        EXPECT_EQ(target.waitFor(insert), insert + ' ' + QByteArray::number(int(Qt::ShiftModifier)));
        if (c.manager == Manager::live)
            XDestroyWindow(display.get(), check);
        display.clearWindowManagerCheck();
    }
    // A live manager naming a window that holds the focus is believed.
    const Window check = display.createWindowManagerCheck();
    display.focus(gedit);
    display.setActiveWindow(gedit);
    EXPECT_EQ(keyboard.focusedWindowClass(), (QStringList{QStringLiteral("gedit"), QStringLiteral("Gedit")}));
    XDestroyWindow(display.get(), check);
    display.clearWindowManagerCheck();
    display.focus(xterm);
    XDestroyWindow(display.get(), gedit);
    XSync(display.get(), False);
}

TEST(TerminalWindowClasses, ChordByClassThenInstance)
{
    struct Row {
        const char* instance;
        const char* className;
        PasteChord chord;
    };
    const Row rows[] = {
        {"xterm", "XTerm", PasteChord::shiftInsert},
        {"xterm", "UXTerm", PasteChord::shiftInsert},
        {"urxvt", "URxvt", PasteChord::shiftInsert},
        {"dev-shell", "URxvt", PasteChord::shiftInsert}, // renamed with -name
        {"Eterm", "Eterm", PasteChord::shiftInsert},
        // Ctrl+V scrolls in Emacs; Shift+Insert yanks CLIPBOARD.
        {"emacs", "Emacs", PasteChord::shiftInsertClipboard},
        {"emacs-29.1", "Emacs", PasteChord::shiftInsertClipboard},
        {"gnome-terminal-server", "Gnome-terminal", PasteChord::controlShiftV},
        {"konsole", "konsole", PasteChord::controlShiftV},
        {"Alacritty", "Alacritty", PasteChord::controlShiftV},
        {"kitty", "kitty", PasteChord::controlShiftV},
        {"st-256color", "st-256color", PasteChord::controlShiftV},
        {"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", PasteChord::controlShiftV},
        {"tilix", "Tilix", PasteChord::controlShiftV},
        // Wayland app ids, given as both names.
        {"foot", "foot", PasteChord::controlShiftV},
        {"org.kde.konsole", "org.kde.konsole", PasteChord::controlShiftV},
        {"org.gnome.Terminal", "org.gnome.Terminal", PasteChord::controlShiftV},
        {"Alacritty", "Alacritty", PasteChord::controlShiftV},
        {"org.gnome.gedit", "org.gnome.gedit", PasteChord::controlV},
        // The class speaks for the program when a user names the instance after another.
        {"xterm", "Gnome-terminal", PasteChord::controlShiftV},
        {"Navigator", "firefox", PasteChord::controlV},
        {"code", "Code", PasteChord::controlV},
        {"terminal-notes", "Terminal-notes", PasteChord::controlV},
        {"", "", PasteChord::controlV},
    };
    for (const Row& row : rows)
        EXPECT_EQ(XTestKeyboard::pasteChordForWindowClass(QString::fromLatin1(row.instance),
                                                          QString::fromLatin1(row.className)),
                  row.chord)
            << row.instance << " " << row.className;
}

// The distribution's own terminals: the chord their window gets pastes from the selection
// we put there (CLIPBOARD and PRIMARY hold different texts, so a wrong chord shows).
TEST_F(X11DeliveryTest, RealTerminalsPasteWhatTheirChordReads)
{
    struct Row {
        const char* program;
        QStringList options;
        PasteChord chord;
        QByteArray expected;
    };
    const Row rows[] = {
        {"xterm", {"-fa", "Monospace", "-fs", "10"}, PasteChord::shiftInsert, "from primary"},
        {"stterm", {}, PasteChord::controlShiftV, "from clipboard"},
    };
    X11Clipboard clipboard;
    X11Clipboard primary(X11Clipboard::Selection::primary);
    clipboard.writeText(QStringLiteral("from clipboard"));
    primary.writeText(QStringLiteral("from primary"));
    XTestKeyboard keyboard;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.program);
        TerminalTarget terminal(QString::fromLatin1(row.program), row.options);
        ASSERT_TRUE(terminal.start());
        const PasteChord chord = keyboard.pasteChordForFocusedWindow();
        EXPECT_EQ(chord, row.chord);
        ASSERT_TRUE(keyboard.sendPasteChord(chord, VirtualKey::v).ok());
        EXPECT_EQ(terminal.waitForInput(row.expected), row.expected);
    }
}

TEST_F(X11DeliveryTest, ClipboardSnapshotReadsEveryFormatOfAnotherOwner)
{
    X11Clipboard clipboard;
    const qint64 initialCount = clipboard.changeCount();
    PasteTarget target;
    ASSERT_TRUE(target.start());
    ASSERT_FALSE(target.command("own", "owned").isEmpty());
    // The other client's change reaches us as an X event.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clipboard.changeCount() > initialCount; }, 3000));
    // Read ahead, as from a dictation's start: the read at the delivery alone gives the
    // owner the snapshot's short deadline, which a busy machine can overrun.
    clipboard.prepareSnapshot();
    ASSERT_TRUE(QTest::qWaitFor([&] { return X11ClipboardTestAccess::preparedReadDone(clipboard); }, 30000));

    const QList<Clipboard::Item> items = clipboard.items();
    ASSERT_EQ(items.size(), 1);
    QHash<QString, QByteArray> byType;
    for (const Clipboard::Representation& r : items.first())
        byType.insert(r.type, r.data);
    EXPECT_EQ(byType.value(QStringLiteral("text/plain")), QByteArray("original text"));
    EXPECT_EQ(byType.value(QStringLiteral("text/html")), QByteArray("<i>original</i> text"));
    EXPECT_EQ(byType.value(QStringLiteral("application/x-zk-test")), QByteArray("\x00\x01\xfe binary", 10));

    // Ours to serve: written as one plain-text item, read back by the other client (which
    // learns of each new owner from an X event of its own, so ask until it has).
    const qint64 before = clipboard.changeCount();
    clipboard.writeText(QStringLiteral("ours"));
    EXPECT_EQ(clipboard.changeCount(), before + 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.clipboardFormat(QStringLiteral("text/plain")) == "ours"; }, 3000));
    // Re-written items come back to the other client with every format.
    clipboard.writeItems(items);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return target.clipboardFormat(QStringLiteral("application/x-zk-test")) ==
                   QByteArray("\x00\x01\xfe binary", 10);
        },
        3000));
    EXPECT_EQ(target.clipboardFormat(QStringLiteral("text/html")), QByteArray("<i>original</i> text"));
    clipboard.writeItems({});
    EXPECT_TRUE(QTest::qWaitFor([&] { return target.clipboardFormats().isEmpty(); }, 3000));
}

// The owner copies anew while its selection is read (from the same window, which can
// answer the same TIMESTAMP): the read notices and reads the new contents.
TEST_F(X11DeliveryTest, SelectionReadNoticesACopyDuringIt)
{
    X11Clipboard clipboard;
    PasteTarget target;
    ASSERT_TRUE(target.start());
    const qint64 before = clipboard.changeCount();
    ASSERT_FALSE(target.command("changing", "changing").isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard.changeCount() > before; }, 3000));

    // The owner answers from its event loop, which runs in its own process meanwhile.
    const X11SelectionReader::Result read = X11SelectionReader::read(QByteArray(), "CLIPBOARD", 5000);
    EXPECT_TRUE(read.owned);
    EXPECT_TRUE(read.listed);
    EXPECT_FALSE(read.changed);
    EXPECT_TRUE(read.late.isEmpty()) << read.late.join(QStringLiteral(", ")).toStdString();
    QHash<QString, QByteArray> byType;
    for (const Clipboard::Representation& r : read.item)
        byType.insert(r.type, r.data);
    EXPECT_EQ(byType.value(QStringLiteral("text/plain")), QByteArray("second"));
    EXPECT_EQ(byType.value(QStringLiteral("application/x-zk-second")), QByteArray("second custom"));
    EXPECT_FALSE(byType.contains(QStringLiteral("application/x-zk-trigger")));
}

// A read ahead that found the clipboard without an owner: still none at the delivery
// gives nothing to keep; an owner that came since (before this side heard of it) is
// asked, here one that never answers, which the gaps then name.
TEST_F(X11DeliveryTest, AReadAheadOfNoOwnerStandsUntilAnOwnerComes)
{
    X11Clipboard clipboard;
    display.setClipboardOwner(None);
    for (const bool ownerSince : {false, true}) {
        SCOPED_TRACE(ownerSince ? "an owner since" : "still no owner");
        clipboard.prepareSnapshot();
        ASSERT_TRUE(QTest::qWaitFor([&] { return X11ClipboardTestAccess::preparedReadDone(clipboard); }, 5000));
        const Window silent = display.createWindow();
        if (ownerSince)
            display.setClipboardOwner(silent);
        EXPECT_TRUE(clipboard.items().isEmpty());
        EXPECT_EQ(clipboard.lastReadGaps().unlisted, ownerSince);
        display.setClipboardOwner(None);
        XDestroyWindow(display.get(), silent);
    }
}

} // namespace
