#include "mainwindow/HistoryTabView.h"

#include "app/AppState.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"
#include "mainwindow/CardFrame.h"
#include "mainwindow/EmptyStateCard.h"
#include "mainwindow/FadingRule.h"
#include "mainwindow/HomeSummary.h"
#include "mainwindow/HoverFadeRow.h"
#include "mainwindow/MainWindowEnvironment.h"
#include "mainwindow/MainWindowText.h"
#include "mainwindow/PlainButton.h"
#include "mainwindow/RunsLabel.h"
#include "mainwindow/TabLabels.h"
#include "mainwindow/TabLayout.h"
#include "mainwindow/TabTextRules.h"

#include <QDate>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;
using namespace MainWindowWidgets;
using MainWindowText::pluralRu;

namespace {

QString runsText(int n)
{
    return QString::number(n) + QLatin1Char(' ') +
           pluralRu(n, QStringLiteral("запись"), QStringLiteral("записи"), QStringLiteral("записей"));
}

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

// One listed run: local time with the fixed zone label, the text in full, date, app and
// word count, and the copy button, which shows while the pointer is over the row. Copying
// is the row's only action: runs are played and deleted in the settings window's run log.
class HistoryRowExpanded : public HoverFadeRow {
public:
    HistoryRowExpanded(const PipelineHistoryItem& item, MainWindowEnvironment& environment)
    {
        setObjectName(QStringLiteral("historyRow"));
        setProperty("runID", item.id().toString(QUuid::WithoutBraces));
        const QString text = HomeSummary::rowText(item);
        const QTimeZone zone = QTimeZone::systemTimeZone();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 18, 4, 18);
        row->setSpacing(18);

        auto* timeBox = new QWidget;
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
        auto* body = new RunsLabel(
            {{failure.value_or(text), T::Typography::display(17), failure ? T::terracottaDeep() : T::ink2()}}, 4);
        body->setObjectName(QStringLiteral("rowText"));
        content->addWidget(body);
        auto* meta = new QHBoxLayout;
        meta->setSpacing(10);
        meta->addWidget(label(MainWindowText::formatRu(item.timestamp(), QStringLiteral("d MMMM · HH:mm"), zone),
                              T::Typography::mono(10.5), T::muted(), 1.2));
        if (item.contextAppName() && !item.contextAppName()->isEmpty()) {
            meta->addWidget(label(QStringLiteral("·"), font(), T::muted()));
            // A long name is elided, so that it never widens the row beyond the list.
            const QFont appFont = T::Typography::body(11.5, QFont::Medium);
            auto* app = label(QFontMetrics(appFont).elidedText(*item.contextAppName(), Qt::ElideRight, 200), appFont,
                              T::terracottaDeep());
            app->setObjectName(QStringLiteral("rowApp"));
            meta->addWidget(app);
        }
        meta->addStretch();
        auto* count = label(QString::number(MainWindowText::wordCount(text)) + QLatin1Char(' ') +
                                pluralRu(MainWindowText::wordCount(text), QStringLiteral("слово"),
                                         QStringLiteral("слова"), QStringLiteral("слов")),
                            T::Typography::mono(10.5), T::muted(), 0.8);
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
        QObject::connect(copy, &QPushButton::clicked, this, [&environment, text] { environment.copyText(text); });
        actions->addWidget(copy);
        setFadingActions(actionsBox);
        row->addWidget(actionsBox, 0, Qt::AlignTop);
    }
};

} // namespace

HistoryTabView::HistoryTabView(AppState& appState, MainWindowEnvironment& environment, QWidget* parent)
    : TabView(appState, parent), m_environment(environment)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(40, 32, 40, 22);
    header->setSpacing(18);
    auto* eyebrow = new QHBoxLayout;
    eyebrow->setSpacing(12);
    eyebrow->addWidget(eyebrowLabel(QStringLiteral("ХРОНИКА · ВСЕ ВРЕМЕНА")));
    eyebrow->addWidget(fadingRule(200), 1);
    eyebrow->addStretch();
    m_count = label(QString(), T::Typography::mono(11), T::muted(), 1.6);
    m_count->setObjectName(QStringLiteral("historyCount"));
    eyebrow->addWidget(m_count);
    header->addLayout(eyebrow);
    header->addWidget(tabTitle(QStringLiteral("История "), QStringLiteral("диктовок.")));

    auto* search = new CardFrame({T::paper(), T::paper(), T::hair(), 1, 12});
    m_search = search;
    search->setObjectName(QStringLiteral("historySearch"));
    search->setMaximumWidth(460);
    auto* searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(14, 11, 14, 11);
    searchRow->setSpacing(10);
    searchRow->addWidget(symbol(QString::fromLatin1(SymbolNames::magnifyingglass), 13, T::muted()));
    m_query = new QLineEdit;
    m_query->setObjectName(QStringLiteral("historyQuery"));
    m_query->setPlaceholderText(QStringLiteral("Поиск по тексту…"));
    m_query->setFont(T::Typography::body(14));
    m_query->setFrame(false);
    m_query->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }").arg(css(T::ink())));
    connect(m_query, &QLineEdit::textChanged, this, &HistoryTabView::redraw);
    searchRow->addWidget(m_query, 1);
    header->addWidget(search);
    col->addLayout(header);

    // The list and its scroll area are built once: a rebuild replaces the rows only, so a
    // new run or a run deleted elsewhere keeps the place the user scrolled to.
    m_empty = new QWidget;
    m_empty->setObjectName(QStringLiteral("historyEmpty"));
    auto* holder = new QVBoxLayout(m_empty);
    holder->setContentsMargins(40, 40, 40, 40);
    holder->addStretch();
    auto* card = new EmptyStateCard(
        QString::fromLatin1(SymbolNames::clock), QStringLiteral("Пока ничего нет"),
        QStringLiteral("Все твои диктовки автоматически окажутся здесь — каждую можно скопировать, переслать "
                       "или просто перечитать."));
    card->setMaximumWidth(480);
    holder->addWidget(card, 0, Qt::AlignHCenter);
    holder->addStretch();
    col->addWidget(m_empty, 1);

    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("historyList"));
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(40, 0, 40, 40);
    m_rows->setSpacing(0);
    m_scroll = scrollArea(list);
    m_scroll->setObjectName(QStringLiteral("historyScroll"));
    col->addWidget(m_scroll, 1);
    drawInitially();
}

ShownInputs HistoryTabView::shownInputs() const
{
    return ShownInputs() << m_appState.pipelineHistory() << QDate::currentDate();
}

void HistoryTabView::rebuild()
{
    const QList<PipelineHistoryItem>& history = m_appState.pipelineHistory();
    const QList<PipelineHistoryItem> filtered = TabTextRules::filteredHistory(history, m_query->text());
    m_count->setText(runsText(int(filtered.size())));
    m_search->setVisible(!history.isEmpty());
    m_empty->setVisible(history.isEmpty());
    m_scroll->setVisible(!history.isEmpty());
    clearLayout(m_rows);
    for (const PipelineHistoryItem& item : filtered)
        m_rows->addWidget(new HistoryRowExpanded(item, m_environment));
    m_rows->addStretch();
}
