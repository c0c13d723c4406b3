/*
 * Assembles one history entry as a row of three parts: a narrow time column, the text with a line
 * of details beneath it, and a box with the copy button. Everything is read from the run in the
 * constructor and nothing is updated later, so a changed run needs a new row. A run without text
 * takes a second path, which replaces the text with a failure message and hides the word count.
 */
#include "mainwindow/HistoryRowExpanded.h"

#include "mainwindow/HomeSummary.h"
#include "mainwindow/MainWindowEnvironment.h"
#include "mainwindow/MainWindowText.h"
#include "mainwindow/PlainButton.h"
#include "mainwindow/RunsLabel.h"
#include "mainwindow/TabLabels.h"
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

// An icon-only button: the title is empty, so the tooltip is what tells the user its purpose. The
// object name is set by the caller.
QPushButton* rowButton(const QString& symbolName, const QColor& color, const QString& name, const QString& tooltip)
{
    auto* b = plainButton(
        QString(), symbolName, T::Typography::body(11), color,
        QStringLiteral("background: transparent; border: 1px solid %1; border-radius: 7px;").arg(css(T::hair())));
    b->setObjectName(name);
    b->setToolTip(tooltip);
    b->setFixedSize(28, 28);
    return b;
}

} // namespace

HistoryRowExpanded::HistoryRowExpanded(const PipelineHistoryItem& item, MainWindowEnvironment& environment)
{
    setObjectName(QStringLiteral("historyRow"));
    // Stores the run's id on the widget as text without braces, so a row can be matched to its run
    // from outside.
    setProperty("runID", item.id().toString(QUuid::WithoutBraces));
    const QString text = HomeSummary::rowText(item);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 18, 4, 18);
    row->setSpacing(18);

    auto* timeBox = new QWidget;
    // The fixed width keeps the texts of all rows starting at the same x, whatever the digits of
    // the time measure.
    timeBox->setFixedWidth(56);
    auto* timeCol = new QVBoxLayout(timeBox);
    timeCol->setContentsMargins(0, 3, 0, 0);
    timeCol->setSpacing(3);
    auto* time = label(MainWindowText::formatRu(item.timestamp(), QStringLiteral("HH:mm"), zone),
                       T::Typography::mono(12), T::ink2());
    time->setAlignment(Qt::AlignRight);
    timeCol->addWidget(time);
    auto* zoneLabel = label(QStringLiteral("MSK"), T::Typography::mono(9.5), T::muted(), 1.8);
    zoneLabel->setAlignment(Qt::AlignRight);
    timeCol->addWidget(zoneLabel);
    timeCol->addStretch();
    row->addWidget(timeBox);

    auto* content = new QVBoxLayout;
    content->setSpacing(8);
    // A run that left no text says that it failed, rather than showing an empty row.
    const std::optional<QString> failure = HomeSummary::failureText(item);
    // The message exists only when the trimmed text is empty, so value_or never hides dictated
    // words. The same optional picks the accent colour.
    auto* body = new RunsLabel(
        {{failure.value_or(text), T::Typography::display(17), failure ? T::terracottaDeep() : T::ink2()}}, 4);
    body->setObjectName(QStringLiteral("rowText"));
    content->addWidget(body);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(10);
    meta->addWidget(label(MainWindowText::formatRu(item.timestamp(), QStringLiteral("d MMMM · HH:mm"), zone),
                          T::Typography::mono(10.5), T::muted(), 1.2));
    // The name is optional and may also be empty; in both cases the separating dot is left out
    // together with it.
    if (item.contextAppName() && !item.contextAppName()->isEmpty()) {
        meta->addWidget(label(QStringLiteral("·"), font(), T::muted()));
        // A long name is elided, so that it never widens the row beyond the list.
        const QFont appFont = T::Typography::body(11.5, QFont::Medium);
        // The text is measured with the font the label then uses; with another font the limit of
        // 200 pixels would not hold for what is drawn.
        auto* app = label(QFontMetrics(appFont).elidedText(*item.contextAppName(), Qt::ElideRight, 200), appFont,
                          T::terracottaDeep());
        app->setObjectName(QStringLiteral("rowApp"));
        meta->addWidget(app);
    }
    meta->addStretch();
    auto* count =
        label(HomeSummary::words(MainWindowText::wordCount(text)), T::Typography::mono(10.5), T::muted(), 0.8);
    count->setObjectName(QStringLiteral("rowWordCount"));
    // Hidden, never shown here: the label has no parent yet, and shown now it would be
    // a window of its own for a moment.
    if (failure)
        count->hide();
    meta->addWidget(count);
    content->addLayout(meta);
    row->addLayout(content, 1);

    auto* actionsBox = new QWidget;
    auto* actions = new QHBoxLayout(actionsBox);
    actions->setContentsMargins(0, 2, 0, 0);
    actions->setSpacing(6);
    auto* copy = rowButton(QString::fromLatin1(SymbolNames::docOnDoc), T::warm(), QStringLiteral("copyButton"),
                           QStringLiteral("Скопировать"));
    // The text is captured by value, because the item is only a reference that may be gone by the
    // time of the click. The environment is captured by reference and must outlive the row.
    QObject::connect(copy, &QPushButton::clicked, this, [&environment, text] { environment.copyText(text); });
    actions->addWidget(copy);
    setFadingActions(actionsBox);
    row->addWidget(actionsBox, 0, Qt::AlignTop);
}
