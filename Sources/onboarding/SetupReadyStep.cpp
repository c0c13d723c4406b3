/*
 * Builds a centred column with a badge, a headline, a line of text and a card of instructions.
 * Everything but the card's rows is made once. The rows come from a refresh callback registered
 * with the flow, which reads the current shortcut and command mode settings, works out the texts
 * they call for and rebuilds the rows only when those texts differ from the ones shown.
 */
#include "onboarding/SetupReadyStep.h"

#include "platform/AppName.h"
#include "app/AppState.h"
#include "ui/CappedColumnLayout.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"
#include "onboarding/HowToRow.h"
#include "onboarding/SetupCard.h"
#include "onboarding/SetupChrome.h"
#include "onboarding/SetupFlowStep.h"
#include "onboarding/SetupView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

QWidget* SetupReadyStep::build(SetupFlowStep& flow)
{
    SetupView& view = flow.view();
    auto* content = new QWidget(&view);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    column->addWidget(SetupChrome::readyBadge(content), 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(10);
    texts->addWidget(SetupChrome::displayHeadline(QStringLiteral("Всё "), QStringLiteral("готово"), QStringLiteral("."),
                                                  36, content));
    QLabel* line =
        ThemeLabel::plain(AppName::displayName() + QStringLiteral(" живёт в трее панели — нажми иконку waveform, "
                                                                  "чтобы открыть его в любой момент."),
                          T::Typography::body(14), T::warm(), content);
    // Wrapping and the 460 limit go together: the line breaks at the same width at which the card
    // below is capped.
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignHCenter);
    line->setMaximumWidth(460);
    texts->addWidget(line);
    column->addLayout(texts);

    auto* card = new SetupCard(T::surfaceTop(), T::hair(), 14, content);
    card->setObjectName(QStringLiteral("howToCard"));
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(20, 30, 20, 16);
    rows->setSpacing(10);
    // The callback outlives build(), so it copies the card and layout pointers and refers to the
    // view itself, never to a local of this function. With both shortcuts and command mode on it
    // wants five rows; with all of them off, just the clipboard row.
    flow.onRefresh([&view, card, rows] {
        QStringList texts;
        QList<std::pair<QString, QString>> wanted;
        const bool hold = view.appState().shortcutPreferences().hasEnabledHoldShortcut();
        const bool toggle = view.appState().shortcutPreferences().hasEnabledToggleShortcut();
        if (hold)
            wanted.append(
                {QStringLiteral("keyboard"), QStringLiteral("Удерживай **") +
                                                 view.appState().shortcutPreferences().holdShortcut().displayName() +
                                                 QStringLiteral("**, чтобы записать")});
        if (toggle)
            wanted.append(
                {QStringLiteral("switch.2"), QStringLiteral("Нажми **") +
                                                 view.appState().shortcutPreferences().toggleShortcut().displayName() +
                                                 QStringLiteral("**, чтобы начать и остановить")});
        // This hint describes using the two shortcuts together, so it makes sense only when both
        // are enabled.
        if (hold && toggle)
            wanted.append({QStringLiteral("arrow.triangle.branch"),
                           QStringLiteral("Удерживая, нажми сочетание-переключатель — запись «защёлкнется»")});
        // One row at most comes from command mode. The automatic style needs no extra key, while
        // the other style names the modifier to hold, so changing that modifier changes the text
        // and causes a rebuild.
        if (view.appState().isCommandModeEnabled()) {
            if (view.appState().commandModeStyle() == CommandModeStyle::automatic)
                wanted.append({QStringLiteral("wand.and.stars"),
                               QStringLiteral("Если текст выделен — обычное сочетание преобразует его")});
            else
                wanted.append({QStringLiteral("wand.and.stars"),
                               QStringLiteral("Удерживай **") +
                                   CommandModeManualModifiers::title(view.appState().commandModeManualModifier()) +
                                   QStringLiteral("** вместе с обычным сочетанием, чтобы преобразовать выделенный "
                                                  "текст")});
        }
        // Added whatever the settings are, so the wanted list is never empty and the first run,
        // with no rows yet, always builds.
        wanted.append({QStringLiteral("doc.on.clipboard"),
                       QStringLiteral("Текст появляется на месте курсора и копируется в буфер")});
        // Rows are created in wanted order as direct children of the card, so this list can be
        // compared index by index.
        const QList<HowToRow*> existing = card->findChildren<HowToRow*>(QString(), Qt::FindDirectChildrenOnly);
        // A different count ends the comparison before the loop, which keeps wanted[i] in range.
        // Equal counts still need equal texts: renaming one shortcut leaves the count alone but
        // changes its row. The check relies on HowToRow::text() giving back the string the row was
        // built with, ** marks included.
        bool same = existing.size() == wanted.size();
        for (qsizetype i = 0; same && i < existing.size(); ++i)
            same = existing[i]->text() == wanted[i].second;
        if (same)
            return;
        // Nothing of a row is running here: the rows go at once.
        qDeleteAll(existing);
        // Deleting the old rows also took them out of the layout, so the new ones fill it from the
        // top in order.
        for (const auto& [icon, text] : wanted)
            rows->addWidget(new HowToRow(icon, text, card));
    });
    column->addWidget(CappedColumnLayout::wrap(card, 460, Qt::AlignHCenter, content));
    return SetupChrome::centredColumn(content, &view);
}
