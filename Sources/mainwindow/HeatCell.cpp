/*
 * Paints a fixed 12 by 12 square with rounded corners, looking its colour up from the stored count
 * on each paint.
 */
#include "mainwindow/HeatCell.h"

#include "mainwindow/InsightsStatistics.h"

#include <QPainter>
#include <QPainterPath>

HeatCell::HeatCell(int count, QWidget* parent) : QWidget(parent), m_count(count)
{
    setObjectName(QStringLiteral("heatCell"));
    setFixedSize(12, 12);
}

void HeatCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 3, 3);
    p.fillPath(path, InsightsStatistics::heatColor(m_count));
}
