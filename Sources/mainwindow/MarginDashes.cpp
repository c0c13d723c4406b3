/*
 * Draws a dashed rule in a separate row widget, while the placeholder itself only marks where the
 * rule starts. Showing or reparenting it leads to follow(), which finds the column and puts the
 * row there; later moves and resizes lead to place(), which sets the row's geometry again.
 */
#include "mainwindow/MarginDashes.h"

#include "ui/ZerbKorvelTheme.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace T = ZerbKorvelTheme;

// The painted row: a child of the column's widget (the outermost ancestor that is not
// a scroll viewport), kept over this placeholder.
class MarginDashes::Row : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (int i = 0; i < count; ++i)
            p.fillRect(QRect(i * 8, 0, 4, 1), T::hair());
    }
};

bool MarginDashes::event(QEvent* e)
{
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
        follow();
    return QWidget::event(e);
}

bool MarginDashes::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, e);
}

QWidget* MarginDashes::column() const
{
    QWidget* w = parentWidget();
    // The climb stops below the viewport: a row parented to the viewport itself would stay put
    // while the content scrolls.
    while (w && w->parentWidget() && !w->parentWidget()->inherits("QScrollArea") &&
           w->parentWidget()->objectName() != QLatin1String("qt_scrollarea_viewport"))
        w = w->parentWidget();
    return w;
}

void MarginDashes::follow()
{
    QWidget* host = column();
    if (!host)
        return;
    if (!m_row || m_row->parentWidget() != host) {
        delete m_row;
        m_row = new Row(host);
        m_row->setObjectName(QStringLiteral("asideDashes"));
        m_row->setAttribute(Qt::WA_TransparentForMouseEvents);
        for (QWidget* w = parentWidget(); w && w != host; w = w->parentWidget())
            w->installEventFilter(this);
        host->installEventFilter(this);
    }
    place();
    m_row->show();
}

void MarginDashes::place()
{
    if (!m_row)
        return;
    const QPoint at = mapTo(m_row->parentWidget(), QPoint(0, 0));
    // The last dash has no gap after it, so the full rule is 60 * 8 - 4 = 476 px. In a column 300
    // wide with the placeholder at x 20, the row is cut to 280.
    m_row->setGeometry(at.x(), at.y(), std::min(count * 8 - 4, m_row->parentWidget()->width() - at.x()), 1);
    m_row->raise();
}
