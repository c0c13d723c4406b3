#include "menubar/PanelLabels.h"

#include "ui/ThemeLabel.h"

#include <QColor>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QTextLayout>

namespace MenuBarPanelWidgets {

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, const char* objectName)
{
    auto* label = ThemeLabel::plain(text, font, colour);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

QStringList limitedLines(const QString& text, const QFont& font, int lines, int width)
{
    // Each "\n" starts a line; a line longer than the width wraps at a word boundary, or
    // anywhere where a word (an address, say) is wider than the line.
    const QFontMetrics metrics(font);
    QStringList shown;
    bool cut = false;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        if (shown.size() == lines) {
            cut = true;
            break;
        }
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (shown.size() == lines) {
                cut = true;
                break;
            }
            QString piece = paragraph.mid(line.textStart(), line.textLength());
            while (piece.endsWith(QLatin1Char(' ')))
                piece.chop(1);
            shown << piece;
            ++count;
        }
        layout.endLayout();
        if (count == 0)
            shown << QString();
    }
    if (cut && !shown.isEmpty()) {
        // The last line shown ends in "…", inside the width.
        QString& last = shown.last();
        const QString marked = last + QStringLiteral("…");
        last = metrics.horizontalAdvance(marked) <= width ? marked : metrics.elidedText(marked, Qt::ElideRight, width);
    }
    return shown;
}

void limitLines(QLabel* label, int lines, int width)
{
    // The label shows the lines worked out here and wraps nothing itself: the text is cut
    // after the last line that shows and that line ends in "…". Its height is that of the
    // lines it shows, so the row around it is sized right.
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A few pixels short of the width the row gives, so that rounding in the row's layout
    // never cuts the longest line.
    width -= 6;
    const QStringList shown = limitedLines(label->text(), label->font(), lines, width);
    label->setText(shown.join(QLatin1Char('\n')));
    label->setFixedHeight(label->sizeHint().height());
}

} // namespace MenuBarPanelWidgets
