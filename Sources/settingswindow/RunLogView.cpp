/*
 * Keeps a scrolling list of cards in step with the run history that AppState publishes. Each
 * change reaches showHistory, which reuses cards by run id, creates missing ones and retires those
 * whose run is gone. A delete pressed on a card goes through deleteRun to the state and comes back
 * as such a change; m_animatedRemovals marks it so that letGo shrinks the card before drop removes
 * it. In between, the card is in m_leaving and the layout but no longer in m_entries.
 */
#include "settingswindow/RunLogView.h"

#include "app/AppState.h"
#include "settingswindow/AudioPreviewPlayerQtBackend.h"
#include "settingswindow/SettingsWindowEnvironment.h"
#include "ui/SettingsStyle.h"
#include "ui/ZerbKorvelTheme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <utility>

RunLogView::RunLogView(AppState& appState, const SettingsWindowEnvironment& environment, QWidget* parent)
    : RunLogView(appState, environment, AudioPreviewPlayerQtBackend::shared(), parent)
{
}

// The state is held by reference and the services as plain pointers that are handed to each new
// card, so they must outlive the view.
RunLogView::RunLogView(AppState& appState, const SettingsWindowEnvironment& environment,
                       AudioPreviewPlayerBackend& audio, QWidget* parent)
    : QWidget(parent),
      m_appState(appState), m_services{environment.clipboard, &environment.effectiveScheduler(), &audio}
{
    setObjectName(QStringLiteral("runLogView"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("runLogHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(24, 20, 24, 12);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(SettingsStyle::label(QStringLiteral("Журнал запусков"), SettingsStyle::headline(), header));
    QLabel* note = SettingsStyle::label(QStringLiteral("Хранится локально. Сохраняется только %1 последних запусков.")
                                            .arg(AppState::maxPipelineHistoryCount),
                                        SettingsStyle::caption(), header);
    note->setObjectName(QStringLiteral("runLogNote"));
    QPalette notePalette = note->palette();
    notePalette.setColor(QPalette::WindowText, SettingsStyle::tertiary(palette()));
    note->setPalette(notePalette);
    titles->addWidget(note);
    headerRow->addLayout(titles);
    headerRow->addStretch(1);
    m_clearButton = new QPushButton(QStringLiteral("Очистить историю"), header);
    m_clearButton->setObjectName(QStringLiteral("runLogClear"));
    headerRow->addWidget(m_clearButton);
    root->addWidget(header);
    root->addWidget(SettingsStyle::divider(Qt::Horizontal, this));

    m_emptyState = new QWidget(this);
    m_emptyState->setObjectName(QStringLiteral("runLogEmpty"));
    auto* emptyLayout = new QVBoxLayout(m_emptyState);
    emptyLayout->addStretch(1);
    QLabel* empty = SettingsStyle::label(QStringLiteral("Ещё нет запусков. Начни диктовать, чтобы заполнить историю."),
                                         SettingsStyle::body(), m_emptyState);
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    QPalette emptyPalette = empty->palette();
    emptyPalette.setColor(QPalette::WindowText, SettingsStyle::secondary(palette()));
    empty->setPalette(emptyPalette);
    emptyLayout->addWidget(empty);
    emptyLayout->addStretch(1);
    root->addWidget(m_emptyState, 1);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("runLogScroll"));
    // The rows inside take the focus; the area brings the focused one into view.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(m_scroll);
    list->setObjectName(QStringLiteral("runLogList"));
    m_listLayout = new QVBoxLayout(list);
    m_listLayout->setContentsMargins(20, 20, 20, 20);
    m_listLayout->setSpacing(12);
    // This stretch stays the last item: cards are inserted before it, so a short list gathers at
    // the top instead of spreading out.
    m_listLayout->addStretch(1);
    m_scroll->setWidget(list);
    root->addWidget(m_scroll, 1);

    connect(m_clearButton, &QPushButton::clicked, this, [this] { m_appState.clearPipelineHistory(); });
    connect(&appState, &AppState::pipelineHistoryChanged, this, &RunLogView::showHistory);
    // The signal reports only later changes, so the runs already stored are shown by a direct
    // call.
    showHistory(appState.pipelineHistory());
}

// Reads the layout rather than m_entries, which gives the cards in their shown order. The closing
// stretch has no widget, so the cast yields null and skips it.
QList<RunLogEntryView*> RunLogView::entries() const
{
    QList<RunLogEntryView*> cards;
    for (int i = 0; i < m_listLayout->count(); ++i)
        if (auto* card = qobject_cast<RunLogEntryView*>(m_listLayout->itemAt(i)->widget()); card && !card->isLeaving())
            cards.append(card);
    return cards;
}

void RunLogView::deleteRun(const QUuid& id)
{
    // The state publishes the shorter list from within the call.
    m_animatedRemovals.insert(id);
    m_appState.deleteHistoryEntry(id);
    // The mark lasts only for the call, so if this run stays listed now and vanishes later for
    // another reason, its card goes without the motion.
    m_animatedRemovals.remove(id);
}

void RunLogView::showHistory(const QList<PipelineHistoryItem>& history)
{
    // The old order has to be read before any card is removed; it includes cards still shrinking
    // from earlier deletions.
    QList<RunLogEntryView*> before;
    for (int i = 0; i < m_listLayout->count(); ++i)
        if (auto* card = qobject_cast<RunLogEntryView*>(m_listLayout->itemAt(i)->widget()))
            before.append(card);

    QHash<QUuid, RunLogEntryView*> kept;
    QList<RunLogEntryView*> ordered;
    for (const PipelineHistoryItem& item : history) {
        // Taking the card out of m_entries leaves there, after the loop, just the cards whose run
        // is no longer listed.
        RunLogEntryView* card = m_entries.take(item.id());
        if (card) {
            card->setItem(item);
        } else {
            card = new RunLogEntryView(item, m_appState, m_services, m_listLayout->parentWidget());
            connect(card, &RunLogEntryView::deleteRequested, this, &RunLogView::deleteRun);
        }
        kept.insert(item.id(), card);
        ordered.append(card);
    }
    // Cards whose run left the list go with their state: a run deleted from its card after
    // its motion, any other at once. The card whose delete button is being handled is
    // still on the stack either way, so it is deleted later.
    const bool isEmpty = history.isEmpty();
    for (RunLogEntryView* gone : std::as_const(m_entries)) {
        // An empty history hides the whole scroll area below, so a motion would not be seen and
        // even a marked card is dropped at once.
        if (!isEmpty && m_animatedRemovals.contains(gone->item().id()))
            letGo(gone);
        else
            drop(gone);
    }
    m_entries = kept;
    // The loop runs over a copy because drop removes the card from m_leaving.
    if (isEmpty)
        for (RunLogEntryView* leaving : QList<RunLogEntryView*>(m_leaving))
            drop(leaving);

    // The listed runs in the state's order; a card on its way out stays just after the card
    // it followed, so nothing jumps while it shrinks.
    QList<RunLogEntryView*> order;
    QHash<RunLogEntryView*, QList<RunLogEntryView*>> following;
    RunLogEntryView* anchor = nullptr;
    // With A, B, C, D shown and B and C leaving, both are filed under A; if the history is now N,
    // A, D, the result is N, A, B, C, D. Leaving cards with no kept card before them go to the
    // very top.
    for (RunLogEntryView* card : std::as_const(before)) {
        if (m_leaving.contains(card)) {
            if (anchor)
                following[anchor].append(card);
            else
                order.append(card);
        } else if (kept.value(card->item().id()) == card) {
            // Cards dropped above are still in the old order, but they are not the kept card for
            // their id, so they never become an anchor.
            anchor = card;
        }
    }
    for (RunLogEntryView* card : std::as_const(ordered)) {
        order.append(card);
        order.append(following.value(card));
    }
    // Positions below i are already right, so only a card out of place is moved. The stretch
    // always lies at i or beyond, so itemAt(i) is never null.
    for (int i = 0; i < order.size(); ++i) {
        if (m_listLayout->itemAt(i)->widget() != order[i]) {
            m_listLayout->removeWidget(order[i]);
            m_listLayout->insertWidget(i, order[i]);
        }
        // Qt keeps a child hidden when it is added to a parent that is already visible, so new
        // cards need this call.
        order[i]->show();
    }

    m_clearButton->setEnabled(!isEmpty);
    m_emptyState->setVisible(isEmpty);
    m_scroll->setVisible(!isEmpty);
}

// Shrinks and fades the card while it keeps its place in the layout, so the cards below slide up;
// the end of the motion calls drop.
void RunLogView::letGo(RunLogEntryView* card)
{
    card->setLeaving();
    m_leaving.append(card);
    auto* fade = new QGraphicsOpacityEffect(card);
    card->setGraphicsEffect(fade);
    const int startHeight = card->height();
    const ZerbKorvelTheme::Animation motion = ZerbKorvelTheme::Motion::smooth();
    // The card owns its animation, and the object name is how drop finds it.
    auto* removal = new QVariantAnimation(card);
    removal->setObjectName(QStringLiteral("runLogRemoval"));
    removal->setStartValue(1.0);
    removal->setEndValue(0.0);
    removal->setDuration(motion.durationMs);
    removal->setEasingCurve(motion.curve);
    connect(removal, &QVariantAnimation::valueChanged, card, [card, fade, startHeight](const QVariant& value) {
        const qreal share = value.toReal();
        // The fixed height overrides what the card's content asks for: from a start height of 200,
        // a share of 0.25 leaves 50.
        card->setFixedHeight(int(std::lround(startHeight * share)));
        fade->setOpacity(share);
    });
    connect(removal, &QAbstractAnimation::finished, this, [this, card] { drop(card); });
    // Started after both connections, since an animation of zero duration finishes inside this
    // call.
    removal->start();
}

void RunLogView::drop(RunLogEntryView* card)
{
    // A card cut short on its way out (the history cleared) stops moving now.
    if (auto* removal = card->findChild<QVariantAnimation*>(QStringLiteral("runLogRemoval"))) {
        // Cutting the link to this view first means that stopping cannot call drop a second time
        // for the same card. This also runs when drop was itself called by the finished signal.
        disconnect(removal, nullptr, this, nullptr);
        removal->stop();
    }
    m_leaving.removeOne(card);
    // The card lives on until the event loop deletes it, so it leaves the layout and is hidden
    // now; otherwise it would still take up room and appear in entries().
    m_listLayout->removeWidget(card);
    card->hide();
    card->deleteLater();
}
