#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

// Walks a shown window by keyboard alone, as a user without a pointer would.
namespace KeyboardWalk {

// A control the walk reached, with what it looked like at that moment.
struct Stop {
    QPointer<QWidget> widget;
    QStringList names;      // object name, accessible name and a button's text
    bool ringDrawn = false; // a button (or a stop that is no control) drew something more while focused by Tab
};

// Shows and activates the window, then presses Tab (from the focused widget, or the
// window) until the focus comes back to where it began, at most `presses` times. Each
// button the focus lands on is grabbed twice, as the keyboard left it and as a pointer
// would have (the window's keyboard-focus mark cleared for the second grab), to tell
// whether it shows where the focus is.
QList<Stop> tabThrough(QWidget& window, int presses = 150);

// Every name of `expected` is carried by some stop (matching a stop's object name,
// accessible name or button text); a failure lists the names missed and every stop.
void expectReached(const QList<Stop>& stops, const QStringList& expected, const QString& where);
// Every interactive control shown in `root` (buttons, fields, drop-downs, toggles, text
// editors; enabled, not see-through for the pointer) is among the stops.
void expectEveryControlReached(const QWidget& root, const QList<Stop>& stops, const QString& where);
// Every button among the stops drew a focus ring.
void expectRingsDrawn(const QList<Stop>& stops, const QString& where);

// Every stop is a control, or shows that it has the focus: Tab never lands on a scroll
// area or a container that the user cannot see taking it.
void expectNoInvisibleStops(const QList<Stop>& stops, const QString& where);

// Tabs on from the focused widget until a widget named `name` has the focus; false when
// the walk comes round without finding it.
bool tabTo(QWidget& window, const QString& name, int presses = 150);
// Presses a key (Space, Return, Escape…) on the focused widget, or the window when none.
void press(QWidget& window, int key);

} // namespace KeyboardWalk
