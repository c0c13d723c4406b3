/*
 * Fits a fixed text into whatever width the layout gives. Every resize runs fit(), which starts
 * over from the full font, steps it down until the text fits, and puts the resulting lines, cut if
 * need be, into the QLabel. m_text and m_font keep the originals, while text() and font() hold
 * what is shown now, and the size hints draw on both.
 */
#include "mainwindow/ShrinkingLabel.h"

#include "ui/ZerbKorvelTheme.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

ShrinkingLabel::ShrinkingLabel(const QString& text, const QFont& font, qreal minimumScale, QWidget* parent,
                               int maxLines)
    : QLabel(parent), m_text(text), m_font(font), m_minimumScale(minimumScale), m_maxLines(std::max(1, maxLines))
{
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
}

QSize ShrinkingLabel::sizeHint() const
{
    const QFontMetrics metrics(m_font);
    const QMargins m = contentsMargins();
    // Measured on the full text in the full font, not on what is shown, so a label that has shrunk
    // still asks for its whole width and can grow back.
    const int width = metrics.horizontalAdvance(m_text) + m.left() + m.right() + 1;
    if (m_maxLines == 1)
        return QSize(width, metrics.height() + m.top() + m.bottom());
    // As tall as the lines shown now, in the font they are shown in.
    const QFontMetrics shown(font());
    const int lines = int(text().count(QLatin1Char('\n'))) + 1;
    return QSize(width, shown.height() + (lines - 1) * shown.lineSpacing() + m.top() + m.bottom());
}

QSize ShrinkingLabel::minimumSizeHint() const
{
    // Small enough for an elided first letter: the row around it decides how far it shrinks.
    const QFont smallest =
        ZerbKorvelTheme::Typography::withPixels(m_font, ZerbKorvelTheme::Typography::pixels(m_font) * m_minimumScale);
    const QMargins m = contentsMargins();
    // Never wider than the whole text: a short figure ("0") keeps its unit 6 px after it.
    const QSize whole = sizeHint();
    return QSize(
        std::min(whole.width(),
                 QFontMetrics(smallest).horizontalAdvance(m_text.left(1) + QStringLiteral("…")) + m.left() + m.right()),
        whole.height());
}

void ShrinkingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

QStringList ShrinkingLabel::wrapped(const QFont& font, int room) const
{
    QStringList lines;
    QTextLayout layout(m_text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        // The last permitted line takes all the remaining text, however long. With m_maxLines 2,
        // the first line ends at its word break and the second holds everything after it, which
        // lets fit() see whether it overflows.
        if (lines.size() == m_maxLines - 1) {
            lines.append(m_text.mid(line.textStart()).trimmed());
            break;
        }
        lines.append(m_text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

void ShrinkingLabel::fit()
{
    namespace Type = ZerbKorvelTheme::Typography;
    const int room = contentsRect().width();
    // Fonts take whole pixel sizes: shrink a pixel at a time, never below the scale.
    const int full = int(Type::pixels(m_font));
    // A full size of 21 at a scale of 0.7 gives 14.7, so 15 is the floor. The 1e-9 keeps a product
    // a rounding error above a whole number from going up a pixel.
    const int smallest = std::min(full, int(std::ceil(full * m_minimumScale - 1e-9)));
    QFont font = m_font;
    int size = full;
    const auto fits = [&](const QFont& f) {
        const QFontMetrics metrics(f);
        if (m_maxLines == 1)
            return metrics.horizontalAdvance(m_text) <= room;
        // Word wrapping leaves a word wider than the room whole, so every line is measured, not
        // just the last.
        const QStringList lines = wrapped(f, room);
        return std::all_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return metrics.horizontalAdvance(line) <= room; });
    };
    while (!fits(font) && size > smallest)
        font.setPixelSize(--size);
    const QFontMetrics metrics(font);
    QString shown;
    if (m_maxLines == 1) {
        shown = metrics.horizontalAdvance(m_text) > room ? metrics.elidedText(m_text, Qt::ElideRight, room) : m_text;
    } else {
        QStringList lines = wrapped(font, room);
        if (!lines.isEmpty() && metrics.horizontalAdvance(lines.last()) > room)
            lines.last() = metrics.elidedText(lines.last(), Qt::ElideRight, room);
        shown = lines.join(QLatin1Char('\n'));
    }
    // Taken before setText() below replaces the old lines.
    const bool lineCountChanged = shown.count(QLatin1Char('\n')) != text().count(QLatin1Char('\n'));
    if (font != this->font())
        setFont(font);
    if (shown != text())
        setText(shown);
    if (m_maxLines > 1 && lineCountChanged)
        updateGeometry();
}
