/*
 * Drives a window with synthetic key presses and reports test failures about where the focus went.
 * tabThrough records the walk as a list of stops, and the expect functions judge that list without
 * moving the focus, so the walk has to come first. Names and focus look are taken during the walk,
 * because a widget may be gone by the time it is judged. tabTo and press work on the live focus
 * instead. Each key goes to the focused widget inside the window, or to the window itself, and
 * events are settled before the focus is read again.
 */
#include "support/KeyboardWalk.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

namespace KeyboardWalk {

namespace {

// Empty names are left out, so an unnamed widget adds no blank entry. A button's text is taken
// raw, mnemonic included: "&Save" is matched as "&Save", not "Save".
QStringList namesOf(const QWidget& widget)
{
    QStringList names;
    if (!widget.objectName().isEmpty())
        names << widget.objectName();
    if (!widget.accessibleName().isEmpty())
        names << widget.accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget); button && !button->text().isEmpty())
        names << button->text();
    return names;
}

// Null when nothing has the focus or when it lies in another window, such as a dialog, so callers
// fall back to the window they were given.
QWidget* focusedIn(QWidget& window)
{
    QWidget* focused = QApplication::focusWidget();
    return focused && (focused == &window || window.isAncestorOf(focused)) ? focused : nullptr;
}

// Must run while the widget still has the focus from Tab: if the keyboard mark is already clear,
// both grabs are alike and the result is false. The mark is put back so that the window stays in
// its keyboard state.
bool ringDrawn(QWidget& widget)
{
    QWidget* window = widget.window();
    const QImage focused = widget.grab().toImage();
    const bool mark = window->testAttribute(Qt::WA_KeyboardFocusChange);
    window->setAttribute(Qt::WA_KeyboardFocusChange, false);
    const QImage plain = widget.grab().toImage();
    window->setAttribute(Qt::WA_KeyboardFocusChange, mark);
    return focused != plain;
}

bool isControl(const QWidget* w)
{
    // A scroll bar is an abstract slider too, so it has to be excluded by name.
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w));
}

// Buttons and other widgets that are no text field: whether the focus shows on them.
bool ringChecked(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || !isControl(w);
}

void settle()
{
    // Handling one event can post others, hence several rounds. processEvents alone may leave
    // deleteLater objects waiting, so their deletion is sent explicitly; widgets can therefore die
    // in here.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void show(QWidget& window)
{
    QWidget* top = window.window();
    top->show();
    top->activateWindow();
    // A window that is not active gets no focus widget. The failure is recorded but does not stop
    // the caller.
    if (!QTest::qWaitForWindowActive(top))
        ADD_FAILURE() << "the window did not become active";
    settle();
}

} // namespace

QList<Stop> tabThrough(QWidget& window, int presses)
{
    show(window);
    // From nowhere, so that the first Tab lands on the first control, as the keyboard
    // moves it.
    if (QWidget* focused = focusedIn(window); focused && focused != &window)
        focused->clearFocus();
    QList<Stop> stops;
    // Used only for comparison, never dereferenced, since settle may delete the widget.
    QWidget* first = nullptr;
    for (int i = 0; i < presses; ++i) {
        QWidget* from = focusedIn(window);
        QTest::keyClick(from ? from : &window, Qt::Key_Tab);
        settle();
        QWidget* now = focusedIn(window);
        if (!now)
            break;
        if (now == from) {
            // The only stop there is, or an editor that keeps Tab as input.
            if (stops.isEmpty()) {
                // The list is empty here only if the first press left the focus where it already
                // was, as can happen when the window itself holds it. Otherwise the widget was
                // recorded on the press before.
                Stop only{now, namesOf(*now), false};
                if (ringChecked(now))
                    only.ringDrawn = ringDrawn(*now);
                stops << only;
            }
            if (qobject_cast<QPlainTextEdit*>(now) || qobject_cast<QTextEdit*>(now))
                ADD_FAILURE() << "Tab stays in " << now->metaObject()->className() << "["
                              << namesOf(*now).join(QLatin1Char('|')).toStdString() << "]: the keyboard is trapped";
            break;
        }
        // With controls A, B and C, three presses record three stops and the fourth returns to A,
        // which ends the walk without a duplicate.
        if (now == first)
            break;
        if (!first)
            first = now;
        Stop stop{now, namesOf(*now), false};
        if (ringChecked(now))
            stop.ringDrawn = ringDrawn(*now);
        stops << stop;
    }
    return stops;
}

// Names must match whole and in the same case, and one stop may satisfy several of them.
void expectReached(const QList<Stop>& stops, const QStringList& expected, const QString& where)
{
    QStringList missed;
    for (const QString& name : expected) {
        bool found = false;
        for (const Stop& stop : stops)
            found = found || stop.names.contains(name);
        if (!found)
            missed << name;
    }
    if (missed.isEmpty())
        return;
    QStringList seen;
    for (const Stop& stop : stops)
        seen << (stop.widget ? QString::fromLatin1(stop.widget->metaObject()->className()) : QStringLiteral("?")) +
                    QLatin1Char('[') + stop.names.join(QLatin1Char('|')) + QLatin1Char(']');
    ADD_FAILURE() << where.toStdString() << ": Tab never reached " << missed.join(QStringLiteral(", ")).toStdString()
                  << "\n  it went through: " << seen.join(QStringLiteral(", ")).toStdString();
}

// Looks at the descendants of `root`, not at `root` itself. Controls on a hidden page are skipped.
void expectEveryControlReached(const QWidget& root, const QList<Stop>& stops, const QString& where)
{
    QStringList missed;
    for (QWidget* w : root.findChildren<QWidget*>()) {
        if (!isControl(w) || !w->isVisibleTo(root.window()) || !w->isEnabled() ||
            w->testAttribute(Qt::WA_TransparentForMouseEvents))
            continue;
        // A line edit inside a drop-down or a spin box is the focus of its owner.
        if (w->parentWidget() &&
            (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QAbstractSpinBox*>(w->parentWidget())))
            continue;
        bool reached = false;
        // The null check matters: a deleted stop would otherwise equal the missing focus proxy of
        // an unrelated control and count it as reached.
        for (const Stop& stop : stops)
            reached = reached || stop.widget == w || (stop.widget && w->focusProxy() == stop.widget);
        // In an exclusive group Tab stops at one button and the arrow keys move within the
        // group, as in Qt's own radio groups: one member reached reaches them all.
        if (const auto* button = qobject_cast<QAbstractButton*>(w); !reached && button && button->group() &&
                                                                   button->group()->exclusive()) {
            // A stop that is no button casts to null, which is in no group's list.
            for (const Stop& stop : stops)
                reached = reached || (stop.widget && button->group()->buttons().contains(
                                                         qobject_cast<QAbstractButton*>(stop.widget.data())));
        }
        if (!reached) {
            const QStringList names = namesOf(*w);
            missed << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('[') +
                          names.join(QLatin1Char('|')) + QLatin1Char(']');
        }
    }
    EXPECT_TRUE(missed.isEmpty()) << where.toStdString() << ": controls Tab never reached: "
                                  << missed.join(QStringLiteral(", ")).toStdString();
}

void expectRingsDrawn(const QList<Stop>& stops, const QString& where)
{
    // Fields are skipped because their ring was never measured: their false means unknown, not
    // missing.
    for (const Stop& stop : stops) {
        if (!stop.widget || !qobject_cast<QAbstractButton*>(stop.widget.data()))
            continue;
        EXPECT_TRUE(stop.ringDrawn) << where.toStdString() << ": no focus shown on "
                                    << stop.widget->metaObject()->className() << "["
                                    << stop.names.join(QLatin1Char('|')).toStdString() << "]";
    }
}

void expectNoInvisibleStops(const QList<Stop>& stops, const QString& where)
{
    for (const Stop& stop : stops) {
        // What remains is no control, and ringChecked had the walk measure the ring for just such
        // widgets.
        if (!stop.widget || isControl(stop.widget))
            continue;
        EXPECT_TRUE(stop.ringDrawn) << where.toStdString() << ": Tab stops at "
                                    << stop.widget->metaObject()->className() << "["
                                    << stop.names.join(QLatin1Char('|')).toStdString()
                                    << "], which is no control and shows no focus";
    }
}

// Checks before each press, so a widget that already has the focus is found without moving it.
bool tabTo(QWidget& window, const QString& name, int presses)
{
    show(window);
    for (int i = 0; i < presses; ++i) {
        if (QWidget* now = focusedIn(window); now && namesOf(*now).contains(name))
            return true;
        QWidget* from = focusedIn(window);
        QTest::keyClick(from ? from : &window, Qt::Key_Tab);
        settle();
    }
    return false;
}

// Does not show or activate the window, so that must have been done before. The effects of the
// key, deletions included, are settled on return.
void press(QWidget& window, int key)
{
    QWidget* from = focusedIn(window);
    QTest::keyClick(from ? from : &window, Qt::Key(key));
    settle();
}

} // namespace KeyboardWalk
