#pragma once

#include <QByteArray>
#include <QObject>

class AppState;
class QSocketNotifier;

// Commands from a program that drives the application from outside (the end-to-end
// tests), one per line on standard input; only built when the application is started
// with "--driver-commands", so a normal run never reads its input. Each command is
// answered with a debug log line starting "Driver command:".
//   retry latest   retries the newest run of the history that kept its audio, as the
//                  retry button of a run does
//   login item on  turns launch at login on, as the settings toggle does
//   microphone ID  selects the microphone ID, as the settings picker does
//   check updates  the tray's update check; says whether the tray has it greyed
class DriverCommandInput : public QObject {
    Q_OBJECT
public:
    static constexpr const char* switchName = "--driver-commands";

    // Reads `fd` (standard input unless given) until it closes.
    explicit DriverCommandInput(AppState& appState, int fd = 0, QObject* parent = nullptr);
    ~DriverCommandInput() override;

    // Runs one command line.
    void run(const QByteArray& line);

private:
    void readAvailable();

    AppState& m_appState;
    int m_fd;
    QSocketNotifier* m_notifier;
    QByteArray m_pending;
};
