#pragma once

#include <QWidget>

class AppState;
class QLabel;

// The tray icon's panel: the product header with its status, and the commands that
// open the main window, the settings and the first-run flow, and quit. The commands
// post the application notifications; the delegate handles them.
class MenuBarView : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarView(AppState& appState, QWidget* parent = nullptr);

    // The running version: "CFBundleShortVersionString" when it is a string, else "1.0".
    static QString appVersion();
    // "Запись", "Распознаю" or "Готово" by state (recording wins).
    static QString statusText(bool isRecording, bool isTranscribing);

    void refresh();

Q_SIGNALS:
    // A command ran; the popup closes.
    void commandTriggered();

private:
    AppState& m_appState;
    QLabel* m_status = nullptr;
};
