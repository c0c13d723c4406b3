/*
 * Raises a unit label with a bottom margin so that its text shares a baseline with a figure label,
 * and repeats this after font or size changes of the figure.
 */
#include "mainwindow/FigureUnit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

namespace {
class BaselineKeeper final : public QObject {
public:
    // The figure is the parent and deletes this object; the unit is a bare pointer and must stay
    // alive while the figure can still change.
    BaselineKeeper(QLabel* figure, QLabel* unit) : QObject(figure), m_figure(figure), m_unit(unit)
    {
        figure->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::Resize)
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    void fit()
    {
        // With no figure margin, descents of 12 and 4 give a lift of 8; a negative lift becomes 0.
        const int lift = m_figure->contentsMargins().bottom() + QFontMetrics(m_figure->font()).descent() -
                         QFontMetrics(m_unit->font()).descent();
        const QMargins margins(0, 0, 0, std::max(0, lift));
        if (m_unit->contentsMargins() != margins)
            m_unit->setContentsMargins(margins);
    }
    QLabel* m_figure;
    QLabel* m_unit;
};
} // namespace

void MainWindowWidgets::alignUnitToFigure(QLabel* figure, QLabel* unit)
{
    figure->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    unit->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    new BaselineKeeper(figure, unit);
}
