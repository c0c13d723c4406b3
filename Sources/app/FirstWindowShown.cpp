/*
 * Holds callbacks in a queue until an application-wide event filter sees an app window exposed or
 * a fallback timer fires. Both paths end in shown(), which drains the queue once and removes the
 * filter. Callbacks added after that get a zero timer from then().
 */
#include "app/FirstWindowShown.h"

#include "platform/StartStages.h"

#include <QApplication>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>
#include <QWindow>

#include <utility>

namespace {

// A window of the app that a user sees as its window: not the tray icon's own, no popup.
bool isAppWindow(const QWindow* handle)
{
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() != handle)
            continue;
        const Qt::WindowType type = widget->windowType();
        return !widget->inherits("QSystemTrayIconSys") && type != Qt::Popup && type != Qt::ToolTip &&
               type != Qt::SplashScreen;
    }
    // A window that backs no top-level widget does not count.
    return false;
}

} // namespace

FirstWindowShown::FirstWindowShown(int fallbackMs, QObject* parent) : QObject(parent)
{
    qApp->installEventFilter(this);
    m_fallbackTimer = startTimer(fallbackMs);
}

FirstWindowShown::~FirstWindowShown()
{
    qApp->removeEventFilter(this);
}

void FirstWindowShown::then(std::function<void()> work)
{
    m_work.push_back(std::move(work));
    if (m_ran)
        QTimer::singleShot(0, this, [this] {
            // Two late calls queue two timers: the first takes both callbacks, the second finds an
            // empty list.
            auto work = std::exchange(m_work, {});
            for (const auto& step : work)
                step();
        });
}

bool FirstWindowShown::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Expose && !m_shown) {
        const auto* handle = qobject_cast<QWindow*>(watched);
        // Expose events also arrive when a window stops being exposed, hence isExposed().
        if (handle && handle->isExposed() && isAppWindow(handle)) {
            m_shown = true;
            // The window paints and puts its frame on screen while it handles this event.
            QTimer::singleShot(0, this, [this] {
                logStartStage("first window shown");
                shown();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void FirstWindowShown::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_fallbackTimer)
        shown();
}

void FirstWindowShown::shown()
{
    if (m_fallbackTimer) {
        killTimer(m_fallbackTimer);
        m_fallbackTimer = 0;
    }
    qApp->removeEventFilter(this);
    // The fallback can fire between the expose and its queued call, so shown() may run twice.
    // Setting m_ran before the steps also lets a step call then() without its callback being
    // stranded.
    if (std::exchange(m_ran, true))
        return;
    auto work = std::exchange(m_work, {});
    for (const auto& step : work)
        step();
    logStartStage("deferred work done");
}
