#pragma once

#include <QProcessEnvironment>
#include <QString>

// Which of Qt's display platforms the app runs on. The app is an X11 client: its overlay
// must never take the focus and its keys, clipboard and window information come from the
// X server. In a Wayland session Qt would pick its wayland platform, where a frameless
// tool window is an ordinary focused toplevel; there the app goes through XWayland
// instead. A platform the user chose (QT_QPA_PLATFORM) is left alone.
namespace DisplayPlatformChoice {

enum class Outcome {
    asIs,       // an X11 session, or the user's own choice
    xcbChosen,  // a Wayland session with XWayland: QT_QPA_PLATFORM is set to xcb
    noXWayland, // a Wayland session without XWayland: the app cannot run
};

// Pure: what `env` asks for.
Outcome decide(const QProcessEnvironment& env);
// Pure: whether `env` is a Wayland session's, whatever platform Qt runs on.
bool isWaylandSession(const QProcessEnvironment& env);

// Decides for this process and sets QT_QPA_PLATFORM when xcb is chosen. Before the
// application object is made.
Outcome applyToThisProcess();

// Said once when the app cannot run (on standard error and as a desktop notification).
QString noXWaylandMessage(const QString& appName);

// Tells the user `message` through the desktop's notification service, when one answers
// within a short bound. Needs a QCoreApplication.
void notifyDesktop(const QString& appName, const QString& message);

} // namespace DisplayPlatformChoice
