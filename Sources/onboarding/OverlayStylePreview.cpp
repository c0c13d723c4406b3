/*
 * Draws a small screen with a menu bar and, on it, one of two overlay shapes. paintEvent() paints
 * the screen first and then either the pill, where it returns early, or the card. Both shapes
 * share the gradient and the bar drawing, and both take their widths from the same bar lists that
 * the static methods hand out.
 */
#include "onboarding/OverlayStylePreview.h"

#include "ui/ZerbKorvelTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace T = ZerbKorvelTheme;

namespace {

QLinearGradient pillGradient(const QRectF& r)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor::fromRgbF(0.984f, 0.961f, 0.91f));
    g.setColorAt(1, QColor::fromRgbF(0.965f, 0.929f, 0.851f));
    return g;
}

// Draws bars to the right from x, each centred vertically on cy: a height of 4 covers cy - 2 to cy
// + 2. It sets only the brush, so the caller must have switched the pen off, or each bar would get
// an outline.
void drawBars(QPainter& p, qreal x, qreal cy, const QList<qreal>& heights, qreal width, qreal spacing)
{
    p.setBrush(T::terracottaDeep());
    for (const qreal h : heights) {
        p.drawRoundedRect(QRectF(x, cy - h / 2, width, h), width / 2, width / 2);
        x += width + spacing;
    }
}

} // namespace

OverlayStylePreview::OverlayStylePreview(bool isMinimalist, QWidget* parent)
    : QWidget(parent), m_isMinimalist(isMinimalist)
{
    setFixedSize(frameWidth, frameHeight);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QList<qreal> OverlayStylePreview::compactBarHeights()
{
    QList<qreal> heights;
    for (int i = 0; i < 5; ++i)
        heights.append(i % 2 == 0 ? 4 : 3);
    return heights;
}

QList<qreal> OverlayStylePreview::cardBarHeights()
{
    return {4, 7, 5, 8, 5, 4};
}

void OverlayStylePreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF screen(0.5, 0.5, frameWidth - 1, frameHeight - 1);
    QPainterPath screenPath;
    screenPath.addRoundedRect(screen, 8, 8);
    p.fillPath(screenPath, T::paper());

    // The menu bar along the top.
    p.save();
    // The clip cuts the square strip to the rounded corners. restore() drops it before the outline
    // is drawn, which would otherwise lose the outer half of its stroke.
    p.setClipPath(screenPath);
    p.fillRect(QRectF(0, 0, frameWidth, 10), T::paper2());
    p.fillRect(QRectF(0, 9.5, frameWidth, 0.5), T::hair());
    p.setPen(Qt::NoPen);
    p.setBrush(T::withOpacity(T::muted(), 0.4));
    for (int i = 0; i < 3; ++i)
        p.drawEllipse(QRectF(6 + i * 8, 3, 4, 4));
    p.restore();
    p.setPen(QPen(T::hair(), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(screenPath);

    p.setPen(Qt::NoPen);
    const qreal top = 14 + 8;
    if (m_isMinimalist) {
        const QList<qreal> bars = compactBarHeights();
        // Dot 5, gap 2, five bars of 1 and four gaps of 2 make 20. With 5 of padding on each side
        // the pill is 30 wide and starts at x = 50.
        const qreal contentWidth = 5 + 2 + bars.size() * 1 + (bars.size() - 1) * 2;
        const QRectF pill((frameWidth - contentWidth - 10) / 2.0, top, contentWidth + 10, 5 + 6);
        p.setBrush(pillGradient(pill));
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        p.setPen(QPen(T::hair(), 0.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(pill.adjusted(0.25, 0.25, -0.25, -0.25), pill.height() / 2, pill.height() / 2);
        p.setPen(Qt::NoPen);
        const qreal cy = pill.center().y();
        p.setBrush(T::terracottaDeep());
        p.drawEllipse(QRectF(pill.left() + 5, cy - 2.5, 5, 5));
        // Padding, dot and gap put the first bar at x = 62; the last one ends at 75, which leaves
        // the same padding of 5 on the right.
        drawBars(p, pill.left() + 5 + 5 + 2, cy, bars, 1, 2);
        return;
    }
    const QRectF card((frameWidth - 102) / 2.0, top, 102, 9 + 10);
    // A faint shape one pixel larger on each side and one pixel lower serves as the shadow, so it
    // has to be painted before the card.
    p.setBrush(T::withOpacity(T::terracottaDeep(), 0.1));
    p.drawRoundedRect(card.translated(0, 1).adjusted(-1, -1, 1, 1), 6, 6);
    p.setBrush(pillGradient(card));
    p.drawRoundedRect(card, 6, 6);
    p.setPen(QPen(T::hair(), 0.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(card.adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
    p.setPen(Qt::NoPen);
    const qreal cy = card.center().y();
    p.setBrush(T::terracottaDeep());
    p.drawEllipse(QRectF(card.left() + 8, cy - 4.5, 9, 9));
    p.fillRect(QRectF(card.left() + 8 + 9 + 5, cy - 3, 22, 3), T::ink2());
    p.fillRect(QRectF(card.left() + 8 + 9 + 5, cy + 1, 30, 2), T::muted());
    const QList<qreal> bars = cardBarHeights();
    // Six bars of 1.2 and five gaps of 1.5 make 14.7. Counted back from the right padding, they
    // start at x = 93.3, clear of the longer text line, which ends at 66.
    const qreal barsWidth = bars.size() * 1.2 + (bars.size() - 1) * 1.5;
    drawBars(p, card.right() - 8 - barsWidth, cy, bars, 1.2, 1.5);
}
