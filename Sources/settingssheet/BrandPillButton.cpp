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
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QSize BrandPillButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 28, fm.height() + 14};
}

void BrandPillButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(T::withOpacity(primary, 0.06));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(primary);
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, text());
    KeyboardFocus::paintRing(p, *this, r, r.height() / 2);
}
