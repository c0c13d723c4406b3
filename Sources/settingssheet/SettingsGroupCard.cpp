/*
 * Stacks child widgets without gaps and paints the card behind them. The layout's bottom margin
 * and the painted card's height use the same band, so children end where the card ends and the
 * shadow gets the strip below.
 */
#include "settingssheet/SettingsGroupCard.h"

#include "ui/ZerbKorvelTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWidget>

namespace T = ZerbKorvelTheme;

namespace {
constexpr int cardShadowBand = 3; // room under the card for its soft shadow
}

SettingsGroupCard::SettingsGroupCard(QWidget* parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, cardShadowBand);
    m_layout->setSpacing(0);
}

void SettingsGroupCard::addChild(QWidget* child)
{
    m_layout->addWidget(child);
}

void SettingsGroupCard::insertChild(int index, QWidget* child)
{
    m_layout->insertWidget(index, child);
}

void SettingsGroupCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0, 0, 0, -cardShadowBand);
    // Shadow: ink at 3 %, blurred about 6, 2 down, painted as a few widening layers.
    for (int i = 3; i >= 1; --i) {
        QPainterPath shadow;
        // From widest and faintest to narrowest: i = 3 grows the sides by 1.5 with radius 17 at
        // opacity 0.01, i = 1 by 0.5 with radius 15 at 0.03.
        shadow.addRoundedRect(card.translated(0, 2).adjusted(-i * 0.5, 0, i * 0.5, i * 0.5), 14 + i, 14 + i);
        p.fillPath(shadow, T::withOpacity(T::ink(), 0.03 / i));
    }
    QPainterPath path;
    path.addRoundedRect(card, 14, 14);
    p.fillPath(path, T::surfaceTop());
    QPainterPath outline;
    // Inset by half the pen's width, radius included, so the outline stays inside the filled card.
    outline.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
    p.setPen(QPen(T::hair(), 1));
    p.drawPath(outline);
}
