#include "platform/wayland/KdeFakeInputKeyboard.h"
#include "platform/wayland/WaylandDisplay.h"
#include "platform/wayland/WaylandKeyboardChoice.h"
#include "platform/wayland/WaylandKeyboardKeymap.h"

#include "WaylandTestPrograms.h"
#include "support/EventLoopWait.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

WaylandDisplay::Clock::time_point in(std::chrono::milliseconds ms)
{
    return WaylandDisplay::Clock::now() + ms;
}

} // namespace

// Inside a headless KWin session, whose fake input is open to every client.
TEST(KdeFakeInputKeyboardTest, TheChoiceTakesFakeInputAndPastesExactlyIntoGeditOnWayland)
{
    ASSERT_EQ(qgetenv("XDG_CURRENT_DESKTOP"), "KDE") << "runs inside a KWin session";
    WaylandKeyboardChoice::Choice choice = WaylandKeyboardChoice::make(
        WaylandKeyboardChoice::Session::fromEnvironment(QStringLiteral("ZerbKorvel")), [] { return std::nullopt; }, {});
    ASSERT_EQ(choice.kind, WaylandKeyboardChoice::Kind::fakeInput);
    SyntheticKeyboard& keys = *choice.keyboard;
    ASSERT_TRUE(qobject_cast<KdeFakeInputKeyboard*>(&keys));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("gedit.txt"));
    QFile(file).open(QIODevice::WriteOnly);
    Program gedit(QStringLiteral("gedit"), {file}, {QStringLiteral("GDK_BACKEND=wayland")});
    ASSERT_TRUE(gedit.started());
    // KWin gives a new window the focus, and nothing here can ask it which has it: the
    // editor is known to be up once it holds its name on the session's bus, and its
    // window is mapped and focused a moment later.
    ASSERT_TRUE(waitFor(
        [] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.gnome.gedit"));
        },
        60000));
    spinFor(2000);

    // The keys are read with KWin's own keymap: the codes are the session's.
    const VirtualKeyCode v = keys.keyCodeForCharacter(QLatin1Char('v')).value();
    const VirtualKeyCode s = keys.keyCodeForCharacter(QLatin1Char('s')).value();
    QByteArray expected;
    const QStringList texts = {QStringLiteral("Erster Satz. "), QStringLiteral("Second one, with ünïcödé! "),
                               QStringLiteral("Third: 1 + 2 = 3?")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        copyToWayland(text);
        ASSERT_TRUE(keys.sendPasteChord(PasteChord::controlV, v).ok());
        expected += text.toUtf8();
        EXPECT_TRUE(saveUntilTheFileHolds(keys, s, file, expected)) << "got: " << readFile(file).toStdString();
    }
}

TEST(KdeFakeInputKeyboardTest, KWinOffersFakeInputToItsOwnUsersProgramAndNoVirtualKeyboard)
{
    // No connection, no keyboard.
    EXPECT_FALSE(KdeFakeInputKeyboard::create(nullptr, WaylandKeyboardKeymap::fromNames({}), {},
                                              QStringLiteral("ZerbKorvel"), in(1s)));
    auto display = WaylandDisplay::connect({}, in(5s));
    ASSERT_TRUE(display);
    QByteArrayList names;
    for (const WaylandDisplay::Global& g : display->globals())
        names.append(g.interface + ' ' + QByteArray::number(g.version));
    EXPECT_TRUE(display->global("org_kde_kwin_fake_input")) << names.join(", ").toStdString();
    EXPECT_FALSE(display->global("zwp_virtual_keyboard_manager_v1")) << "KWin 5.27 has no virtual keyboard";
}
