/*
 * Shows which preset each dictation surface uses and lets the user change it. build() makes the
 * widgets and files those that change later in parallel lists, in allCases() order; refresh()
 * rewrites their texts, colours and "selected" flags through these lists. A segment or a summary
 * row's button changes m_selectedSurface, while a card writes to AppState and leaves the widgets
 * to refresh(). The looks move separately: refresh() records the emphasis each button has, and
 * m_snap drives applyEmphasis() from there to the target, 1 for selected and 0 for the rest.
 */
#include "mainwindow/StyleTabView.h"

#include "app/AppState.h"
#include "mainwindow/CardButton.h"
#include "mainwindow/CardFrame.h"
#include "mainwindow/DashedRule.h"
#include "mainwindow/FadingRule.h"
#include "mainwindow/PlainButton.h"
#include "mainwindow/ShrinkingLabel.h"
#include "mainwindow/TabLabels.h"
#include "mainwindow/TabLayout.h"
#include "processing/StylePreset.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace T = ZerbKorvelTheme;
using namespace MainWindowWidgets;

namespace {

// Shared by build() and refresh(), so the segments and the context strip spell a preset the same
// way on the first draw and on later updates.
QString lowerDisplay(StylePreset preset)
{
    return StylePresets::display(preset).toLower();
}

} // namespace

StyleTabView::StyleTabView(AppState& appState, QWidget* parent) : TabView(appState, parent)
{
    m_column = scrollingColumn(this, 32);
    // A change of selection moves inside the snap animation: the segments' and the cards'
    // looks run from where they are to the new choice.
    m_snap = new QVariantAnimation(this);
    m_snap->setObjectName(QStringLiteral("selectionSnap"));
    m_snap->setStartValue(0.0);
    m_snap->setEndValue(1.0);
    m_snap->setDuration(T::Motion::snap().durationMs);
    m_snap->setEasingCurve(T::Motion::snap().curve);
    // The animation only supplies progress from 0 to 1. The start and target of each button are
    // looked up in applyEmphasis(), so one animation serves all segments and cards at once.
    connect(m_snap, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyEmphasis(value.toReal()); });
    // Has to come last: build() adds to m_column and refresh() stops m_snap, and neither pointer
    // has a value before the lines above set it.
    drawInitially();
}

void StyleTabView::selectSurface(DictationSurface surface)
{
    // The surface on show already: nothing changes.
    if (surface == m_selectedSurface)
        return;
    // Stored before the redraw, because refresh() reads the surface from this member.
    m_selectedSurface = surface;
    redraw();
}

ShownInputs StyleTabView::shownInputs() const
{
    // Only the stored presets are listed. The surface on show is not among them, which is why
    // selectSurface() asks for a redraw itself.
    return ShownInputs() << m_appState.stylePresetPerSurface();
}

qreal StyleTabView::emphasisOf(QAbstractButton* button) const
{
    // The cast is unchecked. It holds because build() puts nothing but CardButton objects into
    // m_segments and m_cards; a button of another class in either list would make it undefined
    // behaviour.
    return static_cast<CardButton*>(button)->emphasis();
}

// Sets each button's emphasis to a point on the straight line between its recorded start and its
// target. At progress 0.5 a button that began at 0.4 and is now selected gets 0.4 + 0.6 * 0.5 =
// 0.7, and one that began at 0.6 and lost the selection gets 0.3. Progress is not clamped here.
void StyleTabView::applyEmphasis(qreal progress)
{
    // Segments first, then cards: the same order in which refresh() fills m_fromEmphasis. The two
    // must change together, or buttons would start from each other's values.
    const QList<QAbstractButton*> buttons = m_segments + m_cards;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // A button without a recorded start counts as 0, that is, as unselected.
        const qreal from = m_fromEmphasis.value(i, 0);
        const qreal to = buttons[i]->property("selected").toBool() ? 1.0 : 0.0;
        // At progress 1 the start cancels out and the button is exactly at its target, which
        // refresh() relies on when it skips the animation.
        const qreal emphasis = from + (to - from) * progress;
        static_cast<CardButton*>(buttons[i])->setEmphasis(emphasis);
        buttons[i]->setProperty("emphasis", emphasis);
    }
}

void StyleTabView::rebuild()
{
    // An empty segment list marks a page not built yet. build() appends to the member lists and to
    // the column, so a second run would double the page; later calls go to refresh() alone. The
    // first refresh is not animated, so the page appears with its selection already in place.
    if (m_segments.isEmpty()) {
        build();
        refresh(false);
    } else {
        refresh(true);
    }
}

void StyleTabView::refresh(bool animated)
{
    const DictationSurface selected = m_selectedSurface;
    const StylePreset selectedPreset = m_appState.stylePreset(selected);
    const QList<DictationSurface> surfaces = DictationSurfaces::allCases();
    // The bound covers m_segments only. m_segmentTitles, m_segmentPresets and m_summaryPresets are
    // indexed along with it and rely on build() adding one entry to each per surface.
    for (qsizetype i = 0; i < surfaces.size() && i < m_segments.size(); ++i) {
        const bool isSelected = surfaces[i] == selected;
        // This flag is also the target that applyEmphasis() reads, so it must be set before any
        // emphasis is applied below.
        m_segments[i]->setProperty("selected", isSelected);
        QLabel* title = m_segmentTitles[i];
        title->setFont(T::Typography::body(13, isSelected ? QFont::DemiBold : QFont::Normal));
        ThemeLabel::setTextColour(title, isSelected ? T::ink() : T::ink2());
        QLabel* preset = m_segmentPresets[i];
        preset->setText(lowerDisplay(m_appState.stylePreset(surfaces[i])));
        ThemeLabel::setTextColour(preset, isSelected ? T::terracottaDeep() : T::muted());
        m_summaryPresets[i]->setText(StylePresets::display(m_appState.stylePreset(surfaces[i])));
    }
    // Only the pixmap is swapped, at the size and tint build() uses. The label keeps the fixed 16
    // by 16 frame that symbol() gave it.
    m_tileIcon->setPixmap(QPixmap::fromImage(
        SymbolIcons::image(DictationSurfaces::icon(selected), 16, QColor::fromRgbF(0.961f, 0.937f, 0.878f))));
    m_current->setRuns(
        {{DictationSurfaces::title(selected) + QStringLiteral(" · "), T::Typography::display(18), T::ink()},
         {lowerDisplay(selectedPreset), T::Typography::display(18, QFont::Normal, true), T::terracottaDeep()}});
    m_subtitle->setText(DictationSurfaces::subtitle(selected));
    const QList<StylePreset> presets = StylePresets::allCases();
    for (qsizetype i = 0; i < presets.size() && i < m_cards.size(); ++i) {
        const bool isSelected = presets[i] == selectedPreset;
        m_cards[i]->setProperty("selected", isSelected);
        // Badge and "choose" label share one place in the card's bottom row, so exactly one of
        // them is visible at a time.
        m_badges[i]->setVisible(isSelected);
        m_chooseLabels[i]->setVisible(!isSelected);
    }

    // Starts are taken from what the buttons show now, not from the previous targets. If a new
    // choice comes while a segment is at 0.4 on its way to 1, it turns back from 0.4 without a
    // jump. The list must be complete before the animation starts delivering values.
    m_fromEmphasis.clear();
    for (QAbstractButton* button : m_segments + m_cards)
        m_fromEmphasis << emphasisOf(button);
    // start() does nothing on a running animation, so it has to be stopped first to begin again at
    // 0. In the branch without animation, stopping also keeps later ticks from overwriting the
    // final looks.
    m_snap->stop();
    // A hidden page goes straight to its final state, as there is nobody to see it move.
    if (!animated || !isVisible()) {
        applyEmphasis(1.0);
        return;
    }
    m_snap->start();
}

// Lays out the page from top to bottom: header, segments, context strip, preset cards, summary.
// Texts and selection marks are filled in from the current state, but emphasis is not; rebuild()
// calls refresh(false) right afterwards for that. Whatever refresh() has to reach later must be
// stored in a member here.
void StyleTabView::build()
{
    const DictationSurface selected = m_selectedSurface;
    const StylePreset selectedPreset = m_appState.stylePreset(selected);

    auto* header = new QVBoxLayout;
    header->setSpacing(14);
    auto* eyebrow = new QHBoxLayout;
    eyebrow->setSpacing(12);
    eyebrow->addWidget(eyebrowLabel(QStringLiteral("ТОН ГОЛОСА · КОНТЕКСТ")));
    eyebrow->addWidget(fadingRule(200), 1);
    eyebrow->addStretch();
    header->addLayout(eyebrow);
    header->addWidget(tabTitle(QStringLiteral("Подбираем "), QStringLiteral("регистр.")));
    auto* description =
        tabLead(QStringLiteral("ЗербКорвел чистит текст по-разному в разных приложениях: в чатах с друзьями оставит "
                               "«короче» и эмодзи, в почте уберёт сленг и поставит ровные абзацы."),
                580);
    header->addWidget(description);
    m_column->addLayout(header);

    // Segments.
    auto* segmentsCard = new CardFrame({T::paper2(), T::paper2(), T::hair(), 1, 12});
    auto* segments = new QHBoxLayout(segmentsCard);
    segments->setContentsMargins(5, 5, 5, 5);
    segments->setSpacing(0);
    for (DictationSurface surface : DictationSurfaces::allCases()) {
        const bool isSelected = surface == selected;
        auto* segment = new CardButton(CardFrame::Look{Qt::transparent, Qt::transparent, Qt::transparent, 0, 9},
                                       CardFrame::Look{QColor::fromRgbF(0.984f, 0.961f, 0.91f),
                                                       QColor::fromRgbF(0.984f, 0.961f, 0.91f), T::hair(), 1, 9});
        m_segments << segment;
        segment->setObjectName(QStringLiteral("segment_") + DictationSurfaces::rawValue(surface));
        // A click must not toggle a checked state of the button's own: the selection lives in the
        // "selected" property, which refresh() writes.
        segment->setCheckable(false);
        segment->setProperty("selected", isSelected);
        auto* col = new QVBoxLayout(segment);
        col->setContentsMargins(14, 11, 14, 11);
        col->setSpacing(4);
        auto* title = label(DictationSurfaces::title(surface),
                            T::Typography::body(13, isSelected ? QFont::DemiBold : QFont::Normal),
                            isSelected ? T::ink() : T::ink2());
        title->setAlignment(Qt::AlignHCenter);
        m_segmentTitles << title;
        col->addWidget(title);
        auto* preset = label(lowerDisplay(m_appState.stylePreset(surface)), T::Typography::mono(9.5),
                             isSelected ? T::terracottaDeep() : T::muted(), 1.4);
        preset->setObjectName(QStringLiteral("segmentPreset"));
        m_segmentPresets << preset;
        preset->setAlignment(Qt::AlignHCenter);
        col->addWidget(preset);
        // The surface is captured by value because the loop variable is gone by the time of a
        // click.
        connect(segment, &QAbstractButton::clicked, this, [this, surface] { selectSurface(surface); });
        // Equal stretch shares the width evenly among the segments, whatever the length of their
        // titles.
        segments->addWidget(segment, 1);
    }
    m_column->addWidget(segmentsCard);

    // Context strip.
    auto* strip = new CardFrame({T::surfaceTop(), T::surfaceBot(), T::hair(), 1, 14, true});
    strip->setObjectName(QStringLiteral("contextStrip"));
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(16, 16, 16, 16);
    stripRow->setSpacing(14);
    auto* tile = new CardFrame({T::ink(), T::ink(), Qt::transparent, 0, 10});
    tile->setFixedSize(40, 40);
    auto* tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    m_tileIcon = symbol(DictationSurfaces::icon(selected), 16, QColor::fromRgbF(0.961f, 0.937f, 0.878f));
    tileLayout->addWidget(m_tileIcon, 0, Qt::AlignCenter);
    // Aligned to the top, so the tile stays level with the first line if the texts grow taller
    // than its 40 px.
    stripRow->addWidget(tile, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(label(QStringLiteral("ТЕКУЩАЯ ПОВЕРХНОСТЬ"), T::Typography::mono(9.5), T::muted(), 2.2));
    auto* current = new RunsLabel(
        {{DictationSurfaces::title(selected) + QStringLiteral(" · "), T::Typography::display(18), T::ink()},
         {lowerDisplay(selectedPreset), T::Typography::display(18, QFont::Normal, true), T::terracottaDeep()}});
    current->setObjectName(QStringLiteral("contextCurrent"));
    m_current = current;
    texts->addWidget(current);
    m_subtitle = label(DictationSurfaces::subtitle(selected), T::Typography::body(12), T::warm());
    m_subtitle->setObjectName(QStringLiteral("contextSubtitle"));
    texts->addWidget(m_subtitle);
    stripRow->addLayout(texts);
    stripRow->addStretch();
    m_column->addWidget(strip);

    // Preset cards.
    auto* cards = new QHBoxLayout;
    cards->setSpacing(16);
    for (StylePreset preset : StylePresets::allCases()) {
        const bool isSelected = preset == selectedPreset;
        const CardFrame::Look on{QColor::fromRgbF(0.98f, 0.957f, 0.902f),
                                 QColor::fromRgbF(0.945f, 0.894f, 0.8f),
                                 T::withOpacity(T::terracotta(), 0.45),
                                 1.5,
                                 18,
                                 true};
        const CardFrame::Look off{T::surfaceTop(), T::surfaceBot(), T::hair(), 1, 18, true};
        auto* card = new CardButton(off, on, CardFrame::Look{T::withOpacity(T::ink(), 0.04), {}, {}, 0, 18},
                                    CardFrame::Look{T::withOpacity(T::terracottaDeep(), 0.12), {}, {}, 0, 18});
        m_cards << card;
        card->setObjectName(QStringLiteral("preset_") + StylePresets::rawValue(preset));
        card->setProperty("selected", isSelected);
        card->setMinimumHeight(280);
        auto* col = new QVBoxLayout(card);
        col->setContentsMargins(22, 22, 22, 24);
        col->setSpacing(16);
        auto* name = new QVBoxLayout;
        name->setSpacing(6);
        // The name shrinks rather than holding the card wider than its share of the row.
        auto* presetName = new ShrinkingLabel(StylePresets::display(preset),
                                              tracked(T::Typography::display(26, QFont::Normal, true), -0.4), 0.6);
        ThemeLabel::setTextColour(presetName, T::ink());
        presetName->setObjectName(QStringLiteral("presetName"));
        name->addWidget(presetName);
        name->addWidget(new RunsLabel({{StylePresets::subtitle(preset), T::Typography::body(12.5), T::warm()}}, 2));
        col->addLayout(name);
        auto* bubble = new CardFrame({T::paper(), T::paper(), T::hair(), 1, 14});
        auto* bubbleLayout = new QVBoxLayout(bubble);
        bubbleLayout->setContentsMargins(14, 12, 14, 12);
        bubbleLayout->addWidget(new RunsLabel(
            {{StylePresets::sample(preset), T::Typography::display(13.5, QFont::Normal, true), T::ink2()}}, 3));
        col->addWidget(bubble);
        // Takes up the spare height, so the status rows line up at the foot of the cards even when
        // the samples differ in length.
        col->addStretch();
        auto* status = new QHBoxLayout;
        {
            auto* badge = new CardFrame({T::withOpacity(T::terracotta(), 0.12), T::withOpacity(T::terracotta(), 0.12),
                                         T::withOpacity(T::terracotta(), 0.30), 1, 0, false, true});
            badge->setObjectName(QStringLiteral("selectedBadge"));
            auto* badgeRow = new QHBoxLayout(badge);
            badgeRow->setContentsMargins(9, 4, 9, 4);
            badgeRow->setSpacing(6);
            badgeRow->addWidget(symbol(QString::fromLatin1(SymbolNames::checkmark), 10, T::terracottaDeep()));
            badgeRow->addWidget(label(QStringLiteral("ВЫБРАНО"), T::Typography::mono(10), T::terracottaDeep(), 2));
            status->addWidget(badge);
            m_badges << badge;
            QLabel* choose = label(QStringLiteral("ВЫБРАТЬ"), T::Typography::mono(10), T::muted(), 2);
            choose->setObjectName(QStringLiteral("chooseLabel"));
            status->addWidget(choose);
            m_chooseLabels << choose;
            // Hidden, never shown here: neither has a parent yet, and shown now each would be
            // a window of its own for a moment.
            if (isSelected)
                choose->hide();
            else
                badge->hide();
        }
        // Keeps the badge or label at its own width on the left instead of letting it spread
        // across the card.
        status->addStretch();
        col->addLayout(status);
        // The preset is fixed per card, but the surface is read through the view. The cards
        // outlive a change of surface, so a captured copy would keep writing to the one selected
        // when the page was built.
        connect(card, &QAbstractButton::clicked, this, [this, preset] {
            // The surface on show at the moment of the click.
            m_appState.setStylePreset(preset, m_selectedSurface);
        });
        cards->addWidget(card, 1);
    }
    m_column->addLayout(cards);

    // Summary.
    auto* summary = new QVBoxLayout;
    summary->setSpacing(12);
    summary->addWidget(label(QStringLiteral("ТЕКУЩИЕ НАСТРОЙКИ"), T::Typography::mono(10), T::muted(), 2.2));
    auto* list = new CardFrame({T::withOpacity(T::paper2(), 0.7), T::withOpacity(T::paper2(), 0.7), T::hair(), 1, 14});
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const QList<DictationSurface> surfaces = DictationSurfaces::allCases();
    for (qsizetype i = 0; i < surfaces.size(); ++i) {
        const DictationSurface surface = surfaces[i];
        auto* rowWidget = new QWidget;
        rowWidget->setObjectName(QStringLiteral("summary_") + DictationSurfaces::rawValue(surface));
        auto* rowCol = new QVBoxLayout(rowWidget);
        rowCol->setContentsMargins(0, 0, 0, 0);
        rowCol->setSpacing(0);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto* icon = symbol(DictationSurfaces::icon(surface), 13, T::warm());
        // Widens the 13 px frame set by symbol() to 22, so the titles start at the same x in each
        // row; the height stays 13.
        icon->setFixedWidth(22);
        row->addWidget(icon);
        row->addWidget(label(DictationSurfaces::title(surface), T::Typography::body(13, QFont::Medium), T::ink2()));
        row->addWidget(label(QStringLiteral("·"), font(), T::muted()));
        auto* preset = label(StylePresets::display(m_appState.stylePreset(surface)),
                             T::Typography::display(14, QFont::Normal, true), T::terracottaDeep());
        preset->setObjectName(QStringLiteral("summaryPreset"));
        // Appended in the same order as the segments, since refresh() uses one index for both.
        m_summaryPresets << preset;
        row->addWidget(preset);
        row->addStretch();
        auto* change = plainButton(QStringLiteral("Изменить"), QString(), tracked(T::Typography::mono(11), 1.4),
                                   T::terracottaDeep(), QStringLiteral("background: transparent; border: none;"));
        change->setObjectName(QStringLiteral("summaryChange"));
        // Only brings the surface on show, just as its segment does; the preset itself is then
        // picked on a card.
        connect(change, &QPushButton::clicked, this, [this, surface] { selectSurface(surface); });
        row->addWidget(change);
        rowCol->addLayout(row);
        // Rules go between rows, not after the last: three surfaces would get them below rows 0
        // and 1.
        if (i < surfaces.size() - 1)
            rowCol->addWidget(dashedRule(70), 0, Qt::AlignHCenter);
        rows->addWidget(rowWidget);
    }
    summary->addWidget(list);
    m_column->addLayout(summary);
    // Holds the blocks together at the top when the column is taller than its content.
    m_column->addStretch();
}
