/*
 * Builds one history row from left to right: a narrow time column, a text column that takes the
 * remaining width, and a copy button. Everything is read from the item once, in the constructor,
 * so a row does not follow later changes of its item. A failed run shows its failure message in
 * place of the text and hides the word count, while the copy button still holds the run's own
 * text.
 */
#include "mainwindow/DictationEntryRow.h"

#include "mainwindow/CardFrame.h"
#include "mainwindow/HomeSummary.h"
#include "mainwindow/MainWindowEnvironment.h"
#include "mainwindow/MainWindowText.h"
#include "mainwindow/PlainButton.h"
#include "mainwindow/RunsLabel.h"
#include "mainwindow/TabLabels.h"
#include "mainwindow/TabLayout.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;
using namespace MainWindowWidgets;

namespace {

// Indexes 0 to 4 have a colour each; whatever else comes in, 5 or a negative number included,
// falls to moss, so the caller needs no range check.
QColor swatchColor(int index)
{
    switch (index) {
    case 0:
        return QColor::fromRgbF(0.29f, 0.082f, 0.29f);
    case 1:
        return QColor::fromRgbF(0.118f, 0.533f, 0.898f);
    case 2:
        return QColor::fromRgbF(0.984f, 0.737f, 0.016f);
    case 3:
        return T::ink();
    case 4:
        return T::terracotta();
    default:
        return T::moss();
    }
}

} // namespace

DictationEntryRow::DictationEntryRow(const PipelineHistoryItem& item, MainWindowEnvironment& environment)
{
    setObjectName(QStringLiteral("dictationRow"));
    setAttribute(Qt::WA_Hover);
    const QString text = HomeSummary::rowText(item);
    const QString app = HomeSummary::sourceApp(item);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 18, 0, 18);
    row->setSpacing(18);

    auto* timeCol = new QVBoxLayout;
    timeCol->setContentsMargins(0, 3, 0, 0);
    timeCol->setSpacing(2);
    auto* time = label(MainWindowText::formatRu(item.timestamp(), QStringLiteral("HH:mm"), QTimeZone::systemTimeZone()),
                       T::Typography::mono(11.5), T::warm());
    time->setAlignment(Qt::AlignRight);
    timeCol->addWidget(time);
    auto* zone = label(QStringLiteral("MSK"), T::Typography::mono(9.5), T::muted(), 1.8);
    zone->setAlignment(Qt::AlignRight);
    timeCol->addWidget(zone);
    timeCol->addStretch();
    auto* timeBox = new QWidget;
    timeBox->setFixedWidth(64);
    timeBox->setLayout(timeCol);
    // Aligned to the top, so that the time stays beside the first line when the text wraps to
    // several.
    row->addWidget(timeBox, 0, Qt::AlignTop);

    auto* textCol = new QVBoxLayout;
    textCol->setSpacing(8);
    // A run that left no text says that it failed, rather than showing an empty row.
    const std::optional<QString> failure = HomeSummary::failureText(item);
    auto* body = new RunsLabel(
        {{failure.value_or(text), T::Typography::display(16), failure ? T::terracottaDeep() : T::ink2()}}, 4);
    body->setObjectName(QStringLiteral("rowText"));
    textCol->addWidget(body);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(8);
    auto* chip = new CardFrame({T::surfaceTop(), T::surfaceTop(), T::hair(), 1, 0, false, true});
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(8, 3, 8, 3);
    chipRow->setSpacing(6);
    auto* swatch = filled(swatchColor(HomeSummary::appSwatchIndex(app)), 8, 8);
    swatch->setObjectName(QStringLiteral("appSwatch"));
    chipRow->addWidget(swatch);
    // A long name is elided, so that it never widens the row beyond the column.
    const QFont appFont = T::Typography::body(11.5, QFont::Medium);
    // Measured in the very font the label is drawn with; with another font the cut at 120 would no
    // longer match the width on screen.
    auto* appLabel = label(QFontMetrics(appFont).elidedText(app, Qt::ElideRight, 120), appFont, T::ink2());
    appLabel->setObjectName(QStringLiteral("rowApp"));
    chipRow->addWidget(appLabel);
    meta->addWidget(chip);
    // Counts the run's own text, not the failure message that may stand in the body, which is why
    // a failed run hides the number.
    auto* count =
        label(HomeSummary::words(MainWindowText::wordCount(text)), T::Typography::mono(10.5), T::muted(), 0.8);
    count->setObjectName(QStringLiteral("rowWordCount"));
    // Hidden, never shown here: the label has no parent yet, and shown now it would be
    // a window of its own for a moment.
    if (failure)
        count->hide();
    meta->addWidget(count);
    meta->addStretch();
    textCol->addLayout(meta);
    // The only stretch in the row: the time box stays 64 wide and the button 26, and this column
    // gets what is left.
    row->addLayout(textCol, 1);

    m_copy = plainButton(
        QString(), QString::fromLatin1(SymbolNames::docOnDoc), T::Typography::body(11), T::warm(),
        QStringLiteral("background: transparent; border: 1px solid %1; border-radius: 6px;").arg(css(T::hair())));
    m_copy->setObjectName(QStringLiteral("copyButton"));
    m_copy->setToolTip(QStringLiteral("Скопировать"));
    m_copy->setFixedSize(26, 26);
    setFadingActions(m_copy);
    // The text is captured by value because the local string ends with the constructor. The
    // environment is captured by reference and must outlive the row. With the row as context, the
    // connection ends when the row is destroyed.
    QObject::connect(m_copy, &QPushButton::clicked, this, [&environment, text] { environment.copyText(text); });
    auto* actions = new QVBoxLayout;
    actions->setContentsMargins(0, 4, 0, 0);
    actions->addWidget(m_copy);
    actions->addStretch();
    row->addLayout(actions);
}
