#include "mainwindow/RunsLabel.h"

#include "mainwindow/TabLabels.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFormat>

#include <algorithm>
#include <cmath>

RunsLabel::RunsLabel(QList<Run> runs, qreal lineSpacing, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), m_runs(std::move(runs)), m_lineSpacing(lineSpacing), m_alignment(alignment),
      m_doc(std::make_unique<QTextDocument>())
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    rebuild();
}

void RunsLabel::setRuns(QList<Run> runs)
{
    m_runs = std::move(runs);
    rebuild();
    updateGeometry();
    update();
}

QString RunsLabel::text() const
{
    QString out;
    for (const Run& r : m_runs)
        out += r.text;
    return out;
}

void RunsLabel::rebuild()
{
    m_doc->clear();
    m_doc->setDocumentMargin(0);
    QTextCursor cursor(m_doc.get());
    QTextBlockFormat block;
    block.setAlignment(m_alignment);
    if (m_lineSpacing > 0)
        block.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    for (const Run& r : m_runs) {
        QTextCharFormat f;
        f.setFont(r.font);
        f.setForeground(r.color);
        // insertText takes the text as it is: no markup is read from it.
        cursor.insertText(r.text, f);
    }
}

int RunsLabel::heightForWidth(int width) const
{
    // A column asks at its own width; a capped label is laid out no wider than its cap.
    width = std::min(width, maximumWidth());
    m_doc->setTextWidth(width);
    return int(std::ceil(m_doc->size().height()));
}

QSize RunsLabel::sizeHint() const
{
    m_doc->setTextWidth(-1);
    const QSizeF ideal = m_doc->size();
    return QSize(int(std::ceil(ideal.width())), int(std::ceil(ideal.height())));
}

QSize RunsLabel::minimumSizeHint() const
{
    // The height the text needs at the width it was given, so a column never clips it.
    if (width() <= 0)
        return QSize(0, sizeHint().height());
    return QSize(0, heightForWidth(width()));
}

void RunsLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

void RunsLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_doc->setTextWidth(width());
    m_doc->drawContents(&p);
}
