/*
 * Builds the landing page as two columns: a scrolling main column with greeting and runs by day,
 * and a fixed-width aside with totals, a voice-profile card and a shortcut hint. The constructor
 * makes the lasting frame, and each rebuild replaces the contents of both columns. While doing so
 * it records the aside's adjustable parts in members. The fitting step then uses these to shrink
 * gaps until the aside fits the height, both after a rebuild and after a resize. The recorded
 * pointers are therefore valid only until the next clearing.
 */
#include "mainwindow/HomeTabView.h"

#include "app/AppState.h"
#include "mainwindow/CardFrame.h"
#include "mainwindow/CreateReportButton.h"
#include "mainwindow/DictationEntryRow.h"
#include "mainwindow/EmptyStateCard.h"
#include "mainwindow/FadingRule.h"
#include "mainwindow/HomeSummary.h"
#include "mainwindow/MainTab.h"
#include "mainwindow/MainWindowEnvironment.h"
#include "mainwindow/MainWindowText.h"
#include "mainwindow/MarginDashes.h"
#include "mainwindow/ProgressTrack.h"
#include "mainwindow/PulseDot.h"
#include "mainwindow/RunsLabel.h"
#include "mainwindow/ShrinkingLabel.h"
#include "mainwindow/TabLabels.h"
#include "mainwindow/TabLayout.h"
#include "mainwindow/WaveformRow.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include <QDate>
#include <QDateTime>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include <cmath>

namespace T = ZerbKorvelTheme;
using namespace MainWindowWidgets;
using MainWindowText::pluralRu;

namespace {

// Paints the aside's background itself: a vertical gradient over the full height, then a one-pixel
// line on the left that separates it from the main column. The line is drawn second, or the
// gradient would cover it.
class AsideColumn : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, T::surfaceTop());
        g.setColorAt(1, T::surfaceBot());
        p.fillRect(rect(), g);
        p.fillRect(QRect(0, 0, 1, height()), T::hair());
    }
};

} // namespace

HomeTabView::HomeTabView(AppState& appState, MainWindowEnvironment& environment, QWidget* parent)
    : TabView(appState, parent), m_environment(environment)
{
    auto* body = new QHBoxLayout(this);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* mainContent = new QWidget;
    m_main = new QVBoxLayout(mainContent);
    m_main->setContentsMargins(40, 32, 40, 40);
    m_main->setSpacing(28);
    // The main column takes all the width left over by the aside, which stays at 300.
    body->addWidget(scrollArea(mainContent), 1);
    auto* aside = new AsideColumn;
    aside->setObjectName(QStringLiteral("homeAside"));
    aside->setFixedWidth(300);
    // The column scrolls when the window is too short for it, rather than squeezing its
    // figures and cards until their text is cut.
    auto* asideLayout = new QVBoxLayout(aside);
    asideLayout->setContentsMargins(0, 0, 0, 0);
    auto* asideContent = new QWidget;
    asideContent->setObjectName(QStringLiteral("homeAsideContent"));
    m_aside = new QVBoxLayout(asideContent);
    m_aside->setSpacing(22);
    auto* asideScroll = scrollArea(asideContent);
    // The scroll bar, when it shows, sits in the right margin rather than narrowing the
    // content below its 248. The content keeps one width whether or not the bar shows, so
    // its wrapped texts are measured at the width they get.
    const int bar = asideScroll->verticalScrollBar()->sizeHint().width();
    // With a bar 14 wide the content is 286; a left margin of 26 and a right one of 26 - 14 = 12
    // leave the 248 for the cards.
    asideContent->setFixedWidth(300 - bar);
    m_asideScroll = asideScroll;
    asideScroll->setProperty("layoutCheckFitsWithoutScrolling", true);
    m_asideContent = asideContent;
    // Reads m_asideScroll and writes to m_aside, so both must be set before this first call.
    applyAsideTightness(0);
    asideLayout->addWidget(asideScroll);
    body->addWidget(aside);
    // The viewport is watched rather than this view, since its height is what the aside has to fit
    // into.
    asideScroll->viewport()->installEventFilter(this);
    // The rebuild clears m_main and m_aside and ends by fitting the aside, so the whole frame has
    // to stand before the first drawing.
    drawInitially();
}

namespace {
// The aside's spacing and padding, whole and at their floors.
struct Give {
    int full;
    int floor;
    // A share of 0 gives the full value and 1 the floor, with the result rounded to whole pixels.
    // For {32, 14}, a share of 0.5 gives 32 - 0.5 * 18 = 23.
    int at(double share) const { return int(std::lround(full - share * (full - floor))); }
};
// In each pair the full value comes first and must not be smaller than the floor, since the
// fitting relies on a larger share never making the column taller.
constexpr Give asideTop{32, 14}, asideBottom{28, 12}, asideSpacing{22, 10}, metricPadding{18, 6}, cardPadding{18, 12},
    cardSpacing{12, 6}, hintSpacing{12, 6};
} // namespace

// Every value is computed from the constants and not from the present state, so calls can follow
// each other in any order without adding up. Fitting depends on this, as it tries many shares in a
// row.
void HomeTabView::applyAsideTightness(double share)
{
    const int bar = m_asideScroll->verticalScrollBar()->sizeHint().width();
    // The bar's width comes off the right margin; a bar wider than 26 leaves a margin of 0 rather
    // than a negative one.
    m_aside->setContentsMargins(26, asideTop.at(share), std::max(0, 26 - bar), asideBottom.at(share));
    m_aside->setSpacing(asideSpacing.at(share));
    for (MetricRow* row : std::as_const(m_metricRows))
        row->setVerticalPadding(metricPadding.at(share));
    // The card and hint pointers are null between the clearing and the moment their parts are
    // built again, hence the checks.
    if (m_cardLayout) {
        const int padding = cardPadding.at(share);
        // The trim is nonzero only for the unlocked card, whose button paints a shadow into the
        // bottom padding. It has to stay within the padding's floor of 12, or the bottom margin
        // would go below zero.
        m_cardLayout->setContentsMargins(padding, padding, padding, padding - m_cardBottomTrim);
        m_cardLayout->setSpacing(cardSpacing.at(share));
    }
    if (m_hintLayout)
        m_hintLayout->setSpacing(hintSpacing.at(share));
}

// The aside is a column, not a page: where the window is too short for it, its spacing and
// padding give way together, each down to its floor, before a scroll bar has to show.
void HomeTabView::fitAside()
{
    if (!m_asideScroll)
        return;
    // This is the viewport's size as if no scroll bar were needed, so a bar that happens to show
    // does not affect the result.
    const int room = m_asideScroll->maximumViewportSize().height();
    // Measuring has a side effect: it applies the share to the real layout and leaves it there.
    // This is why the chosen share is applied once more at the end.
    const auto needs = [this](double share) {
        applyAsideTightness(share);
        QLayout* column = m_asideContent->layout();
        // The changed margins only mark the layout as outdated; activating it makes the height
        // below reflect them.
        column->activate();
        // The wrapped texts make the height depend on the width, so it is asked for at the fixed
        // content width. The answer is -1 when nothing in the layout depends on width, and the
        // minimum height is used instead.
        const int height = column->totalHeightForWidth(m_asideContent->width());
        return height >= 0 ? height : column->totalMinimumSize().height();
    };
    double share = 0;
    if (needs(0) > room) {
        // The least drawing-in that fits, found by halving.
        double low = 0;
        double high = 1;
        // Ten halvings narrow the range to 1/1024, finer than any of these pixel values needs. If
        // 0.3 were just enough, 0.5 fits and becomes high, 0.25 does not and becomes low, 0.375
        // fits, and so on.
        for (int step = 0; step < 10; ++step) {
            const double mid = (low + high) / 2;
            (needs(mid) > room ? low : high) = mid;
        }
        // The upper end is taken because it is either a share that was measured to fit or the
        // limit of 1. If even the floors are too tall, the share ends at 1 and the aside scrolls.
        share = high;
    }
    applyAsideTightness(share);
}

bool HomeTabView::eventFilter(QObject* watched, QEvent* event)
{
    // Fitting waits until control returns to the event loop, so layouts are not changed in the
    // middle of a resize being delivered. With this view as context, the call is dropped if the
    // view is destroyed first. The event itself is passed on.
    if (m_asideScroll && watched == m_asideScroll->viewport() && event->type() == QEvent::Resize)
        QTimer::singleShot(0, this, [this] { fitAside(); });
    return TabView::eventFilter(watched, event);
}

QWidget* HomeTabView::eyebrow()
{
    // The status label is always shown at its full width. Where the window is narrow the
    // rule between the two texts gives way first, then the date shrinks a little.
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("eyebrow"));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new PulseDot, 0, Qt::AlignVCenter);
    const QString date = MainWindowText::capitalizedWords(MainWindowText::formatRu(
        QDateTime::currentDateTime(), QStringLiteral("dddd · d MMMM yyyy"), QTimeZone::systemTimeZone()));
    auto* dateLabel = new ShrinkingLabel(date.toUpper(), tracked(T::Typography::mono(10.5), 2.4), 0.8);
    ThemeLabel::setTextColour(dateLabel, T::muted());
    dateLabel->setObjectName(QStringLiteral("eyebrowDate"));
    row->addWidget(dateLabel);
    QWidget* rule = fadingRule(220);
    // Without a minimum width the layout may squeeze the rule to nothing before the texts suffer.
    rule->setMinimumWidth(0);
    row->addWidget(rule, 1);
    auto* status = eyebrowLabel(QStringLiteral("ТИХАЯ СЕССИЯ"));
    status->setObjectName(QStringLiteral("eyebrowStatus"));
    // The fixed policy holds the label at its size hint, so a narrow row cannot cut it.
    status->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row->addWidget(status);
    row->addStretch();
    return w;
}

ShownInputs HomeTabView::shownInputs() const
{
    // Lists what the rebuild reads. The date is included because "Сегодня", "Вчера" and the count
    // for today change at midnight even if no run is added.
    return ShownInputs() << m_appState.pipelineHistory()
                         << m_appState.shortcutPreferences().holdShortcut().displayName()
                         << m_environment.fullUserName() << QDate::currentDate();
}

void HomeTabView::rebuild()
{
    clearLayout(m_main);
    clearLayout(m_aside);
    // The metric rows, the card and the hint all belong to the aside just cleared. Their pointers
    // are dropped at once, because the tightness step would otherwise write to widgets that are
    // gone.
    m_metricRows.clear();
    m_cardLayout = nullptr;
    m_hintLayout = nullptr;
    const QList<PipelineHistoryItem>& history = m_appState.pipelineHistory();
    // Time and zone are read once and passed on, so the day groups and today's word count agree
    // even if midnight falls during the rebuild.
    const QDateTime now = QDateTime::currentDateTime();
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QString shortcut = m_appState.shortcutPreferences().holdShortcut().displayName();

    m_main->addWidget(eyebrow());
    auto* hello = new QVBoxLayout;
    hello->setSpacing(4);
    // Without a name there is no one to address: the sentence ends after "обратно".
    const QString greetingName = HomeSummary::greetingName(m_environment.fullUserName());
    auto* welcome = new RunsLabel({{greetingName.isEmpty() ? QStringLiteral("Добро пожаловать обратно.")
                                                           : QStringLiteral("Добро пожаловать обратно,"),
                                    tracked(T::Typography::display(48), -0.8), T::ink()}},
                                  2);
    welcome->setObjectName(QStringLiteral("greetingWelcome"));
    hello->addWidget(welcome);
    if (!greetingName.isEmpty()) {
        auto* name =
            new RunsLabel({{greetingName + QLatin1Char('.'),
                            tracked(T::Typography::display(48, QFont::Normal, true), -1.2), T::terracottaDeep()}},
                          2);
        name->setObjectName(QStringLiteral("greetingName"));
        hello->addWidget(name);
    }
    m_main->addLayout(hello);

    // The quote decides about the whole sentence: if no run has any text, the count for today is
    // left out too, even though the list below may hold failed runs.
    if (const std::optional<QString> quote = HomeSummary::latestQuote(history)) {
        const int today = HomeSummary::todayWordCount(history, now, zone);
        auto* subhead = new RunsLabel({{QStringLiteral("Сегодня вы продиктовали "), T::Typography::body(16), T::warm()},
                                       {HomeSummary::words(today), T::Typography::body(16, QFont::DemiBold), T::ink()},
                                       {QStringLiteral(". Последняя реплика: "), T::Typography::body(16), T::warm()},
                                       {*quote, T::Typography::display(16, QFont::Normal, true), T::ink2()}},
                                      3);
        subhead->setObjectName(QStringLiteral("subhead"));
        subhead->setMaximumWidth(660);
        m_main->addWidget(subhead);
    }

    if (history.isEmpty()) {
        m_main->addSpacing(12);
        m_main->addWidget(
            new EmptyStateCard(QString::fromLatin1(SymbolNames::micSlash), QStringLiteral("Пока ничего нет"),
                               QStringLiteral("Удержи ") + shortcut +
                                   QStringLiteral(" и скажи что-нибудь — первая диктовка появится здесь.")));
    } else {
        // The groups arrive newest first with their runs already sorted, so they are added in the
        // given order. Each day is one section widget, which keeps its header and rows together
        // when the main column spreads its spacing.
        for (const DayGroup& group : HomeSummary::grouped(history, now, zone)) {
            auto* section = new QWidget;
            section->setObjectName(QStringLiteral("daySection"));
            auto* col = new QVBoxLayout(section);
            col->setContentsMargins(0, 14, 0, 0);
            col->setSpacing(0);
            auto* header = new QHBoxLayout;
            header->setContentsMargins(0, 0, 0, 10);
            header->setSpacing(16);
            auto* dayLabel = label(group.label, T::Typography::display(28, QFont::Medium), T::ink(), -0.4);
            dayLabel->setObjectName(QStringLiteral("dayLabel"));
            header->addWidget(dayLabel, 0, Qt::AlignBottom);
            header->addWidget(label(group.stamp.toUpper(), T::Typography::mono(11), T::muted(), 2.4), 0,
                              Qt::AlignBottom);
            header->addStretch();
            const int n = int(group.items.size());
            auto* counter =
                label(QString::asprintf("%02d", n) + QStringLiteral(" / ") +
                          pluralRu(n, QStringLiteral("запись"), QStringLiteral("записи"), QStringLiteral("записей")),
                      T::Typography::mono(11), T::muted(), 1.6);
            counter->setObjectName(QStringLiteral("dayCounter"));
            header->addWidget(counter, 0, Qt::AlignBottom);
            col->addLayout(header);
            col->addWidget(filled(T::hair(), -1, 1));
            for (const PipelineHistoryItem& item : group.items)
                col->addWidget(new DictationEntryRow(item, m_environment));
            m_main->addWidget(section);
        }
    }
    // Takes up the spare height, so that a short history stays at the top and its sections are not
    // pulled apart.
    m_main->addStretch();

    // The aside.
    m_aside->addWidget(label(QStringLiteral("СВОДКА · ЗА ВСЁ ВРЕМЯ"), T::Typography::mono(10), T::muted(), 2.2));
    if (history.isEmpty()) {
        auto* emptyBox = new QWidget;
        emptyBox->setObjectName(QStringLiteral("asideEmptyState"));
        auto* empty = new QVBoxLayout(emptyBox);
        empty->setContentsMargins(0, 4, 0, 4);
        empty->setSpacing(14);
        empty->addWidget(
            new RunsLabel({{QStringLiteral("Ещё ни одного "), tracked(T::Typography::display(26), -0.4), T::ink()},
                           {QStringLiteral("слова."), tracked(T::Typography::display(26, QFont::Normal, true), -0.4),
                            T::terracottaDeep()}}));
        auto* paragraph = new RunsLabel(
            {{QStringLiteral("Удержи ") + shortcut +
                  QStringLiteral(" — и первая фраза появится здесь в виде editorial-карточки. Сводка пересоберётся "
                                 "автоматически."),
              T::Typography::body(12.5), T::warm()}},
            3);
        paragraph->setObjectName(QStringLiteral("asideEmptyParagraph"));
        empty->addWidget(paragraph);
        empty->addSpacing(2);
        empty->addWidget(new MarginDashes);
        m_aside->addWidget(emptyBox);
    } else {
        auto* metrics = new QVBoxLayout;
        // There is no spacing between the metric rows because the gap is their own vertical
        // padding, which the fitting step can reduce.
        metrics->setSpacing(0);
        auto* total = new MetricRow(MainWindowText::formatLargeNumber(HomeSummary::totalWords(history)),
                                    QStringLiteral("слов"), QStringLiteral("всего продиктовано"), std::nullopt, false);
        total->setObjectName(QStringLiteral("metricWords"));
        // Each metric row has to be added to this list as well as to the layout; a row missing
        // here would keep its full padding when the aside is tightened.
        m_metricRows << total;
        metrics->addWidget(total);
        auto* runs = new MetricRow(QString::number(history.size()), QStringLiteral("записей"),
                                   QStringLiteral("за всё время"), std::nullopt, false);
        runs->setObjectName(QStringLiteral("metricRuns"));
        m_metricRows << runs;
        metrics->addWidget(runs);
        auto* keys =
            new MetricRow(shortcut, std::nullopt, QStringLiteral("сочетание для записи"), std::nullopt, true, true);
        keys->setObjectName(QStringLiteral("metricShortcut"));
        m_metricRows << keys;
        metrics->addWidget(keys);
        m_aside->addLayout(metrics);
    }
    // Built with and without history, from the number of runs. The call also sets m_cardLayout and
    // m_cardBottomTrim, which the fitting at the end needs.
    m_aside->addWidget(voiceProfileCard(int(history.size())));
    // The stretch pushes the hint to the bottom of the column and is the first space to vanish
    // when the height runs short.
    m_aside->addStretch(1);

    auto* hint = new QWidget;
    hint->setObjectName(QStringLiteral("shortcutHint"));
    auto* hintCol = new QVBoxLayout(hint);
    hintCol->setContentsMargins(0, 0, 0, 0);
    hintCol->setSpacing(12);
    // Remembered so that the gap between the line and the row below can shrink with the rest of
    // the aside.
    m_hintLayout = hintCol;
    hintCol->addWidget(filled(T::hair(), -1, 1));
    auto* hintRow = new QHBoxLayout;
    hintRow->addWidget(label(QStringLiteral("НАЧАТЬ ДИКТОВКУ"), T::Typography::mono(10), T::muted(), 2));
    hintRow->addStretch();
    auto* chips = new QHBoxLayout;
    chips->setSpacing(4);
    // Each part of the shortcut's name between spaces gets a chip of its own: "A + B" makes three,
    // the plus sign included. A name without spaces makes one.
    for (const QString& piece : shortcut.split(QLatin1Char(' '))) {
        auto* chip = new CardFrame({T::paper(), T::paper(), T::hair(), 1, 4});
        chip->setObjectName(QStringLiteral("keyChip"));
        auto* chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(6, 2, 6, 2);
        chipRow->addWidget(label(piece, T::Typography::mono(10), T::ink2()));
        chips->addWidget(chip);
    }
    hintRow->addLayout(chips);
    hintCol->addLayout(hintRow);
    m_aside->addWidget(hint);
    // The new parts start with their full padding, and a rebuild need not cause a resize, so the
    // fit is repeated here. It comes after all parts of the aside have been added and recorded.
    fitAside();
}

// Builds one of two cards for the given number of runs. Both share the frame and the badge at the
// top; below it the unlocked card has a waveform and a report button, the locked one a progress
// bar with its figures. Failed runs count as well, since the caller passes the size of the whole
// history.
QWidget* HomeTabView::voiceProfileCard(int n)
{
    // The threshold itself unlocks the card: 9 runs leave it locked, 10 open it.
    const bool unlocked = n >= HomeSummary::voiceProfileUnlockThreshold;
    auto* card =
        new CardFrame(unlocked ? CardFrame::Look{QColor::fromRgbF(0.98f, 0.957f, 0.902f),
                                                 QColor::fromRgbF(0.945f, 0.894f, 0.8f), T::hair(), 1, 18, true}
                               : CardFrame::Look{T::surfaceTop(), T::surfaceBot(), T::hair(), 1, 18, true});
    card->setObjectName(unlocked ? QStringLiteral("voiceProfileUnlocked") : QStringLiteral("voiceProfileLocked"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(12);
    m_cardLayout = col;
    // Reset for each card, because an unlocked card built earlier may have left its trim behind,
    // and the locked card needs its full bottom padding.
    m_cardBottomTrim = 0;

    auto* badge = new CardFrame(unlocked ? CardFrame::Look{T::withOpacity(T::terracotta(), 0.1),
                                                           T::withOpacity(T::terracotta(), 0.1),
                                                           T::withOpacity(T::terracotta(), 0.2), 1, 0, false, true}
                                         : CardFrame::Look{T::paper3(), T::paper3(), T::hair(), 1, 0, false, true});
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(8, 3, 8, 3);
    badgeRow->setSpacing(6);
    if (unlocked) {
        auto* dot = new CardFrame({T::terracottaDeep(), T::terracottaDeep(), Qt::transparent, 0, 0, false, true});
        dot->setFixedSize(7, 7);
        badgeRow->addWidget(dot);
        badgeRow->addWidget(
            label(QStringLiteral("ГОТОВ К АНАЛИЗУ"), T::Typography::mono(9.5), T::terracottaDeep(), 2.2));
    } else {
        badgeRow->addWidget(symbol(QString::fromLatin1(SymbolNames::lock), 9, T::muted()));
        // The card's 212 of content hold the badge only just; where the monospaced face runs
        // wider, the letter spacing narrows so the badge keeps to the card.
        const QString text = QStringLiteral("ПРОФИЛЬ СКОРО ОТКРОЕТСЯ");
        const QFont mono = T::Typography::mono(9.5);
        // The 212 are the 248 of the aside less the card's padding of 18 on both sides. The badge
        // spends 31 of them on its own padding, the lock icon and the gap, which leaves 181 for
        // the text.
        const qreal room = 212 - (8 + 9 + 6 + 8);
        const qreal bare = QFontMetricsF(mono).horizontalAdvance(text);
        // The spare room is shared among the 23 characters. A bare width of 150 gives 31 / 23,
        // about 1.35; one of 120 would give 2.65 and is held to 2.2. Text wider than the room gets
        // no spacing at all, never a negative one.
        const qreal tracking = std::clamp((room - bare) / text.size(), 0.0, 2.2);
        badgeRow->addWidget(label(text, mono, T::muted(), tracking));
    }
    col->addWidget(badge, 0, Qt::AlignLeft);

    const QFont headline = T::Typography::display(18, QFont::Medium);
    const QFont accent = T::Typography::display(18, QFont::Medium, true);
    if (unlocked) {
        col->addWidget(new RunsLabel({{QStringLiteral("Профиль голоса "), headline, T::ink()},
                                      {QStringLiteral("разблокирован"), accent, T::terracottaDeep()}}));
        col->addWidget(new RunsLabel({{QStringLiteral("Достаточно данных, чтобы собрать твой индивидуальный речевой "
                                                      "отпечаток — темп, паузы, любимые обороты."),
                                       T::Typography::body(12.5), T::warm()}},
                                     2));
        col->addSpacing(4);
        col->addWidget(new WaveformRow);
        col->addSpacing(4);
        auto* report = new CreateReportButton;
        report->setObjectName(QStringLiteral("createReportButton"));
        // The button only changes the selected tab in the app state. It has no direct link to the
        // tab it leads to.
        connect(report, &QAbstractButton::clicked, this,
                [this] { m_appState.setMainWindowTab(MainTabs::rawValue(MainTab::insights)); });
        col->addWidget(report);
        // The button's shadow falls into the card's bottom padding.
        m_cardBottomTrim = CreateReportButton::shadowBand;
        // The bottom margin shrinks by the height of the shadow, so the space seen under the
        // button matches the other sides. The value is also stored, because the tightness step
        // sets these margins again and must subtract the same amount.
        col->setContentsMargins(18, 18, 18, 18 - m_cardBottomTrim);
    } else {
        // Reached only below the threshold, so the remaining number is at least 1 here.
        const HomeSummary::VoiceProfileProgress p = HomeSummary::voiceProfileProgress(n);
        auto* title =
            new RunsLabel({{QStringLiteral("Продиктуй ещё "), headline, T::ink()},
                           {QString::number(p.remaining) + QLatin1Char(' ') + p.word, accent, T::terracottaDeep()},
                           {QStringLiteral(", чтобы открыть отчёт."), headline, T::ink()}});
        title->setObjectName(QStringLiteral("voiceProfileHeadline"));
        col->addWidget(title);
        // The threshold is inserted from the constant, but the noun after it is fixed in the form
        // that suits 10. A new threshold may need another form.
        col->addWidget(new RunsLabel({{QStringLiteral("ЗербКорвел собирает речевой отпечаток — темп, паузы, любимые "
                                                      "обороты. Нужно хотя бы ") +
                                           QString::number(HomeSummary::voiceProfileUnlockThreshold) +
                                           QStringLiteral(" диктовок, чтобы это стало корректно."),
                                       T::Typography::body(12.5), T::warm()}},
                                     2));
        col->addSpacing(4);
        const QColor fill = T::withOpacity(T::terracottaDeep(), 0.55);
        auto* bar = new ProgressTrack(p.progress, {T::paper3(), fill, fill, 5, 4});
        bar->setObjectName(QStringLiteral("voiceProfileBar"));
        col->addWidget(bar);
        auto* counts = new QHBoxLayout;
        // Shows the runs against the threshold, such as "7 из 10", next to the same ratio as
        // "70%".
        auto* counter = label(QString::number(n) + QStringLiteral(" из ") +
                                  QString::number(HomeSummary::voiceProfileUnlockThreshold),
                              T::Typography::mono(10.5), T::muted(), 1.4);
        counter->setObjectName(QStringLiteral("voiceProfileCounter"));
        counts->addWidget(counter);
        counts->addStretch();
        auto* percent =
            label(QString::number(p.percent) + QLatin1Char('%'), T::Typography::mono(10.5), T::muted(), 0.8);
        percent->setObjectName(QStringLiteral("voiceProfilePercent"));
        counts->addWidget(percent);
        col->addLayout(counts);
    }
    return card;
}
