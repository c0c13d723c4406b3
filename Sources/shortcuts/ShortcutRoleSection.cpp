/*
 * Builds the choices for one role and marks the one in force. A click only reports the binding
 * through onSelect; the marks follow when the owner calls setSelection(). refresh() derives every
 * mark, the custom row's binding and the message from the selection, the validation message and
 * the saved custom shortcut, so no row keeps a decision of its own.
 */
#include "shortcuts/ShortcutRoleSection.h"

#include "app/AppState.h"
#include "platform/KeyEventSource.h"
#include "shortcuts/ShortcutCaptureRow.h"
#include "shortcuts/ShortcutPresetRow.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

// Keeps a reference to the state, which must outlive the section. The rows start unmarked, and the
// refresh() at the end marks the right one.
ShortcutRoleSection::ShortcutRoleSection(AppState& appState, ShortcutRole role, ShortcutBinding selection,
                                         std::optional<QString> validationMessage, ShortcutCaptureFlag isCapturing,
                                         std::function<void(const ShortcutBinding&)> onSelect, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_role(role), m_selection(std::move(selection)),
      m_validationMessage(std::move(validationMessage)), m_onSelect(std::move(onSelect))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* title = new QLabel(ShortcutRoles::title(role), this);
    title->setObjectName(QStringLiteral("roleTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(ZerbKorvelTheme::Typography::body(13, QFont::DemiBold));
    column->addWidget(title);

    auto* rows = new QVBoxLayout;
    rows->setSpacing(6);
    // Copied into every row. It reads m_onSelect at the time of the click, and an empty callback
    // makes the click do nothing.
    const auto select = [this](const ShortcutBinding& b) {
        if (m_onSelect)
            m_onSelect(b);
    };
    m_disabledRow = new ShortcutPresetRow(QStringLiteral("Disabled"), false,
                                          [select] { select(ShortcutBinding::disabled()); }, this);
    m_disabledRow->setObjectName(QStringLiteral("disabledRow"));
    rows->addWidget(m_disabledRow);
    for (ShortcutPreset preset : ShortcutPresets::allCases()) {
        // The preset is captured by value because the loop variable is gone by the time of a
        // click.
        auto* row = new ShortcutPresetRow(ShortcutPresets::title(preset), false,
                                          [select, preset] { select(ShortcutBinding::presetBinding(preset)); }, this);
        row->setObjectName(QStringLiteral("presetRow_") + ShortcutPresets::rawValue(preset));
        rows->addWidget(row);
        m_presetRows.append({preset, row});
    }
    // The source can be absent, and the translator then stays default-constructed. Otherwise the
    // lambda holds a plain pointer, so the source must live as long as the translator is used.
    KeyEventSource* keys = appState.keyEventSource();
    QtKeyTranslation::NativeKeyTranslator translator;
    if (keys)
        translator = [keys](quint32 native) { return keys->virtualKeyCodeForNativeKey(native); };
    // Both callbacks of the row get the same function, so either way a binding reaches the owner
    // as an ordinary choice.
    m_captureRow = new ShortcutCaptureRow(appState.shortcutPreferences().savedCustomShortcut(role), false,
                                          std::move(isCapturing), select, select, std::move(translator), this);
    m_captureRow->setObjectName(QStringLiteral("captureRow"));
    rows->addWidget(m_captureRow);
    column->addLayout(rows);

    // Icon and text share one container so that refresh() can show or hide them together.
    m_message = new QWidget(this);
    m_message->setObjectName(QStringLiteral("validationMessage"));
    auto* messageLayout = new QHBoxLayout(m_message);
    messageLayout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(m_message);
    icon->setPixmap(QPixmap::fromImage(SymbolIcons::image(SymbolNames::xmarkCircleFill, 14, Qt::red)));
    messageLayout->addWidget(icon);
    m_messageText = new QLabel(m_message);
    m_messageText->setObjectName(QStringLiteral("validationMessageText"));
    m_messageText->setTextFormat(Qt::PlainText);
    m_messageText->setFont(ZerbKorvelTheme::Typography::body(11));
    ThemeLabel::setTextColour(m_messageText, Qt::red);
    messageLayout->addWidget(m_messageText, 1);
    column->addWidget(m_message);
    // Has to come last, because it uses the rows and message widgets created above.
    refresh();
}

// Does not call onSelect, so the owner can call it from inside that callback without a loop.
void ShortcutRoleSection::setSelection(const ShortcutBinding& selection)
{
    m_selection = selection;
    refresh();
}

// None and an empty string both hide the message.
void ShortcutRoleSection::setValidationMessage(const std::optional<QString>& message)
{
    m_validationMessage = message;
    refresh();
}

void ShortcutRoleSection::refresh()
{
    m_disabledRow->setSelected(m_selection.isDisabled());
    bool presetShown = false;
    for (const auto& [preset, row] : std::as_const(m_presetRows)) {
        // The whole binding is compared, so a preset's key with an extra modifier does not mark
        // the preset's row.
        const bool selected = m_selection == ShortcutBinding::presetBinding(preset);
        row->setSelected(selected);
        presetShown = presetShown || selected;
    }
    // A preset with keys added (the default toggle: Super with Menu) is none of the preset
    // rows: the custom row shows it, so one row is always marked.
    const bool presetWithKeys = !m_selection.isDisabled() && !m_selection.isCustom() && !presetShown;
    // Example: for Super with Menu no preset row matches and the binding is not custom, so this
    // row shows it instead of the saved one. For plain F5 the preset row matches, and this row
    // goes back to the saved custom shortcut, unmarked.
    m_captureRow->setSavedBinding(presetWithKeys ? std::optional<ShortcutBinding>(m_selection)
                                                 : m_appState.shortcutPreferences().savedCustomShortcut(m_role));
    m_captureRow->setSelected(m_selection.isCustom() || presetWithKeys);
    const bool showMessage = m_validationMessage && !m_validationMessage->isEmpty();
    m_messageText->setText(showMessage ? *m_validationMessage : QString());
    m_message->setVisible(showMessage);
}
