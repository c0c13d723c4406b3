/*
 * Draws a button with a label, an arrow and a soft shadow that deepens under the pointer. Enter
 * and leave events go through setHovered, which starts an animation towards 1 or 0; each step
 * stores m_progress and repaints, and paintEvent derives the plate colour and the shadow from that
 * one number. The size hints and plateRect both reckon with a band below the plate, kept for the
 * shadow.
 */
#include "mainwindow/CreateReportButton.h"

#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace T = ZerbKorvelTheme;

namespace {

constexpr int kPadding = 10; // above and below the label
constexpr int kIconGap = 8;
constexpr int kIconSize = 10;
constexpr qreal kRadius = 10;

QColor labelColor()
{
    return QColor::fromRgbF(0.961f, 0.937f, 0.878f);
}

QColor mix(const QColor& from, const QColor& to, qreal t)
{
    return QColor::fromRgbF(
        from.redF() + (to.redF() - from.redF()) * t, from.greenF() + (to.greenF() - from.greenF()) * t,
        from.blueF() + (to.blueF() - from.blueF()) * t, from.alphaF() + (to.alphaF() - from.alphaF()) * t);
}

qreal lerp(qreal from, qreal to, qreal t)
{
    return from + (to - from) * t;
}

} // namespace

CreateReportButton::CreateReportButton(QWidget* parent) : QAbstractButton(parent)
{
    setText(QStringLiteral("Создать отчёт"));
    setFont(T::Typography::body(13, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(durationMs);
    // This curve does not overshoot, so m_progress stays within 0 to 1. mix and lerp do not clamp,
    // and a curve that overshoots would push colours and opacity past their end values.
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        update();
    });
}

QSize CreateReportButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int labelWidth = metrics.horizontalAdvance(text()) + kIconGap + kIconSize;
    // The padding counts at the sides too: a label text 120 wide gives 120 + 8 + 10 + 20 = 158.
    return {labelWidth + 2 * kPadding, metrics.height() + 2 * kPadding + shadowBand};
}

QSize CreateReportButton::minimumSizeHint() const
{
    // Equal to the hint, so a layout does not squeeze the button below its label and arrow.
    return sizeHint();
}

QRect CreateReportButton::plateRect() const
{
    return rect().adjusted(0, 0, 0, -shadowBand);
}

QColor CreateReportButton::plateColor() const
{
    return mix(T::ink(), T::ink2(), m_progress);
}

void CreateReportButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    setHovered(true);
}

void CreateReportButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    setHovered(false);
}

void CreateReportButton::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    // A change mid-way runs back from where the plate is now.
    m_animation->stop();
    // The duration is not shortened for a partial run: leaving at 0.4 takes the full durationMs to
    // get back to 0.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(hovered ? 1.0 : 0.0);
    m_animation->start();
}

void CreateReportButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plate = plateRect();
    const qreal t = m_progress;

    // The shadow: ink at 0.08 → 0.18, blurred over 4 → 8, 1 → 4 down; painted as layers
    // that widen and fade towards the blur's edge.
    const qreal opacity = lerp(0.08, 0.18, t);
    const qreal blur = lerp(4, 8, t);
    const qreal offset = lerp(1, 4, t);
    constexpr int layers = 6;
    // Widest layer first. At rest the blur is 4, so the spread goes from 2 at i = 6 down to about
    // 0.33 at i = 1, each layer at 0.08 * 2 / 7, about 0.023. The layers overlap most near the
    // plate, which makes the shadow darkest there.
    for (int i = layers; i >= 1; --i) {
        const qreal spread = blur * i / layers / 2;
        QPainterPath layer;
        layer.addRoundedRect(plate.translated(0, offset).adjusted(-spread, -spread, spread, spread), kRadius + spread,
                             kRadius + spread);
        p.fillPath(layer, T::withOpacity(T::ink(), opacity * 2 / (layers + 1)));
    }

    QPainterPath path;
    path.addRoundedRect(plate, kRadius, kRadius);
    p.fillPath(path, plateColor());

    const QFontMetrics metrics(font());
    const int labelWidth = metrics.horizontalAdvance(text()) + kIconGap + kIconSize;
    // Text, gap and arrow are centred as one group: on a plate 200 wide with text of 120, the
    // group is 138 and starts at 31.
    const int x = int(plate.left() + (plate.width() - labelWidth) / 2);
    p.setFont(font());
    p.setPen(labelColor());
    const QRect textRect(x, int(plate.top()), metrics.horizontalAdvance(text()), int(plate.height()));
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
    const QImage arrow = SymbolIcons::image(QString::fromLatin1(SymbolNames::arrowRight), kIconSize, labelColor());
    const qreal dpr = arrow.devicePixelRatio() > 0 ? arrow.devicePixelRatio() : 1;
    // The image size is in device pixels: 20 pixels at a ratio of 2 are drawn 10 wide.
    const QSizeF arrowSize = QSizeF(arrow.size()) / dpr;
    // QRect::right() is one less than left plus width, hence the + 1 before the gap.
    p.drawImage(QRectF(textRect.right() + 1 + kIconGap, plate.center().y() - arrowSize.height() / 2, arrowSize.width(),
                       arrowSize.height()),
                arrow);
    KeyboardFocus::paintRing(p, *this, QRectF(plate), kRadius);
}
