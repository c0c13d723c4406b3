/*
 * Shows AppState's macros as rows and turns the page's buttons into changes of that list. Adding
 * and editing both go through showSheet(), where the editor writes to AppState itself; deleting
 * writes from here. Neither path touches the rows directly: AppState's change signal brings the
 * new list to rebuild(), which replaces all rows. The edited macro and the sheet pointer live only
 * while a sheet is open, and sheetClosed() clears them.
 */
#include "settingswindow/VoiceMacrosSettingsView.h"

#include "app/AppState.h"
#include "settingswindow/MacroListFrame.h"
#include "settingswindow/SettingsCard.h"
#include "ui/SettingsStyle.h"
#include "settingswindow/TwoLineLabel.h"
#include "settingswindow/VoiceMacroEditorView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>

VoiceMacrosSettingsView::VoiceMacrosSettingsView(AppState& appState, QWidget* parent)
    : QWidget(parent), m_appState(appState)
{
    setObjectName(QStringLiteral("voiceMacrosSettingsView"));
    const auto [scroll, content, stack] = SettingsStyle::scrollingPage(this, QStringLiteral("macrosScroll"), 20);

    // An output argument: column() fills it with the layout of the section it returns, and the
    // header, empty state and list are added to that layout.
    QVBoxLayout* sectionLayout = nullptr;
    QWidget* section = SettingsStyle::column(content, 12, sectionLayout);

    auto* header = new QHBoxLayout;
    header->addWidget(SettingsStyle::caption(
        QStringLiteral("Пропустить пост-обработку и сразу вставить твой заготовленный текст."), section));
    header->addStretch(1);
    m_addButton = new QPushButton(QStringLiteral("Добавить макрос"), section);
    m_addButton->setObjectName(QStringLiteral("addMacroButton"));
    connect(m_addButton, &QPushButton::clicked, this, &VoiceMacrosSettingsView::addMacro);
    header->addWidget(m_addButton);
    sectionLayout->addLayout(header);

    // The empty state.
    {
        m_emptyState = new QWidget(section);
        m_emptyState->setObjectName(QStringLiteral("macrosEmptyState"));
        auto* column = new QVBoxLayout(m_emptyState);
        column->setContentsMargins(0, 32, 0, 32);
        column->setSpacing(0);
        column->addWidget(
            SettingsStyle::symbol(QStringLiteral("music.mic"), 30, SettingsStyle::tertiary(palette()), m_emptyState), 0,
            Qt::AlignHCenter);
        column->addSpacing(4);
        QLabel* title = SettingsStyle::label(QStringLiteral("Пока нет голосовых макросов"), SettingsStyle::headline(),
                                             m_emptyState);
        QPalette titlePalette = title->palette();
        // The colour is derived from the label's own palette and set only on that label, so other
        // text on the page keeps its colour.
        titlePalette.setColor(QPalette::WindowText, SettingsStyle::secondary(titlePalette));
        title->setPalette(titlePalette);
        column->addWidget(title, 0, Qt::AlignHCenter);
        QLabel* hint = SettingsStyle::label(QStringLiteral("Нажми 'Добавить макрос' to define your first voice macro."),
                                            SettingsStyle::caption(), m_emptyState);
        hint->setAlignment(Qt::AlignHCenter);
        hint->setWordWrap(true);
        QPalette hintPalette = hint->palette();
        hintPalette.setColor(QPalette::WindowText, SettingsStyle::tertiary(hintPalette));
        hint->setPalette(hintPalette);
        column->addWidget(hint);
        sectionLayout->addWidget(m_emptyState);
    }

    m_list = new MacroListFrame(section);
    m_list->setObjectName(QStringLiteral("macroList"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    // Rows lie 1 apart, with no margin around them; the inner padding comes from each row's own
    // layout.
    m_listLayout->setSpacing(1);
    sectionLayout->addWidget(m_list);

    stack->addWidget(new SettingsCard(QStringLiteral("Voice Macros"), QStringLiteral("music.mic"), section, content));
    // The stretch takes the spare height, so the card stays at the top when the list is short.
    stack->addStretch(1);

    // The signal carries the new list before it is stored; the page shows that list.
    connect(&appState, &AppState::voiceMacrosChanged, this, &VoiceMacrosSettingsView::rebuild);
    // The signal reports later changes only, so the list that exists now is drawn by hand.
    rebuild(appState.voiceMacros());
}

void VoiceMacrosSettingsView::addMacro()
{
    // Every way of closing the sheet clears the edited macro, so an add starts empty.
    m_editingMacro.reset();
    showSheet();
}

// The macro is copied into m_editingMacro before the sheet is made, because showSheet() passes
// that member to the editor: a value there means editing, none means adding.
void VoiceMacrosSettingsView::editMacro(const VoiceMacro& macro)
{
    m_editingMacro = macro;
    showSheet();
}

// Works on a copy of the list and stores it whole; the row disappears when the change signal
// reaches rebuild(). Every macro with the id is removed, and an unknown id leaves the contents as
// they were.
void VoiceMacrosSettingsView::deleteMacro(const QUuid& id)
{
    QList<VoiceMacro> macros = m_appState.voiceMacros();
    macros.removeIf([&id](const VoiceMacro& macro) { return macro.id == id; });
    m_appState.setVoiceMacros(macros);
}

void VoiceMacrosSettingsView::showSheet()
{
    // One sheet at a time. The QPointer also turns null by itself if the dialog is destroyed, so a
    // dead sheet can't block the next one.
    if (m_editor)
        return;
    m_showingAddMacro = true;
    m_editor = new VoiceMacroEditorView(m_appState, m_editingMacro, this);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    // finished() comes with every way of closing: the buttons, Escape, the window's close.
    connect(m_editor, &QDialog::finished, this, &VoiceMacrosSettingsView::sheetClosed);
    // open() returns at once and does not wait for an answer; the rest of the work happens in
    // sheetClosed().
    m_editor->open();
}

void VoiceMacrosSettingsView::sheetClosed()
{
    m_showingAddMacro = false;
    m_editingMacro.reset();
    // The dialog is still emitting finished() here, so it is deleted later from the event loop.
    // Clearing the pointer now lets a new sheet open before that happens.
    if (m_editor)
        m_editor->deleteLater();
    m_editor = nullptr;
}

// Throws away all rows and builds new ones from the given list, not from AppState, which may still
// hold the old list when the signal arrives. An empty list shows the empty state in place of the
// frame.
void VoiceMacrosSettingsView::rebuild(const QList<VoiceMacro>& macros)
{
    // A row may be the sender of the click that changed the list.
    for (QWidget* row : m_rows) {
        // The old row lives until the event loop deletes it; hidden, it takes no space beside its
        // replacement in the layout.
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    m_emptyState->setVisible(macros.isEmpty());
    m_list->setVisible(!macros.isEmpty());
    for (const VoiceMacro& macro : macros) {
        auto* row = new QWidget(m_list);
        row->setObjectName(QStringLiteral("macroRow"));
        // The id as text in upper case and without braces, so a row can be matched to its macro
        // from outside.
        row->setProperty("macroID", macro.id.toString(QUuid::WithoutBraces).toUpper());
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(4);
        auto* top = new QHBoxLayout;
        QLabel* command = SettingsStyle::label(macro.command, SettingsStyle::headline(), row);
        command->setObjectName(QStringLiteral("macroCommand"));
        // A long command wraps within the row, so the row's buttons stay in the window.
        command->setWordWrap(true);
        top->addWidget(command, 1);
        auto* edit = new QPushButton(QStringLiteral("Изменить"), row);
        edit->setObjectName(QStringLiteral("editMacroButton"));
        edit->setFlat(true);
        edit->setFont(SettingsStyle::caption());
        // The lambda holds its own copy of the macro, since the button outlives both the loop
        // variable and the list passed in.
        connect(edit, &QPushButton::clicked, this, [this, macro] { editMacro(macro); });
        top->addWidget(edit);
        auto* remove = new QPushButton(QStringLiteral("Delete"), row);
        remove->setObjectName(QStringLiteral("deleteMacroButton"));
        remove->setFlat(true);
        remove->setFont(SettingsStyle::caption());
        QPalette red = remove->palette();
        red.setColor(QPalette::ButtonText, SettingsStyle::systemRed());
        remove->setPalette(red);
        // Deleting needs just the id, so the lambda keeps that and not the whole macro.
        const QUuid id = macro.id;
        connect(remove, &QPushButton::clicked, this, [this, id] { deleteMacro(id); });
        top->addWidget(remove);
        column->addLayout(top);
        auto* payload = new TwoLineLabel(macro.payload, row);
        payload->setObjectName(QStringLiteral("macroPayload"));
        // The label first cut its text with the font it was built with; the resize that follows
        // when the row is laid out cuts it again with this one.
        payload->setFont(SettingsStyle::caption());
        QPalette secondary = payload->palette();
        secondary.setColor(QPalette::WindowText, SettingsStyle::secondary(secondary));
        payload->setPalette(secondary);
        column->addWidget(payload);
        m_listLayout->addWidget(row);
        m_rows.append(row);
    }
    m_list->update();
}
