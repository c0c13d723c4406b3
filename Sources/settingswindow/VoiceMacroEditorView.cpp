/*
 * Builds the dialog's fields, keeps the save button in step with them, and on saving hands
 * AppState a complete new list. Text changes run refresh(), which applies canSave(); a click on
 * the save button runs save(), which applies it again, builds the list through saving() and only
 * then accepts. Cancelling goes straight to reject(), so the list in AppState stays as it was.
 */
#include "settingswindow/VoiceMacroEditorView.h"

#include "app/AppState.h"
#include "settingswindow/PromptTextEditor.h"
#include "ui/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

VoiceMacroEditorView::VoiceMacroEditorView(AppState& appState, std::optional<VoiceMacro> macro, QWidget* parent)
    : QDialog(parent), m_appState(appState), m_macro(std::move(macro))
{
    setObjectName(QStringLiteral("voiceMacroEditor"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);

    m_title = SettingsStyle::label(m_macro ? QStringLiteral("Изменить макрос") : QStringLiteral("Добавить макрос"),
                                   SettingsStyle::headline(), this);
    m_title->setObjectName(QStringLiteral("macroEditorTitle"));
    layout->addWidget(m_title, 0, Qt::AlignHCenter);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(8);
    const QFont labelFont = SettingsStyle::caption(QFont::DemiBold);
    fields->addWidget(SettingsStyle::label(QStringLiteral("Voice Command (What you say)"), labelFont, this));
    m_command = new QLineEdit(this);
    m_command->setObjectName(QStringLiteral("macroCommandField"));
    m_command->setPlaceholderText(QStringLiteral("e.g. debugging prompt"));
    fields->addWidget(m_command);
    fields->addSpacing(8);
    fields->addWidget(SettingsStyle::label(QStringLiteral("Text (What gets pasted)"), labelFont, this));
    auto* payload = new PromptTextEditor(150, 150, this);
    m_payload = payload->editor();
    m_payload->setObjectName(QStringLiteral("macroPayloadEditor"));
    fields->addWidget(payload);
    layout->addLayout(fields);

    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(QStringLiteral("Отмена"), this);
    m_cancel->setObjectName(QStringLiteral("macroCancelButton"));
    // A push button in a dialog is an auto-default by default and would take over Return when
    // focused; with this off, Return stays with the save button.
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Сохранить"), this);
    m_save->setObjectName(QStringLiteral("macroSaveButton"));
    m_save->setDefault(true);
    SettingsStyle::makeProminent(m_save);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    // The fields are filled before their signals are connected, so the button's first state comes
    // from the one refresh() call at the end, for an empty sheet as well as a filled one.
    if (m_macro) {
        m_command->setText(m_macro->command);
        m_payload->setPlainText(m_macro->payload);
    }
    connect(m_command, &QLineEdit::textChanged, this, &VoiceMacroEditorView::refresh);
    connect(m_payload, &QPlainTextEdit::textChanged, this, &VoiceMacroEditorView::refresh);
    connect(m_save, &QPushButton::clicked, this, &VoiceMacroEditorView::save);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    refresh();
}

bool VoiceMacroEditorView::canSave(const QString& command, const QString& payload)
{
    return !command.trimmed().isEmpty() && !payload.isEmpty();
}

QList<VoiceMacro> VoiceMacroEditorView::saving(QList<VoiceMacro> macros, const QUuid& id, const QString& command,
                                               const QString& payload)
{
    // Only the command is trimmed: "  mail " is stored as "mail", while a payload keeps its
    // leading spaces and line breaks because it is pasted text.
    const VoiceMacro saved{id, command.trimmed(), payload};
    for (VoiceMacro& existing : macros) {
        if (existing.id == id) {
            existing = saved;
            return macros;
        }
    }
    // No macro has this id: either it is new, or the edited one has left the list since the sheet
    // opened. In both cases it goes to the end.
    macros.append(saved);
    return macros;
}

void VoiceMacroEditorView::save()
{
    // Return in the command field reaches here too, so the rule is checked again.
    if (!canSave(m_command->text(), m_payload->toPlainText()))
        return;
    // An edited macro keeps its id, which is what lets saving() find its place; a new one gets a
    // fresh id that matches nothing in the list.
    const QUuid id = m_macro ? m_macro->id : QUuid::createUuid();
    // The list is read from AppState at this moment and not when the sheet opened, so changes made
    // to other macros in between are kept.
    m_appState.setVoiceMacros(saving(m_appState.voiceMacros(), id, m_command->text(), m_payload->toPlainText()));
    m_macro.reset();
    accept();
}

void VoiceMacroEditorView::refresh()
{
    m_save->setEnabled(canSave(m_command->text(), m_payload->toPlainText()));
}
