#pragma once

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>

// The timers that would wake this thread's event loop again: every timer registered with
// the dispatcher for the application object, every widget, the given roots and all their
// children. Timers of objects outside those trees are not seen.
struct ActiveTimer {
    QString owner; // class and object name of the object the timer fires on
    int intervalMs = 0;
    bool repeating = true;
};

inline QList<ActiveTimer> activeTimers(const QList<QObject*>& roots = {})
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QList<ActiveTimer> found;
    if (!dispatcher)
        return found;
    QSet<QObject*> seen;
    QList<QObject*> pending = roots;
    pending.append(QCoreApplication::instance());
    for (QWidget* widget : QApplication::allWidgets())
        pending.append(widget);
    while (!pending.isEmpty()) {
        QObject* object = pending.takeLast();
        if (!object || seen.contains(object))
            continue;
        seen.insert(object);
        for (QObject* child : object->children())
            pending.append(child);
        for (const QAbstractEventDispatcher::TimerInfo& info : dispatcher->registeredTimers(object)) {
            const auto* timer = qobject_cast<QTimer*>(object);
            // Qt's helper behind QTimer::singleShot() fires once and is gone.
            const bool oneShot =
                (timer && timer->isSingleShot()) || qstrcmp(object->metaObject()->className(), "QSingleShotTimer") == 0;
            found.append(
                {QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ') + object->objectName() +
                     (object->parent()
                          ? QStringLiteral(" in ") + QString::fromLatin1(object->parent()->metaObject()->className())
                          : QString()),
                 info.interval, !oneShot});
        }
    }
    return found;
}
