#include "ui/KeyboardFocus.h"

#include "ui/ZerbKorvelTheme.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace KeyboardFocus {

namespace {

// One filter for every button: Return and Enter press the focused button, as Space does.
class ReturnPresses final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat())
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        // Only where the ring shows: a button that took the focus from a click leaves
        // Return to the window's own default action.
        if (!button || !button->isEnabled() || !button->isVisible() || !showsRing(*button))
            return false;
        button->click();
        return true;
    }
};

ReturnPresses& returnPresses()
{
    static ReturnPresses* filter = new ReturnPresses;
    return *filter;
}

} // namespace

void makeFocusable(QAbstractButton& button)
{
    button.setFocusPolicy(Qt::StrongFocus);
    button.removeEventFilter(&returnPresses());
    button.installEventFilter(&returnPresses());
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
