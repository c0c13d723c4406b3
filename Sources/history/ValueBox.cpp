#include "history/ValueBox.h"

#include "platform/PostToOwner.h"

#include <QFontMetrics>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <cmath>

ValueBox::ValueBox()
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ValueBox::heightForWidth(int width) const
{
    // The text laid out as the box lays it out, in the column its outline (1 on each
    // side) and the caret leave: each line, wrapped or broken by "\n", counts.
    QTextDocument layout;
    layout.setDefaultFont(font());
    layout.setDocumentMargin(document()->documentMargin());
    QTextOption option;
    option.setWrapMode(wordWrapMode());
    layout.setDefaultTextOption(option);
    layout.setPlainText(toPlainText());
    // The outline and anything else around the viewport, less a scroll bar that shows.
    int frame = 2;
    if (this->width() > 0) {
        frame = this->width() - viewport()->width();
        if (verticalScrollBar()->isVisible())
            frame -= verticalScrollBar()->width();
    }
    layout.setTextWidth(std::max(1, width - frame - cursorWidth()));
    const int lineHeight = QFontMetrics(font()).lineSpacing();
    return std::min(maxHeight, int(std::ceil(layout.size().height())) + 2 + slack + m_extraLines * lineHeight);
}

QSize ValueBox::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 400;
    return {QPlainTextEdit::sizeHint().width(), heightForWidth(width)};
}

QSize ValueBox::minimumSizeHint() const
{
    return {QPlainTextEdit::minimumSizeHint().width(), sizeHint().height()};
}

void ValueBox::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // A new width may wrap the text to another number of lines.
    if (event->oldSize().width() != event->size().width()) {
        m_extraLines = 0;
        updateGeometry();
    }
    // The box's own layout breaks some texts (addresses at their slashes) into more
    // lines than the measure above: while it still scrolls below the cap, it grows by
    // the lines it scrolls.
    postToOwner(this, [this] {
        const int hidden = verticalScrollBar()->maximum();
        if (hidden > 0 && height() < maxHeight && m_extraLines < 64) {
            m_extraLines += hidden;
            updateGeometry();
        }
    });
}
