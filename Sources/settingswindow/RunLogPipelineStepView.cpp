/*
 * Lays out one step as a row, with a round number badge beside a column that holds the title above
 * the caller's content, and paints a translucent rounded background behind them.
 */
#include "settingswindow/RunLogPipelineStepView.h"

#include "ui/ZerbKorvelTheme.h"
#include "ui/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

RunLogPipelineStepView::RunLogPipelineStepView(int number, const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pipelineStep%1").arg(number));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    auto* badge = SettingsStyle::label(QString::number(number), SettingsStyle::caption2(QFont::Bold), this);
    badge->setObjectName(QStringLiteral("stepBadge"));
    badge->setAlignment(Qt::AlignCenter);
    // The side of 20 and the style sheet's radius of 10 together make a circle, so change them
    // together.
    badge->setFixedSize(20, 20);
    const QColor accent = SettingsStyle::systemAccent(palette());
    badge->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 10px; }")
                             .arg(accent.name(QColor::HexRgb)));
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* titleLabel = SettingsStyle::label(title, SettingsStyle::caption(QFont::DemiBold), this);
    titleLabel->setObjectName(QStringLiteral("stepTitle"));
    column->addWidget(titleLabel);
    // From here the step owns the content, which must not be null.
    content->setParent(this);
    column->addWidget(content);
    // Stretch 1 hands the column the width left by the fixed badge, which has stretch 0 and stays
    // at the top.
    row->addLayout(column, 1);
}

void RunLogPipelineStepView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, ZerbKorvelTheme::withOpacity(SettingsStyle::controlBackground(palette()), 0.5));
}
