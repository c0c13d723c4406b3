#include "mainwindow/MetricRow.h"

#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"
#include "mainwindow/FigureUnit.h"
#include "mainwindow/ShrinkingLabel.h"
#include "mainwindow/TabLabels.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace T = ZerbKorvelTheme;

MetricRow::MetricRow(const QString& value, const std::optional<QString>& unit, const QString& labelText,
                     const std::optional<QString>& delta, bool isLast, bool monoValue, QWidget* parent)
    : QWidget(parent), m_isLast(isLast)
{
    using namespace MainWindowWidgets;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 18, 0, 18);
    row->setSpacing(14);
    auto* figure = new QHBoxLayout;
    figure->setSpacing(6);
    // The figure shrinks to 55 % of its size before it is cut.
    auto* valueLabel =
        new ShrinkingLabel(value, monoValue ? T::Typography::mono(22) : tracked(T::Typography::display(60), -1), 0.55);
    ThemeLabel::setTextColour(valueLabel, T::ink());
    valueLabel->setObjectName(QStringLiteral("metricValue"));
    figure->addWidget(valueLabel, 0, Qt::AlignBottom);
    if (unit) {
        auto* u = label(*unit, T::Typography::display(14, QFont::Normal, true), T::terracottaDeep());
        u->setObjectName(QStringLiteral("metricUnit"));
        alignUnitToFigure(valueLabel, u);
        figure->addWidget(u, 0, Qt::AlignBottom);
    }
    // The unit follows the figure 6 px after it, the rest of the row stays empty.
    figure->addStretch(1);
    row->addLayout(figure, 1);
    row->addSpacing(8);
    auto* caption = new QVBoxLayout;
    caption->setSpacing(4);
    // Two lines within 130 px, then shrinking to 85 % before the last line is cut.
    auto* l = new ShrinkingLabel(labelText, T::Typography::body(11.5), 0.85, nullptr, 2);
    ThemeLabel::setTextColour(l, T::warm());
    l->setObjectName(QStringLiteral("metricCaption"));
    l->setAlignment(Qt::AlignRight);
    l->setMaximumWidth(130);
    caption->addWidget(l, 0, Qt::AlignRight);
    if (delta) {
        auto* d = label(*delta, T::Typography::mono(10), T::moss(), 0.6);
        d->setAlignment(Qt::AlignRight);
        caption->addWidget(d, 0, Qt::AlignRight);
    }
    caption->addStretch(1);
    row->addLayout(caption);
    m_value = valueLabel;
    m_caption = l;
    m_captionColumn = caption;
    valueLabel->installEventFilter(this);
    l->installEventFilter(this);
}

bool MetricRow::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::FontChange:
        alignCaption();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void MetricRow::alignCaption()
{
    // The figure's text is centred in its label (and shrinks in it); the caption's first
    // line starts at its label's top.
    const QFontMetrics figure(m_value->font());
    const QRect valueRect = m_value->contentsRect();
    const int figureBaseline =
        m_value->y() + valueRect.top() + (valueRect.height() - figure.height()) / 2 + figure.ascent();
    const int top = layout()->contentsMargins().top();
    int lift = std::max(0, figureBaseline - top - QFontMetrics(m_caption->font()).ascent() -
                               m_caption->contentsMargins().top());
    // Never so low that the caption makes the row taller: the figure, aligned to the row's
    // bottom, would move down with it and ask for a lower caption again.
    const int captionHeight = m_captionColumn->sizeHint().height() - m_captionColumn->contentsMargins().top();
    lift = std::min(lift, std::max(0, m_value->height() - captionHeight));
    if (m_captionColumn->contentsMargins().top() != lift)
        m_captionColumn->setContentsMargins(0, lift, 0, 0);
}

void MetricRow::setVerticalPadding(int padding)
{
    if (QLayout* row = layout(); row && row->contentsMargins().top() != padding) {
        row->setContentsMargins(0, padding, 0, padding);
        updateGeometry();
    }
}

void MetricRow::paintEvent(QPaintEvent*)
{
    if (m_isLast)
        return;
    // 60 dashes, centred on the row and not fitted to it.
    QPainter p(this);
    const int length = 60 * 4 + 59 * 4;
    const int x0 = (width() - length) / 2;
    for (int i = 0; i < 60; ++i) {
        const int x = x0 + i * 8;
        if (x + 4 > 0 && x < width())
            p.fillRect(QRect(x, height() - 1, 4, 1), T::hair());
    }
}
