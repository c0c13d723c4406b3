/*
 * Draws a link-like button by hand and reports the exact size that drawing needs. sizeHint() and
 * paintEvent() use the same numbers, a gap of 6 and side padding of 14, so a change in one must be
 * made in the other.
 */
#include "settingssheet/AccountLinkButton.h"

#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace T = ZerbKorvelTheme;

AccountLinkButton::AccountLinkButton(const QString& text, const QString& symbol, const QFont& font, const QColor& color,
                                     bool capsule)
    : m_symbol(symbol), m_color(color), m_capsule(capsule)
{
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// With text 100 wide and a symbol, the width is 100 + 6 + 11 = 117, or 145 as a capsule.
QSize AccountLinkButton::sizeHint() const
{
    const QFontMetrics fm(font());
    const int textWidth = text().isEmpty() ? 0 : fm.horizontalAdvance(text()) + (m_symbol.isEmpty() ? 0 : 6);
    const int width = textWidth + (m_symbol.isEmpty() ? 0 : symbolSize());
    return m_capsule ? QSize(width + 28, fm.height() + 16) : QSize(width, std::max(fm.height(), symbolSize()));
}

void AccountLinkButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = rect();
    if (m_capsule) {
        QPainterPath capsule;
        // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside
        // the widget.
        capsule.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), r.height() / 2, r.height() / 2);
        p.fillPath(capsule, T::paper());
        p.setPen(QPen(T::hair(), 1));
        p.drawPath(capsule);
        r.adjust(14, 0, -14, 0);
    }
    p.setPen(m_color);
    p.setFont(font());
    const QFontMetrics fm(font());
    qreal x = r.left();
    if (!text().isEmpty()) {
        p.drawText(QRectF(x, r.top(), fm.horizontalAdvance(text()) + 1, r.height()), Qt::AlignVCenter, text());
        x += fm.horizontalAdvance(text()) + 6;
    }
    if (!m_symbol.isEmpty())
        p.drawImage(QPointF(x, r.center().y() - symbolSize() / 2.0),
                    SymbolIcons::image(m_symbol, symbolSize(), m_color));
    // Taken afresh because `r` has lost its side padding in a capsule.
    const QRectF whole = rect();
    KeyboardFocus::paintRing(p, *this, whole, m_capsule ? whole.height() / 2 : 4);
}
