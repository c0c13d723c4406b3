/*
 * Lets the user choose the hold and toggle shortcuts and keeps the two sections in step with the
 * stored preferences. A choice goes through apply() to the preferences, whose answer becomes that
 * section's validation message, and refresh() redraws everything. Recording state is held here for
 * both sections, so at most one records at a time, and each change is passed to the owner's
 * callback. Hiding or destroying the editor reports that recording has ended, and showing it again
 * starts clean.
 */
#include "shortcuts/DictationShortcutEditor.h"

#include "app/AppState.h"
#include "shortcuts/ShortcutCaptureRow.h"
#include "shortcuts/ShortcutRoleSection.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

const QColor orange(0xff, 0x95, 0x00);

// Makes a small wrapping label; plain text format keeps characters such as "<" from being read as
// markup.
QLabel* captionLabel(const QString& text, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ZerbKorvelTheme::Typography::body(11));
    ThemeLabel::setTextColour(label, colour);
    return label;
}

} // namespace

DictationShortcutEditor::DictationShortcutEditor(AppState& appState, bool showsIntroText,
                                                 std::function<void(bool)> onCaptureStateChange, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_onCaptureStateChange(std::move(onCaptureStateChange))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    if (showsIntroText) {
        auto* intro = captionLabel(
            QStringLiteral("Hold to record, tap to start and stop, and press the toggle shortcut while holding to "
                           "latch into tap mode. You can disable either workflow or turn both shortcuts off."),
            ZerbKorvelTheme::muted(), this);
        intro->setObjectName(QStringLiteral("introText"));
        column->addWidget(intro);
    }

    m_bothDisabledWarning = new QWidget(this);
    m_bothDisabledWarning->setObjectName(QStringLiteral("bothDisabledWarning"));
    auto* warningLayout = new QHBoxLayout(m_bothDisabledWarning);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    auto* warningIcon = new QLabel(m_bothDisabledWarning);
    warningIcon->setPixmap(
        QPixmap::fromImage(SymbolIcons::image(SymbolNames::exclamationmarkTriangleFill, 14, orange)));
    warningLayout->addWidget(warningIcon);
    auto* warningText =
        captionLabel(QStringLiteral("Both dictation shortcuts are disabled."), orange, m_bothDisabledWarning);
    warningText->setObjectName(QStringLiteral("bothDisabledWarningText"));
    warningLayout->addWidget(warningText, 1);
    column->addWidget(m_bothDisabledWarning);

    // Gives a section a view of the shared recording state: the first function asks whether this
    // role is the one recording, the second asks to start or stop. The sections keep no flag that
    // could disagree with m_activeCaptureRole.
    const auto flag = [this](ShortcutRole role) {
        return ShortcutCaptureFlag{[this, role] { return m_activeCaptureRole == role; },
                                   [this, role](bool capturing) { setCapturing(role, capturing); }};
    };
    // The role is fixed in each callback, so a binding chosen in this section can only be applied
    // to the hold shortcut; the toggle section below does the same for its own.
    m_holdSection = new ShortcutRoleSection(
        appState, ShortcutRole::hold, appState.shortcutPreferences().holdShortcut(), m_holdValidationMessage,
        flag(ShortcutRole::hold), [this](const ShortcutBinding& b) { apply(b, ShortcutRole::hold); }, this);
    m_holdSection->setObjectName(QStringLiteral("holdSection"));
    column->addWidget(m_holdSection);
    m_toggleSection = new ShortcutRoleSection(
        appState, ShortcutRole::toggle, appState.shortcutPreferences().toggleShortcut(), m_toggleValidationMessage,
        flag(ShortcutRole::toggle), [this](const ShortcutBinding& b) { apply(b, ShortcutRole::toggle); }, this);
    m_toggleSection->setObjectName(QStringLiteral("toggleSection"));
    column->addWidget(m_toggleSection);

    auto* note = captionLabel(
        QStringLiteral("Custom shortcuts can use regular keys, modifier-only shortcuts, or modifier combinations."),
        ZerbKorvelTheme::muted(), this);
    note->setObjectName(QStringLiteral("customNote"));
    column->addWidget(note);
    // PC keyboards have no Fn key the system sees: the Menu key stands in for it, and
    // many laptops have no Menu key at all.
    m_fnTip = captionLabel(QStringLiteral("Tip: The Menu key (between the right Alt and the right Ctrl) starts "
                                          "dictation by default. If your keyboard has none, as many laptops do, "
                                          "choose Right Alt / AltGr or F5, or record another key."),
                           orange, this);
    m_fnTip->setObjectName(QStringLiteral("fnTip"));
    column->addWidget(m_fnTip);

    // The change signals come before the new value is stored: redraw on the next turn.
    connect(&appState.shortcutPreferences(), &ShortcutPreferences::holdShortcutChanged, this,
            [this] { m_queuedRefresh.request(); });
    connect(&appState.shortcutPreferences(), &ShortcutPreferences::toggleShortcutChanged, this,
            [this] { m_queuedRefresh.request(); });
    connect(&appState.shortcutPreferences(), &ShortcutPreferences::savedHoldCustomShortcutChanged, this,
            [this] { m_queuedRefresh.request(); });
    connect(&appState.shortcutPreferences(), &ShortcutPreferences::savedToggleCustomShortcutChanged, this,
            [this] { m_queuedRefresh.request(); });
    // Sets what the constructor left open: whether the warning and the tip are visible.
    refresh();
}

// If hiding has already reported the end of recording, nothing is sent again; otherwise the owner
// is told now, so it isn't left believing that a recording runs.
DictationShortcutEditor::~DictationShortcutEditor()
{
    if (!m_reportedGone && m_onCaptureStateChange)
        m_onCaptureStateChange(false);
}

const std::optional<QString>& DictationShortcutEditor::validationMessage(ShortcutRole role) const
{
    return role == ShortcutRole::hold ? m_holdValidationMessage : m_toggleValidationMessage;
}

ShortcutRoleSection* DictationShortcutEditor::section(ShortcutRole role) const
{
    return role == ShortcutRole::hold ? m_holdSection : m_toggleSection;
}

// Copies the current preferences and messages into the widgets. It reads everything afresh and
// changes no preference, so running it twice, once from apply() and once from the queued request,
// does no harm.
void DictationShortcutEditor::refresh()
{
    // The warning needs both shortcuts to be disabled; with one still on, dictation can be
    // started.
    m_bothDisabledWarning->setVisible(m_appState.shortcutPreferences().holdShortcut().isDisabled() &&
                                      m_appState.shortcutPreferences().toggleShortcut().isDisabled());
    m_holdSection->setSelection(m_appState.shortcutPreferences().holdShortcut());
    m_holdSection->setValidationMessage(m_holdValidationMessage);
    m_toggleSection->setSelection(m_appState.shortcutPreferences().toggleShortcut());
    m_toggleSection->setValidationMessage(m_toggleValidationMessage);
    m_fnTip->setVisible(m_appState.shortcutPreferences().usesFnShortcut());
}

// Stores the answer for this role only, so a message on the other section stays. No answer clears
// an earlier message. The refresh comes last because it shows both the message and the binding the
// preferences now hold, which puts the selection back if the new one was not taken.
void DictationShortcutEditor::apply(const ShortcutBinding& binding, ShortcutRole role)
{
    const std::optional<QString> answer = m_appState.shortcutPreferences().setShortcut(binding, role);
    (role == ShortcutRole::hold ? m_holdValidationMessage : m_toggleValidationMessage) = answer;
    refresh();
}

// Takes start and stop requests from both sections. A stop clears the active role whichever
// section sent it; a start first ends a recording in the other section.
void DictationShortcutEditor::setCapturing(ShortcutRole role, bool capturing)
{
    if (m_switchingCapture)
        return;
    if (!capturing) {
        setActiveCaptureRole(std::nullopt);
        return;
    }
    if (m_activeCaptureRole && *m_activeCaptureRole != role) {
        // One recorder at a time: end the other section's recording before this one starts.
        m_switchingCapture = true;
        // Cancelling can call back into setCapturing() with false. With hold recording and toggle
        // starting, that call returns at the guard above, so the owner hears one "true" for toggle
        // and no "false" in between, which would end the capture state for a moment.
        section(*m_activeCaptureRole)->captureRow()->cancelCapture();
        m_switchingCapture = false;
    }
    setActiveCaptureRole(role);
}

// The role is stored before the rows are refreshed, since they learn through their flag which role
// is recording. Both are refreshed because a switch changes both, and the owner is told last, when
// the editor is already consistent.
void DictationShortcutEditor::setActiveCaptureRole(std::optional<ShortcutRole> role)
{
    m_activeCaptureRole = role;
    m_holdSection->captureRow()->refresh();
    m_toggleSection->captureRow()->refresh();
    if (m_onCaptureStateChange)
        m_onCaptureStateChange(role.has_value());
}

void DictationShortcutEditor::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_reportedGone) {
        // Shown again: a new visit, with no recording and no answers from the last one.
        m_holdValidationMessage.reset();
        m_toggleValidationMessage.reset();
        // Cleared directly and not through setActiveCaptureRole(), so the callback isn't run:
        // hideEvent() has already reported the end.
        m_activeCaptureRole.reset();
        m_holdSection->captureRow()->refresh();
        m_toggleSection->captureRow()->refresh();
        refresh();
    }
    // From here on, the next hide or the destructor has something to report again.
    m_reportedGone = false;
}

void DictationShortcutEditor::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Sent on each hide, even when nothing was being recorded, so the owner must accept a repeated
    // false.
    if (m_onCaptureStateChange)
        m_onCaptureStateChange(false);
    m_reportedGone = true;
}
