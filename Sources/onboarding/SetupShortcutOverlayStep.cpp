/*
 * Builds a scrolling page with two shortcut editors, an optional note about desktop shortcuts and
 * a pair of overlay style choices. The editors and the choices work on the view's state and
 * register refresh callbacks with the flow, which is how they catch up when that state changes
 * elsewhere. The note is wired separately, through its own follower on the app state.
 */
#include "onboarding/SetupShortcutOverlayStep.h"

#include "app/AppState.h"
#include "ui/ThemeLabel.h"
#include "ui/ThemeScrollBar.h"
#include "ui/ZerbKorvelTheme.h"
#include "onboarding/OverlayStyleOptionRow.h"
#include "onboarding/SetupChrome.h"
#include "onboarding/SetupFlowStep.h"
#include "onboarding/SetupView.h"
#include "shortcuts/ShortcutRoleSection.h"
#include "shortcuts/WaylandShortcutNote.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

QWidget* SetupShortcutOverlayStep::build(SetupFlowStep& flow)
{
    SetupView& view = flow.view();
    auto* scroll = new QScrollArea(&view);
    scroll->setFrameShape(QFrame::NoFrame);
    // The choices inside take the focus, not the area; its bar is the app's slim one.
    scroll->setFocusPolicy(Qt::NoFocus);
    ThemeScrollBar::makeSlim(scroll->verticalScrollBar());
    // Lets the content follow the viewport's width, so long texts wrap and only vertical scrolling
    // is needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    // The hint names the built-in default for holding, not the user's current choice, so it stays
    // the same after the shortcut is changed below.
    column->addWidget(SetupChrome::brandStepHero(
        QStringLiteral("keyboard"), QStringLiteral("Сочетания для "),
        QStringLiteral("Два способа записи: удерживаешь клавишу (отпустил → текст вставлен) ИЛИ нажимаешь чтобы "
                       "начать, ещё раз — закончить. Можно настроить оба, можно один. По умолчанию — ") +
            ShortcutBinding::defaultHold().displayName() + QStringLiteral(" для удержания."),
        QStringLiteral("диктовки"), content));

    auto* settings = new QWidget(content);
    // The layout centres the block when the page is wider than 480 and lets it shrink with a
    // narrower one.
    settings->setMaximumWidth(480);
    auto* settingsColumn = new QVBoxLayout(settings);
    settingsColumn->setContentsMargins(0, 0, 0, 0);
    settingsColumn->setSpacing(14);

    // Makes the section for a role and ties it to the flow's refresh in one step, so no editor can
    // be added without being kept current. The lambda itself is used only during build(), but the
    // refresh callback is kept, so it copies the section pointer.
    const auto editor = [&flow, &view, settings](ShortcutRole role) {
        ShortcutRoleSection* section = view.shortcutRoleSection(role, settings);
        flow.onRefresh([&view, section] { view.refreshShortcutRoleSection(*section); });
        return section;
    };
    settingsColumn->addWidget(editor(ShortcutRole::hold));
    settingsColumn->addSpacing(8);
    settingsColumn->addWidget(editor(ShortcutRole::toggle));
    // Read once while building: an empty name means no note is created, and a later refresh
    // doesn't add one.
    const QString program = view.appState().desktopShortcutProgram();
    if (!program.isEmpty()) {
        QLabel* waylandNote =
            ThemeLabel::plain(QString(), T::Typography::body(11), T::warning(), ThemeLabel::Wrap::yes, settings);
        // Starts with no text of its own; the wording comes from WaylandShortcutNote::follow()
        // below.
        waylandNote->setObjectName(QStringLiteral("waylandShortcutNote"));
        waylandNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
        settingsColumn->addWidget(waylandNote);
        WaylandShortcutNote::follow(waylandNote, view.appState(), std::nullopt);
    }
    settingsColumn->addSpacing(8);
    QLabel* caption =
        ThemeLabel::plain(QStringLiteral("ПЛАШКА ВО ВРЕМЯ ЗАПИСИ"), T::Typography::mono(10), T::muted(), settings);
    // Letter spacing can't be passed to the label's factory, so the font is copied, widened by 2
    // pixels per letter and set again.
    QFont captionFont = caption->font();
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    caption->setFont(captionFont);
    settingsColumn->addWidget(caption);
    auto* options = new QVBoxLayout;
    options->setSpacing(10);
    // Both rows get the same getter and setter over a single flag in the view, so they can't read
    // conflicting answers about which style is chosen.
    const OverlayStyleOptionRow::Selection selection{[&view] { return view.useCompactOverlay(); },
                                                     [&view](bool compact) { view.setUseCompactOverlay(compact); }};
    // The boolean is the flag value a row stands for: true for the compact pill, false for the
    // full card. It also picks the object name, so the order of the entries affects only the
    // layout.
    for (const auto& [title, subtitle, minimalist] :
         {std::tuple{"Компактный · 220×38",
                     "Узкая пилюля прямо у верхнего края экрана. Минимум помех чужому интерфейсу.", true},
          std::tuple{"Полная карточка · 380×92", "Editorial-карточка с надписями «Слушаю» и крупной волной.", false}}) {
        auto* row = new OverlayStyleOptionRow(QString::fromUtf8(title), QString::fromUtf8(subtitle), minimalist,
                                              selection, settings);
        row->setObjectName(minimalist ? QStringLiteral("compactOverlayOption") : QStringLiteral("cardOverlayOption"));
        // Each row needs its own refresh, because choosing one style also changes how the other
        // must look.
        flow.onRefresh([row] { row->refresh(); });
        options->addWidget(row);
    }
    settingsColumn->addLayout(options);
    column->addWidget(settings);
    // Keeps the blocks together at the top when the viewport is taller than the content.
    column->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}
