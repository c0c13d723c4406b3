#include "settingswindow/RunLogView.h"

#include "app/AppState.h"
#include "settingswindow/AudioPreviewPlayerQtBackend.h"
#include "settingswindow/SettingsStyle.h"
#include "settingswindow/SettingsWindowEnvironment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

RunLogView::RunLogView(AppState& appState, const SettingsWindowEnvironment& environment, QWidget* parent)
    : RunLogView(appState, environment, AudioPreviewPlayerQtBackend::shared(), parent)
{
}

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
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(m_scroll);
    list->setObjectName(QStringLiteral("runLogList"));
    m_listLayout = new QVBoxLayout(list);
    m_listLayout->setContentsMargins(20, 20, 20, 20);
    m_listLayout->setSpacing(12);
    m_listLayout->addStretch(1);
    m_scroll->setWidget(list);
    root->addWidget(m_scroll, 1);

    connect(m_clearButton, &QPushButton::clicked, this, [this] { m_appState.clearPipelineHistory(); });
    connect(&appState, &AppState::pipelineHistoryChanged, this, &RunLogView::showHistory);
    showHistory(appState.pipelineHistory());
}

QList<RunLogEntryView*> RunLogView::entries() const
{
    QList<RunLogEntryView*> cards;
    for (int i = 0; i < m_listLayout->count(); ++i)
        if (auto* card = qobject_cast<RunLogEntryView*>(m_listLayout->itemAt(i)->widget()))
            cards.append(card);
    return cards;
}

void RunLogView::showHistory(const QList<PipelineHistoryItem>& history)
{
    QHash<QUuid, RunLogEntryView*> kept;
    QList<RunLogEntryView*> ordered;
    for (const PipelineHistoryItem& item : history) {
        RunLogEntryView* card = m_entries.take(item.id());
        if (card)
            card->setItem(item);
        else
            card = new RunLogEntryView(item, m_appState, m_services, m_listLayout->parentWidget());
        kept.insert(item.id(), card);
        ordered.append(card);
    }
    // Cards whose run left the list go with their state; the one whose delete button
    // is being handled is still on the stack, hence later.
    for (RunLogEntryView* gone : std::as_const(m_entries)) {
        m_listLayout->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    m_entries = kept;
    for (int i = 0; i < ordered.size(); ++i) {
        m_listLayout->removeWidget(ordered[i]);
        m_listLayout->insertWidget(i, ordered[i]);
        ordered[i]->show();
    }

    const bool isEmpty = history.isEmpty();
    m_clearButton->setEnabled(!isEmpty);
    m_emptyState->setVisible(isEmpty);
    m_scroll->setVisible(!isEmpty);
}
