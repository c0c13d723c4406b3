/*
 * Runs the session's clipboard choice against three environments in which no compositor can offer
 * data-control, and expects the X11 selections each time. The environments are built from one
 * another, and each is given to the choice with a short time limit.
 */
#include "platform/wayland/WaylandDataControlChoice.h"
#include "platform/wayland/WaylandDataControlClipboard.h"

#include <QLocalServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The choice on a plain X server (no compositor at all), and in a Wayland session whose
// compositor is not there or never answers: the X11 selections every time.
TEST(WaylandDataControlChoiceTest, WithoutACompositorThatOffersDataControlTheX11SelectionsAreUsed)
{
    QTemporaryDir dir;
    // It listens but writes no reply, so a client can connect to the socket and then waits for an
    // answer that never comes.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(dir.filePath(QStringLiteral("wayland-silent"))));
    QProcessEnvironment x11 = QProcessEnvironment::systemEnvironment();
    x11.remove(QStringLiteral("WAYLAND_DISPLAY"));
    x11.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
    // Each environment is a copy of the one before with only the differing variables replaced, so
    // hung keeps the wayland session type set here.
    QProcessEnvironment gone = x11;
    gone.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    gone.insert(QStringLiteral("WAYLAND_DISPLAY"), dir.filePath(QStringLiteral("wayland-none")));
    QProcessEnvironment hung = gone;
    hung.insert(QStringLiteral("WAYLAND_DISPLAY"), silent.fullServerName());
    struct Case {
        const char* what;
        QProcessEnvironment env;
    };
    for (const Case& c : {Case{"an X11 session", x11}, Case{"a Wayland session whose compositor is gone", gone},
                          Case{"a Wayland session whose compositor never answers", hung}}) {
        // The limit is what ends the third case, where the socket itself stays open.
        const SessionClipboards chosen = chooseSessionClipboards(c.env, std::chrono::milliseconds(300));
        EXPECT_FALSE(chosen.dataControl) << c.what;
        EXPECT_EQ(chosen.clipboardSource, SessionClipboards::Source::x11) << c.what;
        EXPECT_EQ(chosen.primarySource, SessionClipboards::Source::x11) << c.what;
        ASSERT_TRUE(chosen.clipboard && chosen.primarySelection) << c.what;
        EXPECT_FALSE(dynamic_cast<WaylandDataControlClipboard*>(chosen.clipboard.get())) << c.what;
        EXPECT_FALSE(dynamic_cast<WaylandDataControlClipboard*>(chosen.primarySelection.get())) << c.what;
    }
}
