#include "mainwindow/TabLayout.h"

#include "ui/ThemeScrollBar.h"

#include <QEvent>
#include <QLayout>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace MainWindowWidgets {

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

void slimScrollBar(QScrollBar* bar)
{
    ThemeScrollBar::makeSlim(bar);
}

QScrollArea* scrollArea(QWidget* content)
{
    auto* area = new QScrollArea;
    slimScrollBar(area->verticalScrollBar());
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No Tab stop of its own, where nothing would show the focus: Tab reaches the controls
    // in it, and the area scrolls to the one focused.
    area->setFocusPolicy(Qt::NoFocus);
    area->viewport()->setAutoFillBackground(false);
    area->setWidget(content);
    // After setWidget, which fills the content's background again: what lies behind the
    // area (a column's gradient) shows through.
    content->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    return area;
}

QWidget* filled(const QColor& color, int width, int height)
{
    auto* w = new QWidget;
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, color);
    w->setPalette(pal);
    if (width >= 0)
        w->setFixedWidth(width);
    if (height >= 0)
        w->setFixedHeight(height);
    return w;
}

namespace {
// The page's right margin gives way to the scroll bar when it shows, so the content stays
// where it was: a page that grows past the window while the user types does not jump.
class ScrollBarGutter final : public QObject {
public:
    ScrollBarGutter(QScrollArea* area, QLayout* column, int margin)
        : QObject(area), m_area(area), m_column(column), m_margin(margin)
    {
        QScrollBar* bar = area->verticalScrollBar();
        bar->installEventFilter(this);
        fit(bar);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Resize)
            fit(static_cast<QScrollBar*>(watched));
        return QObject::eventFilter(watched, event);
    }

private:
    void fit(const QScrollBar* bar)
    {
        QMargins margins = m_column->contentsMargins();
        margins.setRight(std::max(0, m_margin - (bar->isVisibleTo(m_area) ? bar->width() : 0)));
        if (margins != m_column->contentsMargins())
            m_column->setContentsMargins(margins);
    }
    QScrollArea* m_area;
    QLayout* m_column;
    int m_margin;
};
} // namespace

QVBoxLayout* scrollingColumn(QWidget* tab, int spacing)
{
    auto* outer = new QVBoxLayout(tab);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    constexpr int margin = 40;
    column->setContentsMargins(margin, 32, margin, 40);
    column->setSpacing(spacing);
    QScrollArea* area = scrollArea(content);
    new ScrollBarGutter(area, column, margin);
    outer->addWidget(area);
    return column;
}

} // namespace MainWindowWidgets
