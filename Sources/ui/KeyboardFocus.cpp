#include "ui/KeyboardFocus.h"

#include "ui/ZerbKorvelTheme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace KeyboardFocus {

namespace {

bool isPlainReturn(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !key->isAutoRepeat();
}

// Only where the ring shows: a button that took the focus from a click leaves Return to
// the window's own default action.
bool pressIfRingShows(QAbstractButton* button)
{
    if (!button || !button->isEnabled() || !button->isVisible() || !showsRing(*button))
        return false;
    button->click();
    return true;
}

// One filter for every button: Return and Enter press the focused button, as Space does.
class ReturnPresses final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return isPlainReturn(event) && pressIfRingShows(qobject_cast<QAbstractButton*>(watched));
    }
};

ReturnPresses& returnPresses()
{
    static ReturnPresses* filter = new ReturnPresses;
    return *filter;
}

// On a window: a Return the focused widget did not take comes up to the window, and is
// the focused button's press. Check boxes and radio buttons keep Qt's own meaning of it.
class WindowReturnPresses final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!isPlainReturn(event))
            return false;
        auto* window = qobject_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        if (!window || !focus || focus == window || focus->window() != window)
            return false;
        if (!focus->inherits("QPushButton") && !focus->inherits("QToolButton"))
            return false;
        return pressIfRingShows(qobject_cast<QAbstractButton*>(focus));
    }
};

WindowReturnPresses& windowReturnPresses()
{
    static WindowReturnPresses* filter = new WindowReturnPresses;
    return *filter;
}

} // namespace

void makeFocusable(QAbstractButton& button)
{
    button.setFocusPolicy(Qt::StrongFocus);
    button.removeEventFilter(&returnPresses());
    button.installEventFilter(&returnPresses());
}

void pressFocusedButtonsOnReturn(QWidget& window)
{
    window.removeEventFilter(&windowReturnPresses());
    window.installEventFilter(&windowReturnPresses());
}

bool showsRing(const QWidget& widget)
{
    const QWidget* window = widget.window();
    return widget.hasFocus() && window && window->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintRing(QPainter& painter, const QWidget& widget, const QPainterPath& shape, Over over)
{
    if (!showsRing(widget))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1);
    painter.setBrush(Qt::NoBrush);
    // Inside the edge, 2 px: a control's rectangle is all it may paint.
    QPainterPathStroker edge;
    edge.setWidth(4);
    const QPainterPath ring = shape.intersected(edge.createStroke(shape));
    painter.fillPath(ring, over == Over::brand ? QColor(Qt::white) : ZerbKorvelTheme::focusRing());
    painter.restore();
}

void paintRing(QPainter& painter, const QWidget& widget, const QRectF& rect, qreal radius, Over over)
{
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    paintRing(painter, widget, shape, over);
}

} // namespace KeyboardFocus
