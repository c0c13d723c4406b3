/*
 * Builds one scrolling page for either the hold or the toggle shortcut and keeps it in step with
 * the setup view. The role given at construction picks the texts, the section of choices and the
 * stored binding that the Fn tip looks at. Picks and messages live in SetupView, not here: the
 * view makes the section, and its refreshed signal runs refresh(), which copies the current values
 * back into the widgets.
 */
#include "onboarding/SetupShortcutStep.h"

#include "app/AppState.h"
#include "ui/ThemeLabel.h"
#include "ui/ThemeScrollBar.h"
#include "ui/ZerbKorvelTheme.h"
#include "onboarding/SetupChrome.h"
#include "onboarding/SetupView.h"
#include "shortcuts/ShortcutRoleSection.h"
#include "shortcuts/WaylandShortcutNote.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

QString SetupShortcutStep::fnTipText()
{
    // The Menu key stands in for Fn, and many laptops have no Menu key.
    return QStringLiteral("Совет: по умолчанию диктовку начинает клавиша Menu (между правыми Alt и Ctrl). Если её нет "
                          "на клавиатуре, как на многих ноутбуках, выбери Right Alt / AltGr или F5 или запиши другую "
                          "клавишу.");
}

SetupShortcutStep::SetupShortcutStep(ShortcutRole role, SetupView& view, QWidget* parent)
    : QWidget(parent), m_role(role), m_view(view)
{
    // Everything that differs between the two pages hangs on this flag: object name, icon, title
    // and text. The section and the notes below take the role itself.
    const bool hold = role == ShortcutRole::hold;
    setObjectName(hold ? QStringLiteral("holdShortcutStep") : QStringLiteral("toggleShortcutStep"));
    // Five choices under a large header are taller than the window's smaller sizes: the
    // page scrolls rather than squeezing its texts.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("shortcutStepScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The page takes the viewport's width, so its word-wrapped labels break there, and what does
    // not fit in height goes to the vertical bar. The horizontal bar can therefore stay off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes to the choices in it, not to the area; its bar is the app's slim one.
    scroll->setFocusPolicy(Qt::NoFocus);
    ThemeScrollBar::makeSlim(scroll->verticalScrollBar());
    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(24);
    column->addWidget(SetupChrome::brandStepHero(
        hold ? QStringLiteral("keyboard.fill") : QStringLiteral("switch.2"),
        hold ? QStringLiteral("Сочетание для удержания") : QStringLiteral("Сочетание для переключения"),
        hold ? QStringLiteral("Выбери клавишу, которую будешь удерживать во время речи. Отпусти — запись "
                              "остановится. Можно отключить, если не нужно.")
             : QStringLiteral("Выбери сочетание, чтобы начать диктовать одним нажатием и остановить тем же "
                              "сочетанием. Можно отключить."),
        std::nullopt, page));

    // The section comes from the view, so a pick goes to SetupView::selectShortcut and a capture
    // sets the view's flags, which also pause the app's own shortcut monitoring.
    m_section = m_view.shortcutRoleSection(role, page);
    column->addSpacing(10);
    column->addWidget(m_section);

    m_fnTip = ThemeLabel::plain(fnTipText(), T::Typography::body(11), T::warning(), page);
    m_fnTip->setObjectName(QStringLiteral("fnTip"));
    m_fnTip->setWordWrap(true);
    m_fnTip->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_fnTip);
    // Asked once, at construction: with an empty program name the page has no note at all, and a
    // later refresh() does not add one.
    const QString program = m_view.appState().desktopShortcutProgram();
    if (!program.isEmpty()) {
        auto* waylandNote = ThemeLabel::plain(QString(), T::Typography::body(11), T::warning(), page);
        waylandNote->setObjectName(QStringLiteral("waylandShortcutNote"));
        waylandNote->setWordWrap(true);
        waylandNote->setAlignment(Qt::AlignHCenter);
        waylandNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(waylandNote);
        WaylandShortcutNote::follow(waylandNote, m_view.appState(), role);
    }
    column->addStretch(1);
    scroll->setWidget(page);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    // The signal tells only of later changes, so refresh() also runs once here; without that the
    // tip would show whatever the stored shortcut is until the view next redraws.
    connect(&m_view, &SetupView::refreshed, this, &SetupShortcutStep::refresh);
    refresh();
}

void SetupShortcutStep::refresh()
{
    // Selection and message come from the view's state, so the section shows what was really
    // stored, even when a pick was refused.
    m_view.refreshShortcutRoleSection(*m_section);
    const AppState& app = m_view.appState();
    m_fnTip->setVisible((m_role == ShortcutRole::hold ? app.shortcutPreferences().holdShortcut()
                                                      : app.shortcutPreferences().toggleShortcut())
                            .usesFnKey());
}
