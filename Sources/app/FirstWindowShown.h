#pragma once

#include <QObject>

#include <functional>
#include <vector>

// Work the first window does not need to be drawn waits for that window's first frame:
// once a top-level window of the app (not the tray icon's, not a popup) has been exposed,
// and with it painted and put on screen, the work runs on the next turn of the event
// loop. A start that shows no window for `fallbackMs` runs it then. Main thread.
class FirstWindowShown : public QObject {
public:
    explicit FirstWindowShown(int fallbackMs, QObject* parent = nullptr);
    ~FirstWindowShown() override;

    // Runs after the first frame, in the order added; at once (on the next turn) when that
    // frame has been shown already.
    void then(std::function<void()> work);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void shown();

    bool m_shown = false;
    bool m_ran = false;
    std::vector<std::function<void()>> m_work;
    int m_fallbackTimer = 0;
};
