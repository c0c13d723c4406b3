/*
 * Draws a checkable button as a capsule track with a round knob. The base class keeps the checked
 * state and flips it on a click; painting only reads it.
 */
#include "settingssheet/SettingsToggle.h"

#include "ui/KeyboardFocus.h"
#include "ui/ZerbKorvelTheme.h"

#include <QAbstractButton>
#include <QPainter>
#include <QWidget>

namespace T = ZerbKorvelTheme;

SettingsToggle::SettingsToggle(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SettingsToggle::sizeHint() const
{
    return {38, 22};
}

void SettingsToggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? T::accent() : T::withOpacity(T::ink(), 0.16));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob keeps 2 pixels of track around it. At 38 by 22 the track is 36 by 20 from (1, 1),
    // so d is 16 and x is 3 when off, 37 - 2 - 16 = 19 when on.
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    KeyboardFocus::paintRing(p, *this, QRectF(rect()), height() / 2.0);
}
