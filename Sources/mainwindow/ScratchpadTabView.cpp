/*
 * Lays out a one-note page and keeps its editor, counts, placeholder and buttons in step with the
 * text in AppState. Edits go from the editor to AppState and outside changes come back the other
 * way, each direction stopping when both sides already agree. rebuild() redraws what depends on
 * the text or the hold shortcut, and shownInputs() names those same two values. Copying also runs
 * a badge whose target is m_showCopiedToast and whose place at each moment is set by placeBadge().
 */
#include "mainwindow/ScratchpadTabView.h"

#include "app/AppState.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"
#include "mainwindow/CardFrame.h"
#include "mainwindow/FadingRule.h"
#include "mainwindow/MainWindowEnvironment.h"
#include "mainwindow/PlainButton.h"
#include "mainwindow/TabLabels.h"
#include "mainwindow/TabLayout.h"
#include "mainwindow/TabTextRules.h"
#include "platform/Scheduler.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace T = ZerbKorvelTheme;
using namespace MainWindowWidgets;

namespace {
QLabel* metricValue(const QString& name)
{
    auto* l = label(QString(), T::Typography::mono(13), T::ink2());
    l->setObjectName(name);
    return l;
}
} // namespace

// The environment is kept as a reference and used on every copy, so it has to outlive the view.
ScratchpadTabView::ScratchpadTabView(AppState& appState, MainWindowEnvironment& environment, QWidget* parent)
    : TabView(appState, parent), m_environment(environment)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(40, 32, 40, 22);
    header->setSpacing(14);
    auto* labelRow = new QHBoxLayout;
    labelRow->setSpacing(12);
    // The key it names opens this tab (the main window's Ctrl+E).
    auto* keyLabel = eyebrowLabel(QStringLiteral("ЛИСТ · CTRL+E"));
    keyLabel->setObjectName(QStringLiteral("sheetKeyLabel"));
    labelRow->addWidget(keyLabel);
    labelRow->addWidget(fadingRule(200), 1);
    labelRow->addStretch();
    // The badge slides inside a slot of its own size that clips it at its top edge.
    m_badgeSlot = new QWidget;
    m_badgeSlot->setObjectName(QStringLiteral("copiedBadgeSlot"));
    m_badge = new CardFrame({T::withOpacity(T::terracotta(), 0.12), T::withOpacity(T::terracotta(), 0.12),
                             T::withOpacity(T::terracotta(), 0.30), 1, 0, false, true});
    m_badge->setObjectName(QStringLiteral("copiedBadge"));
    auto* badgeRow = new QHBoxLayout(m_badge);
    badgeRow->setContentsMargins(10, 4, 10, 4);
    badgeRow->setSpacing(6);
    badgeRow->addWidget(symbol(QString::fromLatin1(SymbolNames::checkmark), 9, T::terracottaDeep()));
    badgeRow->addWidget(label(QStringLiteral("СКОПИРОВАНО"), T::Typography::mono(10), T::terracottaDeep(), 2));
    // The badge stands in no layout, so placeBadge() is free to move it; for that reason its size
    // is set by hand, and the slot is fixed to the same size.
    m_badge->setParent(m_badgeSlot);
    m_badge->resize(m_badge->sizeHint());
    m_badgeSlot->setFixedSize(m_badge->sizeHint());
    m_badgeOpacity = new QGraphicsOpacityEffect(m_badge);
    m_badge->setGraphicsEffect(m_badgeOpacity);
    m_badgeTransition = new QVariantAnimation(this);
    m_badgeTransition->setObjectName(QStringLiteral("copiedBadgeTransition"));
    m_badgeTransition->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_badgeTransition, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { placeBadge(value.toReal()); });
    // Puts the badge in its hidden state before the first showing: opacity 0, one full height
    // above the slot, and the slot itself hidden, so it takes no room in the header row.
    placeBadge(0);
    labelRow->addWidget(m_badgeSlot);
    header->addLayout(labelRow);
    header->addWidget(tabTitle(QStringLiteral("Чистый "), QStringLiteral("лист.")));
    m_description = new RunsLabel({}, 2);
    m_description->setObjectName(QStringLiteral("scratchpadDescription"));
    m_description->setMaximumWidth(620);
    header->addWidget(m_description);
    col->addLayout(header);

    auto* editorArea = new QVBoxLayout;
    editorArea->setContentsMargins(40, 0, 40, 22);
    auto* box = new CardFrame({T::paper(), T::paper(), T::hair(), 1, 16});
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(20, 16, 20, 16);
    m_editor = new QPlainTextEdit;
    m_editor->setObjectName(QStringLiteral("scratchpadEditor"));
    m_editor->setTabChangesFocus(true); // Tab leaves the note, as from any field
    m_editor->setFont(T::Typography::body(16));
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(css(T::ink())));
    // Loaded before textChanged is connected below, so filling the editor isn't taken for an edit.
    m_editor->setPlainText(m_appState.scratchpadText());
    boxLayout->addWidget(m_editor);
    m_placeholder = label(QString(), T::Typography::display(17, QFont::Normal, true), T::muted(), 0, true);
    m_placeholder->setObjectName(QStringLiteral("scratchpadPlaceholder"));
    // Laid over the box outside its layout, so it takes no space from the editor; its size comes
    // from adjustSize() in rebuild().
    m_placeholder->setParent(box);
    // Clicks pass through to the editor, so clicking the hint text puts the cursor in the note.
    m_placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_placeholder->setProperty("layoutCheckOverlays", true); // drawn over the empty editor
    m_placeholder->move(24, 22);
    editorArea->addWidget(box, 1);
    col->addLayout(editorArea, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(40, 0, 40, 24);
    footer->setSpacing(14);
    auto* counts = new QHBoxLayout;
    counts->setSpacing(16);
    auto chip = [](QLabel* value, const QString& unit) {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        row->addWidget(value, 0, Qt::AlignBottom);
        row->addWidget(label(unit.toUpper(), T::Typography::mono(10), T::muted(), 1.4), 0, Qt::AlignBottom);
        return row;
    };
    m_words = metricValue(QStringLiteral("scratchpadWords"));
    m_chars = metricValue(QStringLiteral("scratchpadChars"));
    counts->addLayout(chip(m_words, QStringLiteral("слов")));
    counts->addWidget(filled(T::hair(), 1, 14));
    counts->addLayout(chip(m_chars, QStringLiteral("симв.")));
    footer->addLayout(counts);
    footer->addStretch();
    m_copy = plainButton(QStringLiteral("Скопировать всё"), QString::fromLatin1(SymbolNames::docOnDoc),
                         T::Typography::body(12.5, QFont::Medium), T::ink2(),
                         QStringLiteral("background: %1; border: 1px solid %2; border-radius: 15px; padding: 8px 14px;")
                             .arg(css(T::paper()), css(T::hair())));
    m_copy->setObjectName(QStringLiteral("scratchpadCopy"));
    connect(m_copy, &QPushButton::clicked, this, &ScratchpadTabView::copyAll);
    footer->addWidget(m_copy);
    m_clear =
        plainButton(QStringLiteral("Очистить"), QString::fromLatin1(SymbolNames::trash),
                    T::Typography::body(12.5, QFont::Medium), T::terracottaDeep(),
                    QStringLiteral("background: %1; border: 1px solid %2; border-radius: 15px; padding: 8px 14px;")
                        .arg(css(T::withOpacity(T::terracotta(), 0.10)), css(T::withOpacity(T::terracotta(), 0.25))));
    m_clear->setObjectName(QStringLiteral("scratchpadClear"));
    connect(m_clear, &QPushButton::clicked, this, &ScratchpadTabView::clearAll);
    footer->addWidget(m_clear);
    col->addLayout(footer);

    // Two-way: every edit is stored at once; a change made elsewhere reaches the editor
    // (only when it differs, so the cursor stays put while typing).
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        // The comparison breaks the loop: a setPlainText() from the handler below raises
        // textChanged too, but the state then already holds that text and nothing is written back.
        const QString text = m_editor->toPlainText();
        if (text != m_appState.scratchpadText())
            m_appState.setScratchpadText(text);
    });
    connect(&m_appState, &AppState::scratchpadTextChanged, this, [this](const QString& value) {
        if (value != m_editor->toPlainText())
            m_editor->setPlainText(value);
    });
    drawInitially();
}

ShownInputs ScratchpadTabView::shownInputs() const
{
    // These are the two values rebuild() reads from the state. If it comes to show another, that
    // value belongs here too, or a change of it alone would compare as equal and look like nothing
    // to redraw.
    return ShownInputs() << m_appState.scratchpadText()
                         << m_appState.shortcutPreferences().holdShortcut().displayName();
}

void ScratchpadTabView::rebuild()
{
    const QString text = m_appState.scratchpadText();
    const QString shortcut = m_appState.shortcutPreferences().holdShortcut().displayName();
    m_description->setRuns({{QStringLiteral("Место, куда можно надиктовать что угодно и не открывать ничего "
                                            "постороннего. Кликни в поле, удержи ") +
                                 shortcut + QStringLiteral(" — текст появится здесь."),
                             T::Typography::body(13.5), T::warm()}});
    m_placeholder->setText(QStringLiteral("Удержи ") + shortcut + QStringLiteral(" и говори — текст появится здесь."));
    m_placeholder->adjustSize();
    m_placeholder->setVisible(text.isEmpty());
    m_words->setText(QString::number(TabTextRules::scratchpadWordCount(text)));
    m_chars->setText(QString::number(TabTextRules::scratchpadCharCount(text)));
    for (QPushButton* button : {m_copy, m_clear}) {
        button->setEnabled(!text.isEmpty());
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(button->graphicsEffect());
        // One effect is made per button on the first pass and reused on later ones, since
        // setGraphicsEffect() deletes the effect it replaces.
        if (!effect) {
            effect = new QGraphicsOpacityEffect(button);
            button->setGraphicsEffect(effect);
        }
        effect->setOpacity(text.isEmpty() ? 0.4 : 1.0);
    }
}

void ScratchpadTabView::copyAll()
{
    m_environment.copyText(m_appState.scratchpadText());
    setCopiedToastShown(true);
    // Each copy schedules its own hide; an earlier one ends the badge first.
    QPointer<ScratchpadTabView> self = this;
    // The callback may come after the view is gone, and the QPointer then reads null. With copies
    // at 0 and 1.0, the hides come at 1.6 and 2.6: the first ends the badge, the second finds it
    // already hidden and does nothing.
    m_environment.scheduler().schedule(1.6, this, [self] {
        if (self)
            self->setCopiedToastShown(false);
    });
}

void ScratchpadTabView::setCopiedToastShown(bool shown)
{
    if (shown == m_showCopiedToast)
        return;
    m_showCopiedToast = shown;
    // A reversal starts from the opacity now on screen, not from 0 or 1. Copying again when the
    // badge has faded to 0.4 takes it from 0.4 to 1, over the full 200 ms.
    const qreal from = m_badgeOpacity->opacity();
    m_badgeTransition->stop();
    if (!isVisible()) {
        placeBadge(shown ? 1 : 0);
        return;
    }
    m_badgeTransition->setStartValue(from);
    m_badgeTransition->setEndValue(shown ? 1.0 : 0.0);
    m_badgeTransition->setDuration(shown ? 200 : 300);
    m_badgeTransition->start();
}

// Turns progress, from 0 (hidden) to 1 (in place), into opacity and offset together. For a badge
// 20 px high, 0.25 puts it at y = -15, so only its lowest 5 px are inside the slot.
void ScratchpadTabView::placeBadge(qreal progress)
{
    m_badgeOpacity->setOpacity(progress);
    m_badge->move(0, -qRound((1 - progress) * m_badge->height()));
    // The flag keeps the slot open on the first frame of a fade-in, when progress is still 0; a
    // fade-out closes it at 0 because the flag is already false. This is why setCopiedToastShown()
    // sets the flag before it moves the badge.
    m_badgeSlot->setVisible(progress > 0 || m_showCopiedToast);
}

void ScratchpadTabView::hideEvent(QHideEvent* event)
{
    TabView::hideEvent(event);
    // Nothing moves off screen: the badge takes where it was going.
    if (m_badgeTransition->state() == QAbstractAnimation::Running) {
        // stop() leaves the badge at its last drawn frame, so the end position has to be set by
        // hand.
        m_badgeTransition->stop();
        placeBadge(m_showCopiedToast ? 1 : 0);
    }
}

void ScratchpadTabView::clearAll()
{
    // Only the state is cleared here; the editor follows through scratchpadTextChanged.
    m_appState.setScratchpadText(QString());
}
