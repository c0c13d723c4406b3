/*
 * Keeps the full text apart from the shown one and cuts it afresh whenever the text or the width
 * changes.
 */
#include "settingswindow/RunLogElidedLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

#include <algorithm>

RunLogElidedLabel::RunLogElidedLabel(const QString& text, const QFont& font, QWidget* parent)
    : QLabel(parent), m_full(text)
{
    setFont(font);
    setTextFormat(Qt::PlainText);
    // The ignored width policy stops a long text from widening its row; the layout decides the
    // width and the text is cut to it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setMinimumHeight(fontMetrics().height());
    setFullText(text);
}

void RunLogElidedLabel::setFullText(const QString& text)
{
    m_full = text;
    setProperty("fullText", text);
    updateElided();
}

void RunLogElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateElided();
}

void RunLogElidedLabel::updateElided()
{
    // Only the first line; the card keeps its height for any text.
    QString line = m_full;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    setText(fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, width())));
}
