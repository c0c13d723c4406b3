/*
 * Builds a page of two cards whose controls act on the TimedOverlays object held by AppState.
 * Clicks call into that object, and its change signals come back to set the button text and the
 * check box, so the page also follows changes made elsewhere. The constructor reads the current
 * values once and connects to the signals for later ones; the page keeps no state of its own.
 */
#include "settingswindow/DebugSettingsView.h"

#include "app/AppState.h"
#include "settingswindow/SettingsCard.h"
#include "ui/SettingsStyle.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

DebugSettingsView::DebugSettingsView(AppState& appState, QWidget* parent) : QWidget(parent), m_appState(appState)
{
    setObjectName(QStringLiteral("debugSettingsView"));
    const auto [scroll, content, stack] = SettingsStyle::scrollingPage(this, QString(), 16);
    stack->addWidget(SettingsStyle::label(QStringLiteral("Отладка"), SettingsStyle::largeTitle(), content));

    QVBoxLayout* overlayLayout = nullptr;
    // column() fills in overlayLayout through its last argument, so the pointer is usable only
    // after this call. The second card is built the same way.
    QWidget* overlayContent = SettingsStyle::column(content, 12, overlayLayout);
    overlayLayout->addWidget(
        SettingsStyle::caption(QStringLiteral("Показать виджет записи с имитацией уровня звука."), overlayContent));
    m_overlayButton = new QPushButton(overlayContent);
    m_overlayButton->setObjectName(QStringLiteral("debugOverlayButton"));
    // The handler does not touch the button's text; the new label arrives through
    // isDebugOverlayActiveChanged, so it shows the real state and not the click.
    connect(m_overlayButton, &QPushButton::clicked, this, [this] { m_appState.timedOverlays().toggleDebugOverlay(); });
    overlayLayout->addWidget(m_overlayButton, 0, Qt::AlignLeft);
    stack->addWidget(
        new SettingsCard(QStringLiteral("Overlay"), QStringLiteral("wrench.and.screwdriver"), overlayContent, content));

    QVBoxLayout* updateLayout = nullptr;
    QWidget* updateContent = SettingsStyle::column(content, 12, updateLayout);
    updateLayout->addWidget(SettingsStyle::caption(
        QStringLiteral("Показывать виджет «доступно обновление» после окончания диктовки."), updateContent));
    m_reminderToggle = new QCheckBox(QStringLiteral("Показывать после диктовки"), updateContent);
    m_reminderToggle->setObjectName(QStringLiteral("debugReminderToggle"));
    m_reminderToggle->setChecked(appState.timedOverlays().debugShowsUpdateReminderAfterDictation());
    // Uses clicked rather than toggled: clicked is not emitted by setChecked, so an update coming
    // from TimedOverlays is not written back to it and no loop arises.
    connect(m_reminderToggle, &QCheckBox::clicked, this,
            [this](bool on) { m_appState.timedOverlays().setDebugShowsUpdateReminderAfterDictation(on); });
    // The check box is the receiver, so the connection ends with it, and TimedOverlays can go on
    // emitting after the page is gone.
    connect(&appState.timedOverlays(), &TimedOverlays::debugShowsUpdateReminderAfterDictationChanged, m_reminderToggle,
            &QCheckBox::setChecked);
    updateLayout->addWidget(m_reminderToggle);
    m_updateOverlayButton = new QPushButton(QStringLiteral("Показать виджет обновления сейчас"), updateContent);
    m_updateOverlayButton->setObjectName(QStringLiteral("debugUpdateOverlayButton"));
    connect(m_updateOverlayButton, &QPushButton::clicked, this,
            [this] { m_appState.timedOverlays().showDebugUpdateAvailableOverlay(); });
    updateLayout->addWidget(m_updateOverlayButton, 0, Qt::AlignLeft);
    stack->addWidget(new SettingsCard(QStringLiteral("Update Overlay"), QStringLiteral("arrow.down.circle"),
                                      updateContent, content));
    // Takes up the spare height at the bottom and keeps the cards together at the top.
    stack->addStretch(1);

    // The button was created without text and the signal reports just later changes, so this call
    // gives it its first label, including when a preview is already running as the page opens.
    showOverlayState(appState.timedOverlays().isDebugOverlayActive());
    connect(&appState.timedOverlays(), &TimedOverlays::isDebugOverlayActiveChanged, this,
            &DebugSettingsView::showOverlayState);
}

void DebugSettingsView::showOverlayState(bool active)
{
    m_overlayButton->setText(active ? QStringLiteral("Stop Отладка Overlay") : QStringLiteral("Отладка Overlay"));
}
