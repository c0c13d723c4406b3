/*
 * Paints a flat rounded button by hand from colours kept in the widget's palette. The constructor
 * fills the palette once for each colour group, and paintEvent() asks for the button and text
 * roles without naming a group, so Qt's enabled state picks the right set. sizeHint() and
 * paintEvent() share the same margins around the body, so their numbers must change together.
 */
#include "onboarding/SetupPrimaryButton.h"

#include "ui/KeyboardFocus.h"
#include "ui/ZerbKorvelTheme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace T = ZerbKorvelTheme;

SetupPrimaryButton::SetupPrimaryButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
    setFont(T::Typography::body(13.5, QFont::DemiBold));
    // Ink when it can be pressed, muted when not; the paper title dims with the platform's
    // disabled effect.
    QPalette pal = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Button, T::ink());
        for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText})
            pal.setColor(group, role, T::paper());
    }
    pal.setColor(QPalette::Disabled, QPalette::Button, T::muted());
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText})
        pal.setColor(QPalette::Disabled, role, T::withOpacity(T::paper(), 0.8));
    setPalette(pal);
}

QSize SetupPrimaryButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The last 4 of the height is the strip paintEvent() leaves under the body for the shadow, so
    // a 16-pixel font gives a 38-pixel widget with a 34-pixel body.
    return QSize(metrics.horizontalAdvance(text()) + 44 + 4, metrics.height() + 18 + 4);
}

void SetupPrimaryButton::changeEvent(QEvent* event)
{
    // The base class goes first because it releases a button that is disabled while held down.
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

void SetupPrimaryButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The shadow is this body moved down by 3, so it ends one pixel above the widget's lower edge
    // and isn't clipped.
    const QRectF body = QRectF(rect()).adjusted(1, 0, -1, -4);
    p.setPen(Qt::NoPen);
    if (isEnabled()) {
        p.setBrush(T::withOpacity(T::ink(), 0.18));
        p.drawRoundedRect(body.translated(0, 3), 10, 10);
    }
    p.setBrush(palette().color(QPalette::Button));
    p.drawRoundedRect(body, 10, 10);
    if (isDown()) {
        p.setBrush(QColor(255, 255, 255, 30));
        p.drawRoundedRect(body, 10, 10);
    }
    p.setPen(palette().color(QPalette::ButtonText));
    p.setFont(font());
    p.drawText(body, Qt::AlignCenter, text());
    // Around the body, over its shadow.
    KeyboardFocus::paintRing(p, *this, QRectF(rect()).adjusted(0, 0, 0, -1), 11);
}
