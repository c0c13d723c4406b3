/*
 * Builds the settings page for the dictation shortcut and the microphone, with a fixed language
 * row, and keeps it in step with AppState. Most widgets are made once; refresh() then rewrites
 * their texts and the device list from the stored state, at the end of the constructor, after each
 * change signal and after the editor opens or closes. The picker writes the user's choice to
 * AppState. The shortcut editor is made on demand by toggleShortcutEditor(), and m_editor being
 * set tells refresh() which wording to show.
 */
#include "settingssheet/GeneralSection.h"

#include "app/AppState.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"
#include "settingssheet/BrandPillButton.h"
#include "settingssheet/ConflictWarning.h"
#include "settingssheet/ElidingComboBox.h"
#include "settingssheet/SettingsDivider.h"
#include "settingssheet/SettingsGroupCard.h"
#include "settingssheet/SettingsRow.h"
#include "shortcuts/DictationShortcutEditor.h"
#include "shortcuts/HotkeyConflictDetector.h"
#include "shortcuts/WaylandShortcutNote.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

namespace {

// Stands for the system's choice. The picker stores it as item data and microphoneTitle() compares
// against it, so both must use the same value.
const QString defaultMicrophone = QStringLiteral("default");

} // namespace

GeneralSection::GeneralSection(AppState& appState, QWidget* parent) : QWidget(parent), m_appState(appState)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Built once; refresh() shows or hides it and replaces its message.
    m_conflictWarning = new ConflictWarning;
    m_conflictWarning->setObjectName(QStringLiteral("shortcutConflictWarning"));
    auto* warningRow = new QHBoxLayout(m_conflictWarning);
    warningRow->setContentsMargins(14, 14, 14, 14);
    warningRow->setSpacing(10);
    auto* glyph = new QLabel;
    glyph->setPixmap(
        QPixmap::fromImage(SymbolIcons::image(SymbolNames::exclamationmarkTriangleFill, 14, T::warning())));
    warningRow->addWidget(glyph, 0, Qt::AlignTop);
    auto* warningText = new QVBoxLayout;
    warningText->setSpacing(3);
    const QColor primary = palette().color(QPalette::WindowText);
    warningText->addWidget(ThemeLabel::plain(QStringLiteral("Сочетание уже используется"),
                                             T::Typography::body(13, QFont::DemiBold), primary));
    m_conflictMessage =
        ThemeLabel::plain(QString(), T::Typography::body(12), T::withOpacity(primary, 0.6), ThemeLabel::Wrap::yes);
    m_conflictMessage->setObjectName(QStringLiteral("shortcutConflictMessage"));
    warningText->addWidget(m_conflictMessage);
    warningRow->addLayout(warningText, 1);
    column->addWidget(m_conflictWarning);
    // Checked only at construction: with an empty program name this section has no note for as
    // long as it lives.
    const QString program = m_appState.desktopShortcutProgram();
    if (!program.isEmpty()) {
        auto* waylandNote = ThemeLabel::plain(QString(), T::Typography::body(12), T::withOpacity(primary, 0.6),
                                              ThemeLabel::Wrap::yes);
        waylandNote->setObjectName(QStringLiteral("waylandShortcutNote"));
        waylandNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(waylandNote);
        WaylandShortcutNote::follow(waylandNote, m_appState, std::nullopt);
    }

    m_card = new SettingsGroupCard;
    // One button both opens and closes the editor; refresh() changes its text to match.
    m_editButton = new BrandPillButton(QStringLiteral("Изменить"), [this] { toggleShortcutEditor(); });
    m_editButton->setObjectName(QStringLiteral("shortcutEditButton"));
    m_shortcutRow = new SettingsRow(QStringLiteral("Сочетания клавиш"), std::nullopt, m_editButton);
    m_shortcutRow->setObjectName(QStringLiteral("shortcutRow"));
    // This row must stay the card's first child, because toggleShortcutEditor() inserts at
    // positions 1 and 2 to land right below it.
    m_card->addChild(m_shortcutRow);
    m_card->addChild(new SettingsDivider);

    m_microphonePicker = new ElidingComboBox;
    m_microphonePicker->setObjectName(QStringLiteral("microphonePicker"));
    m_microphonePicker->setMaximumWidth(220);
    // Only a choice the user makes writes the preference (filling the list does not).
    connect(m_microphonePicker, &QComboBox::activated, this,
            [this](int index) { m_appState.setSelectedMicrophoneID(m_microphonePicker->itemData(index).toString()); });
    m_microphoneRow = new SettingsRow(QStringLiteral("Микрофон"), std::nullopt, m_microphonePicker);
    m_microphoneRow->setObjectName(QStringLiteral("microphoneRow"));
    m_card->addChild(m_microphoneRow);
    m_card->addChild(new SettingsDivider);

    auto* language =
        ThemeLabel::plain(QStringLiteral("Авто · Русский"), QFontDatabase::systemFont(QFontDatabase::FixedFont),
                          T::withOpacity(primary, 0.6));
    // The system's fixed font brings its own size, so the size is set on a copy that is then given
    // back to the label.
    QFont mono = language->font();
    T::Typography::setPixels(mono, 12);
    language->setFont(mono);
    auto* languageRow = new SettingsRow(QStringLiteral("Язык распознавания"),
                                        QStringLiteral("Авто-определение подходит большинству."), language);
    languageRow->setObjectName(QStringLiteral("languageRow"));
    m_card->addChild(languageRow);
    column->addWidget(m_card);
    column->addStretch(1);

    // The state announces a change before storing it: redraw once it is stored.
    const auto later = Qt::QueuedConnection;
    // With this object as receiver, Qt drops queued calls once the section is deleted. That
    // matters because the sheet replaces the section at each selection.
    connect(&m_appState.shortcutPreferences(), &ShortcutPreferences::holdShortcutChanged, this,
            &GeneralSection::refresh, later);
    connect(&m_appState, &AppState::selectedMicrophoneIDChanged, this, &GeneralSection::refresh, later);
    connect(&m_appState, &AppState::availableMicrophonesChanged, this, &GeneralSection::refresh, later);
    // No signal comes for values that were already stored, so the first fill is a direct call.
    refresh();
}

// Finds the name for the stored device ID. A device that is absent from the list gets the same
// title as the system's choice: with "usb-1" stored and unplugged, the result is "(системный)".
QString GeneralSection::microphoneTitle() const
{
    const QString& selected = m_appState.selectedMicrophoneID();
    if (selected == defaultMicrophone)
        return QStringLiteral("(системный)");
    for (const AudioDevice& device : m_appState.availableMicrophones())
        if (device.uid == selected)
            return device.name;
    return QStringLiteral("(системный)");
}

namespace {

// Fades a widget in or out over 0.2 s; a faded-out widget is deleted with `alsoDelete`.
void fade(QWidget* widget, bool in, QWidget* alsoDelete = nullptr)
{
    auto* effect = new QGraphicsOpacityEffect(widget);
    // Set before the effect is attached, so a widget fading in is not first drawn at full
    // strength.
    effect->setOpacity(in ? 0.0 : 1.0);
    // Qt keeps one effect per widget and owns it: setting a new one deletes that of a fade still
    // running.
    widget->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(in ? 0.0 : 1.0);
    animation->setEndValue(in ? 1.0 : 0.0);
    // The extra widget may be deleted elsewhere during the 0.2 s; the guarded pointer then becomes
    // null. The faded widget needs no guard, since it is the connection's context and the handler
    // goes with it.
    QPointer<QWidget> extra(alsoDelete);
    QObject::connect(animation, &QPropertyAnimation::finished, widget, [widget, in, extra] {
        if (in) {
            // Drawn directly again once it is fully there.
            widget->setGraphicsEffect(nullptr);
            return;
        }
        // The extra widget is not faded itself; it stays in place until the end and goes together
        // with the faded one.
        if (extra)
            extra->deleteLater();
        widget->deleteLater();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

// Opens or closes the editor depending on m_editor, which is null while closed.
void GeneralSection::toggleShortcutEditor()
{
    if (m_editor) {
        // Leaves at once for the section's state; the widgets go when the fade is over.
        m_editor->setEnabled(false);
        fade(m_editor, false, m_editorDivider);
        // Cleared while the old widgets are still fading, so a quick second press builds a new
        // editor and does not bring back the one about to be deleted.
        m_editor = nullptr;
        m_editorDivider = nullptr;
    } else {
        m_editorDivider = new SettingsDivider;
        m_editor = new DictationShortcutEditor(m_appState, false, {});
        m_editor->setObjectName(QStringLiteral("shortcutEditor"));
        // The option rows keep the card's row inset, clear of its rounded outline.
        m_editor->setContentsMargins(20, 4, 20, 4);
        // The card now reads: shortcut row, this divider, the editor, then the permanent divider
        // and the microphone row.
        m_card->insertChild(1, m_editorDivider);
        m_card->insertChild(2, m_editor);
        fade(m_editor, true);
    }
    // Must come after the pointers have changed, because the subtitle and button text depend on
    // m_editor.
    refresh();
}

// Reads everything anew from the state, so the signals need not say what changed, and several
// queued calls in a row give the same result.
void GeneralSection::refresh()
{
    const QString shortcut = m_appState.shortcutPreferences().holdShortcut().displayName();
    // Worked out from the shortcut's display name, the desktop's name and its key bindings. An
    // unset variable gives an empty desktop name; an empty result means no conflict.
    const std::optional<HotkeyConflictDetector::Conflict> conflict = HotkeyConflictDetector::conflict(
        shortcut, qEnvironmentVariable("XDG_CURRENT_DESKTOP"), m_appState.desktopKeybindings());
    m_conflictWarning->setVisible(conflict.has_value());
    if (conflict)
        m_conflictMessage->setText(QStringLiteral("«") + shortcut + QStringLiteral("» занято — ") + conflict->owner +
                                   QStringLiteral(". Скорее всего конфликтует с «") + conflict->description +
                                   QStringLiteral("». Возможно, диктовка не будет срабатывать."));

    const bool editing = m_editor != nullptr;
    m_shortcutRow->setSubtitle(editing ? QStringLiteral("Выбери клавишу из списка или захвати свою.")
                                       : QStringLiteral("Удерживай ") + shortcut + QStringLiteral(" и говори."));
    m_editButton->setText(editing ? QStringLiteral("Готово") : QStringLiteral("Изменить"));
    // The two titles differ in width and the button is fixed to its size hint, so the layout has
    // to ask for it again.
    m_editButton->updateGeometry();

    m_microphoneRow->setSubtitle(QStringLiteral("По умолчанию ") + microphoneTitle());
    refreshMicrophones();
}

// Rebuilds the whole list, with the system's choice first and the devices after it in AppState's
// order.
void GeneralSection::refreshMicrophones()
{
    m_microphonePicker->clear();
    m_microphonePicker->addItem(QStringLiteral("По умолчанию"), defaultMicrophone);
    for (const AudioDevice& device : m_appState.availableMicrophones())
        m_microphonePicker->addItem(device.name, device.uid);
    // A stored device that is not present shows no option; the stored value stays.
    m_microphonePicker->setCurrentIndex(m_microphonePicker->findData(m_appState.selectedMicrophoneID()));
}
