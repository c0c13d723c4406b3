/*
 * Paints a selectable card with a symbol, a title and an optional subtitle, and leaves clicks to
 * QAbstractButton. Setters store a value and request a repaint; those that can change the
 * preferred size also tell the layout. sizeHint() and paintEvent() build on the same margins,
 * fonts and line gap, so a change to one needs the same change in the other.
 */
#include "shortcuts/ShortcutChoiceCard.h"

#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int margin = 12;
constexpr int symbolSize = 18;
constexpr int gap = 10;
} // namespace

ShortcutChoiceCard::ShortcutChoiceCard(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
    // The width stretches with the layout, while the height stays at what sizeHint() returns.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ShortcutChoiceCard::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void ShortcutChoiceCard::setSymbol(const QString& symbolName)
{
    m_symbol = symbolName;
    update();
}

void ShortcutChoiceCard::setTitle(const QString& title)
{
    m_title = title;
    // The title is only painted, so assistive technology gets its text from here.
    setAccessibleName(title);
    updateGeometry();
    update();
}

void ShortcutChoiceCard::setSubtitle(const QString& subtitle)
{
    m_subtitle = subtitle;
    updateGeometry();
    update();
}

void ShortcutChoiceCard::setTitleUsesMonospace(bool monospace)
{
    // The two fonts differ in width and perhaps height, so the layout has to ask again.
    m_monospace = monospace;
    updateGeometry();
    update();
}

QFont ShortcutChoiceCard::titleFont() const
{
    return m_monospace ? ZerbKorvelTheme::Typography::mono(13, QFont::DemiBold) : ZerbKorvelTheme::Typography::body(13);
}

QSize ShortcutChoiceCard::sizeHint() const
{
    const QFontMetrics title(titleFont());
    int height = title.height();
    if (!m_subtitle.isEmpty())
        height += 2 + QFontMetrics(ZerbKorvelTheme::Typography::body(11)).height();
    // A title 15 pixels high without a subtitle still gets 18 for the symbol, making the card 18 +
    // 24 = 42 high.
    height = std::max(height, symbolSize);
    // For a title 100 pixels wide this gives 24 + 18 + 10 + 100 + 24 = 176.
    return {margin * 2 + symbolSize + gap + title.horizontalAdvance(m_title) + 24, height + margin * 2};
}

void ShortcutChoiceCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset is half of the 1.5 pen width, which keeps the outline inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    QPainterPath path;
    path.addRoundedRect(card, ZerbKorvelTheme::Radius::control, ZerbKorvelTheme::Radius::control);
    const QColor accent = ZerbKorvelTheme::accent();
    p.fillPath(path, m_selected ? ZerbKorvelTheme::withOpacity(accent, 0.1) : palette().color(QPalette::Base));
    if (m_selected)
        p.strokePath(path, QPen(accent, 1.5));
    // Set after the background and border, so only the symbol and text fade when disabled.
    if (!isEnabled())
        p.setOpacity(0.6);

    const QColor symbolColour = m_selected ? QColor(0x0a, 0x84, 0xff) : ZerbKorvelTheme::muted();
    const int symbolTop = (height() - symbolSize) / 2;
    p.drawImage(QPoint(margin, symbolTop), SymbolIcons::image(m_symbol, symbolSize, symbolColour));

    const int textLeft = margin + symbolSize + gap;
    const QRect textRect(textLeft, margin, width() - textLeft - margin, height() - margin * 2);
    const QFontMetrics titleMetrics(titleFont());
    const QFontMetrics subtitleMetrics(ZerbKorvelTheme::Typography::body(11));
    const int blockHeight = titleMetrics.height() + (m_subtitle.isEmpty() ? 0 : 2 + subtitleMetrics.height());
    // Centres title and subtitle as one block in the space between the margins.
    int y = textRect.top() + (textRect.height() - blockHeight) / 2;
    p.setFont(titleFont());
    p.setPen(ZerbKorvelTheme::ink());
    // The layout may give less width than the hint, so long text ends in an ellipsis.
    p.drawText(QRect(textLeft, y, textRect.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               titleMetrics.elidedText(m_title, Qt::ElideRight, textRect.width()));
    if (!m_subtitle.isEmpty()) {
        y += titleMetrics.height() + 2;
        p.setFont(ZerbKorvelTheme::Typography::body(11));
        p.setPen(ZerbKorvelTheme::muted());
        p.drawText(QRect(textLeft, y, textRect.width(), subtitleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   subtitleMetrics.elidedText(m_subtitle, Qt::ElideRight, textRect.width()));
    }
    // Undoes the fading so that it does not carry over to the focus ring.
    p.setOpacity(1);
    // Inside the border, which already shows the selection in the same colour.
    KeyboardFocus::paintRing(p, *this, QRectF(rect()).adjusted(3, 3, -3, -3), ZerbKorvelTheme::Radius::control - 2);
}
