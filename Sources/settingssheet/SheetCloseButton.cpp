/*
 * Draws a fixed-size round button with a cross; clicks are left to the base class.
 */
#include "settingssheet/SheetCloseButton.h"

#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QPainter>

namespace T = ZerbKorvelTheme;

SheetCloseButton::SheetCloseButton()
{
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    // The button shows no text, so a screen reader needs this name.
    setAccessibleName(QStringLiteral("Закрыть"));
    KeyboardFocus::makeFocusable(*this);
}

void SheetCloseButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(T::surfaceTop());
    p.setPen(QPen(T::hair(), 1));
    p.drawEllipse(r);
    // The 12-pixel symbol is centred by hand: 8 + 12 + 8 = 28, so its offset must follow any
    // change of the fixed size.
    p.drawImage(QPointF(8, 8), SymbolIcons::image(QStringLiteral("xmark"), 12, T::warm()));
    KeyboardFocus::paintRing(p, *this, QRectF(rect()), width() / 2.0);
}
