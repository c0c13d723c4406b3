#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a test driver stopping us) ask the
// application to quit the way its Quit command does, so pending preferences are written
// and clean-ups run. While that quit runs, further SIGTERM and SIGHUP are ignored (systemd
// sends both when it ends a login session); only a second SIGINT ends the process at once.
// The handler only writes a byte to a pipe; the main thread reads it. One per process.
class QuitSignalHandler : public QObject {
    Q_OBJECT
public:
    // Installs the handlers now; signals arriving before watch() wait in the pipe.
    explicit QuitSignalHandler(QObject* parent = nullptr);
    ~QuitSignalHandler() override;

    // Starts reading the pipe from the event loop; quitRequested follows the first signal.
    void watch();

Q_SIGNALS:
    void quitRequested();

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};
