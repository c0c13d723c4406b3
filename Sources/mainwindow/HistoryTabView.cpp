/*
 * Shows the run list under a fixed header with a counter and a search field. The constructor
 * builds both possible bodies, a placeholder card and a scrolling list, and the rebuild chooses
 * between them by visibility. Each rebuild filters the runs by the search text, updates the
 * counter and replaces the rows. Typing in the field triggers the same redraw as other changes do,
 * so filtering has no code path of its own.
 */
#include "mainwindow/HistoryTabView.h"

#include "app/AppState.h"
#include "mainwindow/CardFrame.h"
#include "mainwindow/EmptyStateCard.h"
#include "mainwindow/FadingRule.h"
#include "mainwindow/HistoryRowExpanded.h"
#include "mainwindow/MainWindowEnvironment.h"
#include "mainwindow/MainWindowText.h"
#include "mainwindow/PlainButton.h"
#include "mainwindow/RunsLabel.h"
#include "mainwindow/TabLabels.h"
#include "mainwindow/TabLayout.h"
#include "mainwindow/TabTextRules.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;
using namespace MainWindowWidgets;
using MainWindowText::pluralRu;

namespace {

// The number is followed by the noun in the form Russian needs for it, as in "1 запись", "3
// записи" and "5 записей".
QString runsText(int n)
{
    return QString::number(n) + QLatin1Char(' ') +
           pluralRu(n, QStringLiteral("запись"), QStringLiteral("записи"), QStringLiteral("записей"));
}

} // namespace

HistoryTabView::HistoryTabView(AppState& appState, MainWindowEnvironment& environment, QWidget* parent)
    : TabView(appState, parent), m_environment(environment)
{
    auto* col = new QVBoxLayout(this);
    // The outer layout has no margins; header, placeholder and rows each bring their own 40 at the
    // sides. This lets the scroll area reach the window's edge, with its bar outside the text
    // column.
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
    // Created empty, since the number depends on the filter; rebuild() writes it.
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
    // Each edit redraws at once, without a delay or a confirming key. Clearing the field in code
    // also emits this signal.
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
    // The placeholder and the scroll area both have stretch 1, but rebuild() shows just one of
    // them, and that one gets all the height below the header.
    col->addWidget(m_empty, 1);

    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("historyList"));
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(40, 0, 40, 40);
    m_rows->setSpacing(0);
    m_scroll = scrollArea(list);
    m_scroll->setObjectName(QStringLiteral("historyScroll"));
    col->addWidget(m_scroll, 1);
    // All the widgets that rebuild() dereferences have to be made before this call.
    drawInitially();
}

ShownInputs HistoryTabView::shownInputs() const
{
    // The search text is not listed, because its edits ask for a redraw directly through the
    // signal connected in the constructor.
    return ShownInputs() << m_appState.pipelineHistory() << QDate::currentDate();
}

void HistoryTabView::rebuild()
{
    const QList<PipelineHistoryItem>& history = m_appState.pipelineHistory();
    // The counter follows the filtered list, while the visibility below follows the full one. A
    // search without hits therefore shows a count of zero over an empty list and keeps the search
    // field, so the user can change the query. The placeholder is kept for a history with no runs
    // at all.
    const QList<PipelineHistoryItem> filtered = TabTextRules::filteredHistory(history, m_query->text());
    m_count->setText(runsText(int(filtered.size())));
    m_search->setVisible(!history.isEmpty());
    m_empty->setVisible(history.isEmpty());
    m_scroll->setVisible(!history.isEmpty());
    // Removes the stretch at the end along with the rows, so stretches do not pile up from one
    // rebuild to the next.
    clearLayout(m_rows);
    for (const PipelineHistoryItem& item : filtered)
        m_rows->addWidget(new HistoryRowExpanded(item, m_environment));
    // The room below the entries is the stretch's, not theirs: each entry keeps the height
    // of its content.
    m_rows->addStretch(1);
}
