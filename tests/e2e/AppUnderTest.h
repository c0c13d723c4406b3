#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

// The built application as a user runs it, and the stand-alone fake cloud it talks to,
// each its own process. Shared by the end-to-end tests and the latency benchmark.

// A child process whose standard output (or error) is read line by line.
class LineProcess {
public:
    explicit LineProcess(QProcess::ProcessChannel channel = QProcess::StandardOutput);
    ~LineProcess();

    QProcess& process() { return m_process; }
    bool start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);
    void write(const QByteArray& line);
    // The first unread line starting with `prefix`, consumed with every line before it;
    // empty after the timeout.
    QByteArray waitFor(const QByteArray& prefix, int timeoutMs = 5000);
    // Every line read so far, consumed or not.
    const QList<QByteArray>& allLines() const { return m_all; }
    // Ends the process: SIGTERM, then SIGKILL after the grace time.
    void stop(int graceMs = 3000);

private:
    void readLines();

    QProcess m_process;
    QProcess::ProcessChannel m_channel;
    QByteArray m_buffer;
    QList<QByteArray> m_unread;
    QList<QByteArray> m_all;
};

// The fake cloud on loopback with one verified account. It also stands in for the model
// provider under providerBaseURL().
class FakeCloudProcess {
public:
    static constexpr const char* email = "e2e@example.com";
    static constexpr const char* password = "e2e-password";

    bool start(const QString& transcript);
    QString baseURL() const { return m_baseURL; }
    // The provider address whose chat completions the "chat <text>" command answers.
    QString providerBaseURL() const { return m_baseURL + QStringLiteral("/openai/v1"); }
    // A control command of the stand-alone server, acknowledged with "ok <command>".
    bool command(const QByteArray& line);
    LineProcess& output() { return m_process; }

private:
    LineProcess m_process;
    QString m_baseURL;
};

// Private HOME, XDG folders and runtime folder for one run of the application.
class AppHome {
public:
    AppHome();
    bool isValid() const { return m_dir.isValid(); }
    QString home() const { return m_dir.path() + QStringLiteral("/home"); }
    QString configHome() const { return home() + QStringLiteral("/.config"); }
    QString dataHome() const { return home() + QStringLiteral("/.local/share"); }
    QString runtimeDir() const { return m_dir.path() + QStringLiteral("/runtime"); }
    // The application's data folder, where its history and recordings live.
    QString appDataFolder() const;
    QString preferencesFile() const;
    QString historyDatabase() const { return appDataFolder() + QStringLiteral("/PipelineHistory.sqlite"); }
    // The file present while the application records.
    QString recordingFlagFile() const;
    // Writes preferences as the application stores them.
    void setPreference(const QString& key, const QVariant& value);
    // Writes one value of the private settings file (the provider addresses).
    bool setProviderSetting(const QString& account, const QString& value);

private:
    QTemporaryDir m_dir;
};

// Signs the account of the fake cloud in through the cloud client, which leaves the
// session in the Secret Service where the application finds it at start.
bool signInThroughKeyring(const QString& baseURL, QString* error);
// Removes the cloud session from the Secret Service.
void signOutOfKeyring();
// Whether the Secret Service holds a cloud session (an access token).
bool keyringHoldsSession();
// Stores the model provider's key where the application reads it; empty removes it.
bool setProviderKeyInKeyring(const QString& key);

// The application's process, with the home and the cloud address given.
class AppProcess {
public:
    // `program`: another build of the application (empty: the one built here); `environment`:
    // variables added to the usual ones.
    bool start(const AppHome& home, const QString& apiBase, const QStringList& arguments = {},
               const QString& program = {}, const QList<QPair<QString, QString>>& environment = {});
    // An environment variable the next start() sets over the test command's (DISPLAY, say).
    void setVariable(const QString& name, const QString& value) { m_variables.insert(name, value); }
    // A line to the application's standard input (read when started with "--driver-commands").
    void command(const QByteArray& line);
    // A debug line of the application's log containing `text`; empty after the timeout.
    QByteArray waitForLog(const QByteArray& text, int timeoutMs = 10000);
    qint64 pid() const;
    void stop();
    LineProcess& log() { return m_process; }

private:
    LineProcess m_process{QProcess::StandardError};
    QMap<QString, QString> m_variables;
};

// The monotonic clock in nanoseconds, the one the helpers print.
qint64 monotonicNanoseconds();
// The trailing number of a stamped line ("... <ns>").
std::optional<qint64> trailingNanoseconds(const QByteArray& line);

// The top-level windows mapped on the test display from its making on, seen by a
// connection of its own watching the root window, as a window manager sees them.
class MappedWindowWatch {
public:
    struct Mapped {
        unsigned long window = 0;
        bool overrideRedirect = false; // a popup or the overlay, which no manager handles
        std::optional<qint64> pid;     // none when the window is gone by the time it is asked
        int width = 0;
        int height = 0;
    };
    MappedWindowWatch();
    ~MappedWindowWatch();
    MappedWindowWatch(const MappedWindowWatch&) = delete;
    MappedWindowWatch& operator=(const MappedWindowWatch&) = delete;
    bool isValid() const { return m_display != nullptr; }
    // The windows mapped since the making or the last call, in order.
    QList<Mapped> take();

private:
    void* m_display = nullptr;
};

// XTest on the test display.
namespace XTestInput {
bool key(unsigned long keysym, bool press);
// Presses and releases the keys of printable ASCII text, with Shift where the layout needs it.
bool typeText(const QString& text);
// Sets the root window's _NET_ACTIVE_WINDOW as a window manager would; 0 removes it.
bool setActiveWindow(unsigned long window);
// The top-level window of a process with _NET_WM_PID `pid` that is mapped, or 0.
unsigned long mappedWindowOf(qint64 pid);
// The window that has the input focus.
unsigned long focusedWindow();
// A window's _NET_WM_NAME (else WM_NAME).
QString windowName(unsigned long window);
// A viewable window of process `pid` that another client has taken into its own window
// (a tray icon embedded by the tray host), or 0.
unsigned long embeddedWindowOf(qint64 pid);
// Asks a top-level window to close, as a window manager's close button does
// (WM_DELETE_WINDOW).
bool requestClose(unsigned long window);
// Whether a tray host owns the system tray selection of screen 0.
bool trayHostRunning();
} // namespace XTestInput

// XTest on another X server (a test's own), over a connection of its own. Destroy it
// while the server still runs: Xlib ends a process whose connection breaks.
class XTestDisplay {
public:
    explicit XTestDisplay(const QString& name);
    ~XTestDisplay();
    XTestDisplay(const XTestDisplay&) = delete;
    XTestDisplay& operator=(const XTestDisplay&) = delete;
    bool isOpen() const { return m_display != nullptr; }
    bool key(unsigned long keysym, bool press);

private:
    void* m_display;
};
