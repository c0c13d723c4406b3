/*
 * Checks that the servers tests rely on are available, and redirects the home folders for a scope.
 * The checks record a non-fatal failure and return empty or false, so the calling test has to stop
 * itself. ScopedXdgHome changes the environment of the whole process, so nested objects must end
 * in reverse order for the outermost values to come back.
 */
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace TestEnvironment {

QString requireX11Display()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    // Only the variable is checked; no connection to the display is attempted.
    if (display.isEmpty()) {
        ADD_FAILURE() << "This test needs the X display of the test command (Xvfb): DISPLAY is not set. "
                         "Run the tests through scripts/test.sh.";
        return {};
    }
    return display;
}

bool requireSecretService()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        ADD_FAILURE() << "This test needs the D-Bus session bus of the test command: "
                      << bus.lastError().message().toStdString();
        return false;
    }
    if (!bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) {
        // The keyring may be activatable rather than running; ask for it.
        bus.interface()->startService(QStringLiteral("org.freedesktop.secrets"));
        // startService() blocks until the bus replies and its result is ignored; this second look
        // decides.
        if (!bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))) {
            ADD_FAILURE() << "This test needs a Secret Service (GNOME Keyring) on the session bus.";
            return false;
        }
    }
    return true;
}

bool requirePulseAudio()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    // Also covers a missing pactl, since waitForFinished() returns false for a process that never
    // started, and one that hangs past five seconds.
    if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0) {
        ADD_FAILURE() << "This test needs the PulseAudio server of the test command; `pactl info` failed: "
                      << pactl.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

QString testMicrophoneSource()
{
    const QString name = qEnvironmentVariable("ZK_TEST_MIC_SOURCE");
    // A variable set to an empty string counts as unset.
    return name.isEmpty() ? QStringLiteral("zk_test_mic") : name;
}

} // namespace TestEnvironment

ScopedXdgHome::ScopedXdgHome()
{
    const std::pair<const char*, QString> redirected[] = {
        {"HOME", home()}, {"XDG_CONFIG_HOME", configHome()}, {"XDG_DATA_HOME", dataHome()}};
    for (const auto& [name, folder] : redirected) {
        // Saved before the overwrite below. The separate flag is needed because an unset variable
        // and an empty one both read as empty bytes. The name pointers refer to string literals,
        // so they stay valid until the destructor.
        m_saved.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        QDir().mkpath(folder);
        qputenv(name, folder.toUtf8());
    }
}

// This body runs before m_dir is destroyed, so the variables stop pointing at the temporary folder
// before it is deleted.
ScopedXdgHome::~ScopedXdgHome()
{
    for (const Saved& saved : m_saved) {
        if (saved.wasSet)
            qputenv(saved.name, saved.value);
        else
            qunsetenv(saved.name);
    }
}
