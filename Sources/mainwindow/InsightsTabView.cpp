/*
 * Draws the statistics tab as one scrolling column: a header, a strip of three metrics, the
 * application and streak cards side by side, and the language card. Each rebuild empties the
 * column, computes a fresh InsightsStatistics from the run history and lays out new widgets from
 * it, so no figure is kept between redraws. The helpers at the top build the repeated pieces, and
 * the object names they set identify the cards and labels. The inputs the tab reports are the
 * history and the current date, the two things its figures change with.
 */
#include "mainwindow/InsightsTabView.h"

#include "app/AppState.h"
#include "mainwindow/CardFrame.h"
#include "mainwindow/DashedRule.h"
#include "mainwindow/FadingRule.h"
#include "mainwindow/FigureUnit.h"
#include "mainwindow/HeatCell.h"
#include "mainwindow/InsightsStatistics.h"
#include "mainwindow/MainWindowText.h"
#include "mainwindow/ProgressTrack.h"
#include "mainwindow/RunsLabel.h"
#include "mainwindow/ShrinkingLabel.h"
#include "mainwindow/TabLabels.h"
#include "mainwindow/TabLayout.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;
using namespace MainWindowWidgets;

namespace {

// Lays out a card as a header line with the content below it. The content is passed without a
// parent and becomes the card's child through the layout, so it is deleted with the card. Without
// a badge the header holds only the eyebrow, kept to the left by the stretch.
QWidget* editorialCard(const QString& eyebrow, const std::optional<QString>& badge, QWidget* content,
                       const QString& name)
{
    auto* card = new CardFrame(CardFrame::standard());
    card->setObjectName(name);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(22, 22, 22, 22);
    col->setSpacing(14);
    auto* header = new QHBoxLayout;
    header->addWidget(label(eyebrow.toUpper(), T::Typography::mono(10), T::muted(), 2.2));
    header->addStretch();
    if (badge) {
        auto* b = label(*badge, T::Typography::mono(10), T::muted(), 1.4);
        b->setObjectName(QStringLiteral("cardBadge"));
        header->addWidget(b);
    }
    col->addLayout(header);
    col->addWidget(content);
    return card;
}

// Takes the place of a card's content when there is nothing to chart, so the card keeps its frame
// and header while the list is empty.
QWidget* emptyHint(const QString& text)
{
    auto* l = label(text, T::Typography::display(16, QFont::Normal, true), T::warm(), 0, true);
    l->setObjectName(QStringLiteral("emptyHint"));
    l->setContentsMargins(0, 14, 0, 14);
    return l;
}

// Builds one column of the metric strip: the figure with its optional unit, then the label, then
// the hint. Figure and unit are both aligned to the bottom of their row, as their font sizes, 56
// and 14, differ widely.
QWidget* metricColumn(const QString& value, const std::optional<QString>& unit, const QString& labelText,
                      const QString& hint, const QString& name)
{
    auto* w = new QWidget;
    w->setObjectName(name);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* figure = new QHBoxLayout;
    figure->setSpacing(6);
    // The figure shrinks to 55 % of its size before it is cut.
    auto* v = new ShrinkingLabel(value, tracked(T::Typography::display(56), -1), 0.55);
    ThemeLabel::setTextColour(v, T::ink());
    v->setObjectName(QStringLiteral("metricValue"));
    figure->addWidget(v, 0, Qt::AlignBottom);
    if (unit) {
        auto* u = label(*unit, T::Typography::display(14, QFont::Normal, true), T::terracottaDeep());
        u->setObjectName(QStringLiteral("metricUnit"));
        alignUnitToFigure(v, u);
        figure->addWidget(u, 0, Qt::AlignBottom);
    }
    // Takes the width left over, so that the unit stays next to the figure and is not pushed to
    // the far edge of the column.
    figure->addStretch(1);
    col->addLayout(figure);
    // Label and hint stay on one line, shrinking to 80 % before they are cut.
    const auto shrinking = [](const QString& text, const QFont& font, const QColor& colour) {
        auto* l = new ShrinkingLabel(text, font, 0.8);
        ThemeLabel::setTextColour(l, colour);
        return l;
    };
    auto* l = shrinking(labelText.toUpper(), tracked(T::Typography::mono(10), 2.2), T::muted());
    l->setObjectName(QStringLiteral("metricLabel"));
    col->addWidget(l);
    auto* h = shrinking(hint, T::Typography::body(12), T::warm());
    h->setObjectName(QStringLiteral("metricHint"));
    col->addWidget(h);
    return w;
}

QWidget* verticalDashedRule()
{
    auto* w = new QWidget;
    // The width is the 1 px line plus the 16 px margins on both sides, and the height of 96 leaves
    // 92 for the line after the margins of 2. The strip's own spacing is 0, so these margins are
    // the whole gap between two metrics; a change to them must be made in both places here.
    w->setFixedSize(1 + 32, 96);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(16, 2, 16, 2);
    l->addWidget(dashedRule(12, true));
    return w;
}

// The bar of the language card: one coloured segment for each share, in list order, inside a
// rounded outline. It holds its own list, so it can repaint after the statistics it was built from
// have gone out of scope at the end of rebuild().
class ShareBar : public QWidget {
public:
    explicit ShareBar(QList<InsightsStatistics::LanguageShare> shares) : m_shares(std::move(shares))
    {
        setFixedHeight(12);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The clip rounds the ends of the whole bar, so the segments can be filled as plain
        // rectangles. It also cuts what runs past the right edge.
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        p.setClipPath(clip);
        qreal x = 0;
        for (const auto& share : m_shares) {
            // A segment is at least 2 px wide, so a small share stays visible in a narrow bar. The
            // gaps of 2 px are added on top of the widths: at 300 px, shares of 0.6, 0.3 and 0.1
            // start at 0, 182 and 274, and the last one would end at 304, where the clip cuts it
            // to 300.
            const qreal w = std::max(2.0, width() * share.share);
            p.fillRect(QRectF(x, 0, w, 12), share.color);
            x += w + 2;
        }
    }

private:
    QList<InsightsStatistics::LanguageShare> m_shares;
};

} // namespace

// The column has to exist before the first draw, because rebuild() clears and fills m_column
// without checking it.
InsightsTabView::InsightsTabView(AppState& appState, QWidget* parent) : TabView(appState, parent)
{
    m_column = scrollingColumn(this, 32);
    drawInitially();
}

// The date is listed next to the history because the streak, the heat map and this month's count
// move on at midnight even when no run was added.
ShownInputs InsightsTabView::shownInputs() const
{
    return ShownInputs() << m_appState.pipelineHistory() << QDate::currentDate();
}

void InsightsTabView::rebuild()
{
    // The old content goes first; rebuild() only appends, so without this a second set of cards
    // would follow the first.
    clearLayout(m_column);
    // The whole redraw works from this one result, so the strip, the cards and the map labels
    // agree with each other even if a run arrives or the day changes later.
    const InsightsStatistics s = InsightsStatistics::compute(m_appState.pipelineHistory(), QDateTime::currentDateTime(),
                                                             QTimeZone::systemTimeZone());

    auto* header = new QVBoxLayout;
    header->setSpacing(14);
    auto* eyebrow = new QHBoxLayout;
    eyebrow->setSpacing(12);
    eyebrow->addWidget(eyebrowLabel(QStringLiteral("ОТЧЁТЫ · ЛАБОРАТОРИЯ ГОЛОСА")));
    eyebrow->addWidget(fadingRule(220), 1);
    eyebrow->addWidget(eyebrowLabel(QStringLiteral("ОБНОВЛЕНО · СЕЙЧАС")));
    eyebrow->addStretch();
    header->addLayout(eyebrow);
    header->addWidget(tabTitle(QStringLiteral("Статистика "), QStringLiteral("голоса.")));
    auto* paragraph = tabLead(QStringLiteral("Сколько ты продиктовал, в каких приложениях, как держишь серию и "
                                             "в каком языковом регистре говоришь."),
                              540);
    header->addWidget(paragraph);
    m_column->addLayout(header);

    auto* strip = new CardFrame(CardFrame::standard());
    strip->setObjectName(QStringLiteral("metricStrip"));
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(26, 22, 26, 22);
    stripRow->setSpacing(0);
    // The three metrics have stretch 1 and the rules between them 0, so the metrics share the
    // width that the fixed rules leave. All are aligned to the top, which keeps the figures level.
    stripRow->addWidget(metricColumn(QString::number(s.totalDictations), std::nullopt, QStringLiteral("Всего диктовок"),
                                     QStringLiteral("за всё время"), QStringLiteral("metricDictations")),
                        1, Qt::AlignTop);
    stripRow->addWidget(verticalDashedRule(), 0, Qt::AlignTop);
    stripRow->addWidget(
        metricColumn(MainWindowText::formatLargeNumber(s.totalWords), QStringLiteral("слов"),
                     QStringLiteral("Слов распознано"),
                     QStringLiteral("≈ ") + QString::number(s.estimatedMinutes) + QStringLiteral(" мин экономии"),
                     QStringLiteral("metricWords")),
        1, Qt::AlignTop);
    stripRow->addWidget(verticalDashedRule(), 0, Qt::AlignTop);
    stripRow->addWidget(metricColumn(QString::number(s.totalCorrections), QStringLiteral("поправок"),
                                     QStringLiteral("Пост-обработка"), InsightsStatistics::monthHint(s),
                                     QStringLiteral("metricCorrections")),
                        1, Qt::AlignTop);
    m_column->addWidget(strip);

    // Applications.
    QWidget* appContent;
    // The empty case is split off not only for the hint: first() below needs at least one entry.
    if (s.appBreakdown.isEmpty()) {
        appContent = emptyHint(QStringLiteral("Появится после первой диктовки."));
    } else {
        appContent = new QWidget;
        auto* rows = new QVBoxLayout(appContent);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(14);
        // The list is sorted largest first, so the first count is the scale for all bars: with
        // counts of 12 and 3 the bars are filled to 1.0 and 0.25. An application is listed only
        // with at least one run, so the divisor is never zero.
        const double top = double(s.appBreakdown.first().count);
        for (const auto& app : s.appBreakdown) {
            auto* row = new QHBoxLayout;
            row->setSpacing(14);
            auto* name = label(app.name, T::Typography::body(13, QFont::Medium), T::ink2());
            name->setObjectName(QStringLiteral("appName"));
            name->setFixedWidth(110);
            // The name is shortened after the label is made, because the measure needs the label's
            // own font. The limit equals the fixed width set above; if one is changed, the other
            // must follow, or names are cut without an ellipsis or too early.
            name->setText(name->fontMetrics().elidedText(app.name, Qt::ElideRight, 110));
            row->addWidget(name);
            row->addWidget(new ProgressTrack(double(app.count) / top, {QColor::fromRgbF(0.918f, 0.875f, 0.776f),
                                                                       T::terracottaDeep(), T::terracottaDeep(), 6, 8}),
                           1);
            auto* count = label(QString::number(app.count), T::Typography::mono(11.5), T::warm(), 0.6);
            count->setFixedWidth(36);
            count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(count);
            rows->addLayout(row);
        }
    }
    auto* cards = new QHBoxLayout;
    cards->setSpacing(18);
    cards->addWidget(editorialCard(QStringLiteral("Где ты диктовал"),
                                   QString::number(s.appBreakdown.size()) + QStringLiteral(" прил."), appContent,
                                   QStringLiteral("appBreakdownCard")),
                     1, Qt::AlignTop);

    // Streak.
    auto* streakContent = new QWidget;
    auto* streakCol = new QVBoxLayout(streakContent);
    streakCol->setContentsMargins(0, 0, 0, 0);
    streakCol->setSpacing(14);
    auto* number = new QHBoxLayout;
    number->setSpacing(6);
    // A streak of 0 is drawn in the muted colour, so the accent colour marks only a running
    // series.
    auto* streak = label(QString::number(s.streak), T::Typography::display(44),
                         s.streak > 0 ? T::terracottaDeep() : T::muted(), -1);
    streak->setObjectName(QStringLiteral("streakValue"));
    number->addWidget(streak, 0, Qt::AlignBottom);
    auto* streakWord =
        label(InsightsStatistics::streakWord(s.streak), T::Typography::display(14, QFont::Normal, true), T::warm());
    streakWord->setObjectName(QStringLiteral("streakWord"));
    number->addWidget(streakWord, 0, Qt::AlignBottom);
    number->addStretch();
    streakCol->addLayout(number);
    auto* map = new QHBoxLayout;
    map->setSpacing(5);
    auto* labels = new QVBoxLayout;
    labels->setContentsMargins(0, 1, 0, 0);
    labels->setSpacing(4);
    // Row i here is row i of the grid beside it, with the same spacing of 4. The labels use
    // s.today and not the current date, so they match the day on which the map's last cell was
    // computed, even when midnight passes during the redraw.
    for (int i = 0; i < 7; ++i) {
        auto* l = label(InsightsStatistics::weekdayLabel(i, s.today), T::Typography::mono(9), T::muted());
        l->setFixedSize(18, 12);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        labels->addWidget(l);
    }
    map->addLayout(labels);
    auto* grid = new QGridLayout;
    grid->setObjectName(QStringLiteral("heatmap"));
    grid->setSpacing(4);
    // The values are stored by column, oldest first, while addWidget takes the row before the
    // column, hence the swapped order. Today's cell lands at row 6, column 11, the bottom right.
    for (int c = 0; c < s.heatmapValues.size(); ++c)
        for (int r = 0; r < s.heatmapValues[c].size(); ++r) {
            auto* cell = new HeatCell(s.heatmapValues[c][r]);
            // The position is kept on the cell as properties, so a cell can be matched to its day
            // without asking the layout.
            cell->setProperty("column", c);
            cell->setProperty("row", r);
            grid->addWidget(cell, r, c);
        }
    map->addLayout(grid);
    map->addStretch();
    streakCol->addLayout(map);
    auto* legend = new QHBoxLayout;
    legend->setContentsMargins(0, 2, 0, 0);
    legend->setSpacing(6);
    legend->addWidget(label(QStringLiteral("МЕНЬШЕ"), T::Typography::mono(9), T::muted(), 1.4));
    auto* samples = new QHBoxLayout;
    samples->setSpacing(3);
    // These are the lowest counts of the five steps in InsightsStatistics::heatColor(). If a bound
    // moves there, this list has to move with it, or two samples may show the same step.
    for (int count : {0, 1, 3, 6, 10}) {
        auto* cell = new HeatCell(count);
        cell->setObjectName(QStringLiteral("legendCell"));
        samples->addWidget(cell);
    }
    legend->addLayout(samples);
    legend->addWidget(label(QStringLiteral("БОЛЬШЕ"), T::Typography::mono(9), T::muted(), 1.4));
    legend->addStretch();
    streakCol->addLayout(legend);
    cards->addWidget(
        editorialCard(QStringLiteral("Серия диктовок"), std::nullopt, streakContent, QStringLiteral("streakCard")), 1,
        Qt::AlignTop);
    m_column->addLayout(cards);

    // Languages.
    QWidget* languageContent;
    // This is also empty when there are runs but none of their text has a letter, for example only
    // digits.
    if (s.languageBreakdown.isEmpty()) {
        languageContent = emptyHint(QStringLiteral("Появится после первой диктовки."));
    } else {
        languageContent = new QWidget;
        auto* col = new QVBoxLayout(languageContent);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(14);
        col->addWidget(new ShareBar(s.languageBreakdown));
        auto* legendRow = new QHBoxLayout;
        legendRow->setSpacing(22);
        for (const auto& share : s.languageBreakdown) {
            auto* entry = new QHBoxLayout;
            entry->setSpacing(8);
            // The dot takes the colour stored with the share, the same one ShareBar fills its
            // segment with, so the legend and the bar cannot drift apart.
            auto* dot = new CardFrame({share.color, share.color, Qt::transparent, 0, 0, false, true});
            dot->setFixedSize(8, 8);
            entry->addWidget(dot);
            entry->addWidget(label(share.label, T::Typography::body(12.5, QFont::Medium), T::ink2()));
            // The percentage is cut, not rounded, so the entries may add up to less than 100:
            // shares of 2/3 and 1/3 show as 66% and 33%.
            auto* percent = label(QString::number(int(share.share * 100.0)) + QLatin1Char('%'), T::Typography::mono(11),
                                  T::muted(), 0.8);
            percent->setObjectName(QStringLiteral("languagePercent"));
            entry->addWidget(percent);
            legendRow->addLayout(entry);
        }
        legendRow->addStretch();
        col->addLayout(legendRow);
    }
    m_column->addWidget(editorialCard(QStringLiteral("Языки диктовки"), QStringLiteral("эвристика по символам"),
                                      languageContent, QStringLiteral("languageCard")));
    // Takes the spare height in a tall window, so that the cards stay together at the top.
    m_column->addStretch();
}
