#pragma once

#include <QList>
#include <QString>
#include <QTemporaryDir>

// Access to the servers the test command starts (Xvfb, the D-Bus session with GNOME
// Keyring, PulseAudio). A test that needs one calls the matching require...() first:
// when the server is not reachable the test fails with a message saying what is
// missing; it never passes silently.
namespace TestEnvironment {

// The X display of the test Xvfb ($DISPLAY); empty with a failure recorded when absent.
QString requireX11Display();
// The D-Bus session bus with a Secret Service on it.
bool requireSecretService();
// The PulseAudio test server ($PULSE_SERVER) with its test microphone.
bool requirePulseAudio();
// The name of the test microphone source the test command created ("zk_test_mic").
QString testMicrophoneSource();

} // namespace TestEnvironment

// Points HOME, XDG_CONFIG_HOME and XDG_DATA_HOME at a fresh temporary folder for the
// lifetime of the object, so a test never touches real user files; the earlier values
// (or their absence) come back at the end.
class ScopedXdgHome {
public:
    ScopedXdgHome();
    ~ScopedXdgHome();
    QString path() const { return m_dir.path(); }
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString configHome() const { return m_dir.path() + QStringLiteral("/config"); }
    QString dataHome() const { return m_dir.path() + QStringLiteral("/data"); }

private:
    struct Saved {
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    QTemporaryDir m_dir;
    QList<Saved> m_saved;
};
