/*
 * Splits a text at its bold markers, escapes the three parts and puts them into one rich-text
 * label beside a fixed-width symbol.
 */
#include "onboarding/HowToRow.h"

#include "onboarding/SetupChrome.h"
#include "ui/ZerbKorvelTheme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace T = ZerbKorvelTheme;

HowToRow::Parts HowToRow::parse(const QString& text)
{
    const qsizetype open = text.indexOf(QStringLiteral("**"));
    const qsizetype close = text.lastIndexOf(QStringLiteral("**"));
    // Rejects text without a complete pair: a single marker gives the same index twice, and "***"
    // gives the overlapping matches 0 and 1. For "a **b** c" the indexes are 2 and 5, so the parts
    // are "a ", "b" and " c".
    if (open < 0 || close <= open + 1)
        return {text, QString(), QString()};
    return {text.left(open), text.mid(open + 2, close - open - 2), text.mid(close + 2)};
}

HowToRow::HowToRow(const QString& icon, const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    QLabel* symbol = SetupChrome::symbolLabel(icon, 16, T::accent(), this);
    symbol->setFixedWidth(24);
    symbol->setAlignment(Qt::AlignCenter);
    row->addWidget(symbol);
    // Escaped parts in a fixed frame: nothing of the inserted names is read as markup.
    const Parts parts = parse(text);
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("howToText"));
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setFont(T::Typography::body(13));
    // arg() runs on the frame alone, before the text is appended, so a "%1" inside the text stays
    // as it is.
    QString html = QStringLiteral("<span style=\"color:%1;\">").arg(T::warm().name()) + parts.before.toHtmlEscaped();
    if (!parts.strong.isEmpty() || text.contains(QStringLiteral("**")))
        html += QStringLiteral("<b>") + parts.strong.toHtmlEscaped() + QStringLiteral("</b>");
    html += parts.after.toHtmlEscaped() + QStringLiteral("</span>");
    label->setText(html);
    row->addWidget(label, 1);
}
