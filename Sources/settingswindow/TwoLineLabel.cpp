/*
 * Lays the full text out at the current width, copies at most two lines into the label with
 * explicit line breaks, and repeats this on each resize. The full text is kept apart from the
 * shown one, so widening the label brings cut words back.
 */
#include "settingswindow/TwoLineLabel.h"

#include <QResizeEvent>
#include <QTextLayout>

TwoLineLabel::TwoLineLabel(const QString& text, QWidget* parent) : QLabel(parent), m_fullText(text)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setProperty("fullText", text);
    relayout(400);
}

void TwoLineLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    relayout(width());
}

void TwoLineLabel::relayout(int width)
{
    if (width <= 0)
        return;
    QString shown;
    // The layout breaks lines at line separators, not at line feeds.
    QString laidOut = m_fullText;
    // One character replaces one, so positions in the layout are also positions in m_fullText.
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        ++lines;
        const QString part = m_fullText.mid(line.textStart(), line.textLength());
        if (lines == 2) {
            const bool more = line.textStart() + line.textLength() < m_fullText.size();
            QString last = part;
            while (last.endsWith(QLatin1Char('\n')))
                last.chop(1);
            // With "a\nb\nc" the second line starts at 2 and is 2 long; 4 is less than 5, so "b"
            // gets the ellipsis.
            if (more)
                last += QChar(0x2026);
            shown += fontMetrics().elidedText(last, Qt::ElideRight, width);
            break;
        }
        shown += part.endsWith(QLatin1Char('\n')) ? part : part + QLatin1Char('\n');
    }
    layout.endLayout();
    if (shown.endsWith(QLatin1Char('\n')))
        shown.chop(1);
    // Setting the text can cause another layout pass, so an unchanged result is left alone.
    if (text() != shown)
        setText(shown);
}
