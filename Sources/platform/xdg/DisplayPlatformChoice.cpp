/*
 * Decides whether Qt should use its xcb platform in a Wayland session, and provides the message
 * for when XWayland is missing. applyToThisProcess must run before the QGuiApplication is
 * constructed, because Qt reads QT_QPA_PLATFORM then.
 */
#include "platform/xdg/DisplayPlatformChoice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace DisplayPlatformChoice {

bool isWaylandSession(const QProcessEnvironment& env)
{
    // Either sign is enough, so a session with an unset type still counts when WAYLAND_DISPLAY is
    // set.
    return env.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland") ||
           !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
}

Outcome decide(const QProcessEnvironment& env)
{
    // A platform the user has set wins over the choice made here.
    if (!env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty() || !isWaylandSession(env))
        return Outcome::asIs;
    // DISPLAY stands for a reachable XWayland; no connection is tried.
    return env.value(QStringLiteral("DISPLAY")).isEmpty() ? Outcome::noXWayland : Outcome::xcbChosen;
}

Outcome applyToThisProcess()
{
    const Outcome outcome = decide(QProcessEnvironment::systemEnvironment());
    if (outcome == Outcome::xcbChosen)
        qputenv("QT_QPA_PLATFORM", "xcb");
    return outcome;
}

QString noXWaylandMessage(const QString& appName)
{
    return appName +
           QStringLiteral(" работает в сеансе Wayland через XWayland, а XWayland здесь не запущен. "
                          "Включите XWayland в настройках рабочего стола или войдите в сеанс X11 "
                          "и запустите ") +
           appName + QStringLiteral(" снова.");
}

void notifyDesktop(const QString& appName, const QString& message)
{
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The integer types must match the Notify signature exactly: 0 replaces no earlier
    // notification, and -1 leaves the expiry to the service.
    notify << appName << quint32(0) << QString() << appName << message << QStringList() << QVariantMap() << qint32(-1);
    // Bounded: without a notification service the answer is an error at once, and a
    // service that hangs must not keep the process from ending.
    QDBusConnection::sessionBus().call(notify, QDBus::Block, 2000);
}

} // namespace DisplayPlatformChoice
