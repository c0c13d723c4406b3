#include "menubar/PanelButton.h"

#include "ui/KeyboardFocus.h"
#include "ui/ZerbKorvelTheme.h"

#include <QAbstractButton>
#include <QColor>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QWidget>

namespace T = ZerbKorvelTheme;

namespace MenuBarPanelWidgets {

PanelButton::PanelButton(Look look, const QColor& tint, QWidget* parent)
    : QAbstractButton(parent), m_look(look), m_tint(tint)
{
    KeyboardFocus::makeFocusable(*this);
    setSizePolicy(look == Look::plain ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PanelButton::sizeHint() const
{
    if (!layout())
        return QSize(0, 0);
    // The height is Fixed at this hint: a wrapped text inside needs it for the width the
    // button has, not for the label's own guess at a width.
    QSize hint = layout()->sizeHint();
    if (layout()->hasHeightForWidth() && width() > 0)
        hint.setHeight(layout()->totalHeightForWidth(width()));
    return hint;
}

void PanelButton::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    if (event->size().width() != event->oldSize().width() && layout() && layout()->hasHeightForWidth())
        updateGeometry();
}
QSize PanelButton::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize(0, 0);
}

void PanelButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    switch (m_look) {
    case Look::plain:
        break;
    case Look::banner:
        p.fillRect(r, T::withOpacity(m_tint, 0.1));
        break;
    case Look::record: {
        // The shadow first, from a few widening translucent outlines under the button.
        const QRectF button = r.adjusted(3, 1, -3, -6);
        for (int i = 4; i >= 1; --i) {
            QPainterPath shadow;
            shadow.addRoundedRect(button.translated(0, 3).adjusted(-i, -i, i, i), 10 + i, 10 + i);
            p.fillPath(shadow, T::withOpacity(m_tint, 0.35 / 5));
        }
        QPainterPath shape;
        shape.addRoundedRect(button, 10, 10);
        if (property("recordingFill").toBool())
            p.fillPath(shape, m_tint);
        else
            p.fillPath(shape, T::brandGradient(button));
        p.setPen(QPen(T::withOpacity(Qt::white, 0.22), 1));
        p.drawPath([&] {
            QPainterPath inner;
            inner.addRoundedRect(button.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
            return inner;
        }());
        if (!isEnabled())
            p.fillPath(shape, T::withOpacity(T::surface(), 0.35));
        break;
    }
    case Look::recent: {
        QPainterPath shape;
        shape.addRoundedRect(r, 8, 8);
        p.fillPath(shape, isDown() ? T::withOpacity(T::accent(), 0.18) : T::withOpacity(T::ink(), 0.04));
        break;
    }
    case Look::footer:
        if (isDown())
            p.fillRect(r, T::withOpacity(T::accent(), 0.1));
        break;
    case Look::strip:
        p.fillRect(r, T::brandGradientHorizontal(r));
        break;
    }
    switch (m_look) {
    case Look::record:
        // Around the button, over its shadow; the accent ring alone all but vanishes
        // beside the accent fill, so a white one lines the fill's edge inside.
        KeyboardFocus::paintRing(p, *this, r.adjusted(1, 0, -1, -4), 12);
        KeyboardFocus::paintRing(p, *this, r.adjusted(5, 3, -5, -8), 8, KeyboardFocus::Over::brand);
        break;
    case Look::recent:
        KeyboardFocus::paintRing(p, *this, r, 8);
        break;
    case Look::strip:
        KeyboardFocus::paintRing(p, *this, r, 0, KeyboardFocus::Over::brand);
        break;
    case Look::plain:
    case Look::banner:
    case Look::footer:
        KeyboardFocus::paintRing(p, *this, r, 4);
        break;
    }
}

} // namespace MenuBarPanelWidgets
