/*
 * Draws a text button as a faint capsule whose size follows its title, with a margin kept free for
 * the focus ring.
 */
#include "settingssheet/BrandPillButton.h"

#include "ui/KeyboardFocus.h"
#include "ui/ZerbKorvelTheme.h"

#include <QAbstractButton>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <functional>

namespace T = ZerbKorvelTheme;

BrandPillButton::BrandPillButton(const QString& title, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setFont(T::Typography::body(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty function is not connected, since calling it would throw std::bad_function_call.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

namespace {
// Room round the pill for the focus ring, which is drawn outside it: inside, the ring's
// rounded ends would run over the first and last letters.
constexpr int ringRoom = 3;
} // namespace

QSize BrandPillButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // 28 and 14 are the padding of both sides together: a title 60 wide in a font 16 high gives 94
    // × 36, of which the pill fills 88 × 30.
    return {fm.horizontalAdvance(text()) + 28 + 2 * ringRoom, fm.height() + 14 + 2 * ringRoom};
}

void BrandPillButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    const QRectF outer = rect();
    const QRectF r = outer.adjusted(ringRoom, ringRoom, -ringRoom, -ringRoom);
    p.setPen(Qt::NoPen);
    p.setBrush(T::withOpacity(primary, 0.06));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(primary);
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, text());
    // The ring gets the whole widget rectangle, so it runs in the margin that sizeHint() reserved.
    KeyboardFocus::paintRing(p, *this, outer, outer.height() / 2);
}
