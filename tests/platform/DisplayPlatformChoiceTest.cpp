/*
 * Runs DisplayPlatformChoice::decide over a table of environments and compares the outcomes. Among
 * these cases, a set QT_QPA_PLATFORM gives asIs; otherwise either sign of Wayland, the session
 * type or WAYLAND_DISPLAY, leads to xcbChosen with a usable DISPLAY and to noXWayland without one.
 * With no sign of Wayland the result is asIs, even if DISPLAY is missing as well.
 */
#include "platform/xdg/DisplayPlatformChoice.h"

#include <gtest/gtest.h>

using DisplayPlatformChoice::Outcome;

// The app is an X11 client wherever an X server is reachable; the user's own platform
// choice wins; a Wayland session without XWayland is told, not run.
TEST(DisplayPlatformChoice, FollowsTheSessionAndTheUsersChoice)
{
    struct Case {
        const char* name;
        // A variable not listed is unset, which is not the same as one listed with empty text; for
        // DISPLAY both have to mean that there is no X server.
        QList<std::pair<const char*, const char*>> variables;
        Outcome expected;
    };
    const Case cases[] = {
        {"an X11 session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, Outcome::asIs},
        {"no session type, only X", {{"DISPLAY", ":0"}}, Outcome::asIs},
        {"Wayland with XWayland",
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
         Outcome::xcbChosen},
        {"a Wayland display without the session type",
         {{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":1"}},
         Outcome::xcbChosen},
        {"the session type without a Wayland display",
         {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":1"}},
         Outcome::xcbChosen},
        {"Wayland without XWayland",
         {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}},
         Outcome::noXWayland},
        {"an empty DISPLAY is none", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ""}}, Outcome::noXWayland},
        {"the user chose wayland",
         {{"XDG_SESSION_TYPE", "wayland"},
          {"WAYLAND_DISPLAY", "wayland-0"},
          {"DISPLAY", ":0"},
          {"QT_QPA_PLATFORM", "wayland"}},
         Outcome::asIs},
        {"the user chose a platform without XWayland",
         {{"WAYLAND_DISPLAY", "wayland-0"}, {"QT_QPA_PLATFORM", "offscreen"}},
         Outcome::asIs},
        {"nothing at all", {}, Outcome::asIs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts empty and takes nothing from the test's own process, so the desktop the tests run
        // on cannot change a result.
        QProcessEnvironment env;
        for (const auto& [name, value] : c.variables)
            env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        EXPECT_EQ(DisplayPlatformChoice::decide(env), c.expected);
    }
}
