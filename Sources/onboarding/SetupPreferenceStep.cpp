/*
 * Shows one preference, picked by the kind given at construction, under a header: a vocabulary
 * editor, the edit mode controls, a start-at-login toggle or a choice of two overlay styles. The
 * constructor builds the controls of that kind alone, then subscribes to the view's refreshed
 * signal and calls refresh once for the first values. Data runs both ways: user input goes
 * straight to the view or the app state, and refresh copies the stored values back into the
 * controls. The m_updating flag keeps that copying from being taken for input by the handlers that
 * check it.
 */
#include "onboarding/SetupPreferenceStep.h"

#include "platform/AppName.h"
#include "app/AppState.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"
#include "onboarding/OverlayStyleOptionRow.h"
#include "onboarding/SetupChrome.h"
#include "onboarding/SetupView.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

namespace {
// The system's red.
const QColor kRed(255, 59, 48);

// Filled by position in headerFor, so the members must keep this order.
struct Header {
    QString symbol, title, subtitle;
};

// The overlay style leaves the switch and is answered by the last return, which leaves no path
// without a header.
Header headerFor(SetupPreferenceStep::Kind kind)
{
    switch (kind) {
    case SetupPreferenceStep::Kind::vocabulary:
        return {
            QStringLiteral("text.book.closed.fill"), QStringLiteral("Свой словарь"),
            QStringLiteral("Добавь слова и фразы, которые нужно сохранять при обработке — имена, термины, бренды.")};
    case SetupPreferenceStep::Kind::commandMode:
        return {QStringLiteral("pencil"), QStringLiteral("Режим редактирования"),
                QStringLiteral("Меняй выделенный текст голосовой командой вместо обычной диктовки — «перепиши "
                               "формальнее», «сделай список».")};
    case SetupPreferenceStep::Kind::launchAtLogin:
        return {QStringLiteral("sunrise.fill"), QStringLiteral("Запускать при входе"),
                QStringLiteral("Запускать ") + AppName::displayName() +
                    QStringLiteral(" автоматически при входе — чтобы был всегда наготове.")};
    case SetupPreferenceStep::Kind::overlayStyle:
        break;
    }
    return {QStringLiteral("rectangle.dashed"), QStringLiteral("Стиль виджета записи"),
            QStringLiteral("Выбери, как выглядит индикатор записи. Можно поменять позже в настройках.")};
}

// A block of controls on the control background with rounded corners.
QFrame* block(const QString& name, int radius, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    // The selector names this one frame because QLabel is itself a QFrame: a bare QFrame rule
    // would also give every label inside the block its own background and corners. The name passed
    // in is thus part of the styling as well as the object's name. With "commandModeBlock" and 10
    // the rule begins "QFrame#commandModeBlock" and ends with a radius of 10px.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: %3px; }")
                             .arg(name, T::surfaceTop().name())
                             .arg(radius));
    return frame;
}

QLabel* explanation(const QString& text, QWidget* parent)
{
    QLabel* label = ThemeLabel::plain(text, T::Typography::body(12.5), T::warm(), parent);
    // Lets the sentence fold to the width of its block instead of forcing the step wider.
    label->setWordWrap(true);
    return label;
}
} // namespace

SetupPreferenceStep::SetupPreferenceStep(Kind kind, SetupView& view, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_view(view)
{
    // Indexed by the kind's integer value, so the names must stand in the order of the
    // enumerators, and a new kind needs an entry here.
    static const char* const names[] = {"vocabularyStep", "commandModeStep", "launchAtLoginStep", "overlayStyleStep"};
    setObjectName(QString::fromLatin1(names[int(kind)]));
    const Header header = headerFor(kind);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(24);
    column->addWidget(SetupChrome::brandStepHero(header.symbol, header.title, header.subtitle, std::nullopt, this));
    // Just one builder runs, so the control pointers of the other kinds are never set by it. Code
    // that uses them has to branch on the kind first, as refresh does.
    switch (kind) {
    case Kind::vocabulary:
        column->addWidget(buildVocabulary());
        break;
    case Kind::commandMode:
        column->addWidget(buildCommandMode());
        break;
    case Kind::launchAtLogin:
        column->addWidget(buildLaunchAtLogin());
        break;
    case Kind::overlayStyle:
        column->addSpacing(6);
        column->addWidget(buildOverlayStyle());
        break;
    }
    column->addStretch(1);
    // Connected after the controls are built, since refresh uses them without checking. The direct
    // call that follows fills them in without waiting for the view's next signal.
    connect(&m_view, &SetupView::refreshed, this, &SetupPreferenceStep::refresh);
    refresh();
}

QWidget* SetupPreferenceStep::buildVocabulary()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(
        ThemeLabel::plain(QStringLiteral("Словарь"), T::Typography::body(14, QFont::DemiBold), T::ink(), box));
    m_vocabulary = new QPlainTextEdit(box);
    m_vocabulary->setObjectName(QStringLiteral("vocabularyEditor"));
    m_vocabulary->setTabChangesFocus(true); // a list of terms has no use for a tab
    m_vocabulary->setFont(T::Typography::mono(13, QFont::Normal));
    m_vocabulary->setMinimumHeight(130);
    m_vocabulary->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; } "
                       "QPlainTextEdit:focus { border: 2px solid %2; }")
            .arg(T::withOpacity(T::warm(), 0.3).name(QColor::HexArgb), T::focusRing().name(QColor::HexArgb)));
    // Set before the handler is connected, so loading the draft is not reported back to the view
    // as an edit.
    m_vocabulary->setPlainText(m_view.state().customVocabularyInput);
    // Every change sends the whole text to the view, unsplit. The signal also fires when refresh
    // replaces the text, and the flag stops that from being written back.
    connect(m_vocabulary, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updating)
            m_view.setCustomVocabularyInput(m_vocabulary->toPlainText());
    });
    column->addWidget(m_vocabulary);
    column->addWidget(ThemeLabel::plain(QStringLiteral("Разделяй запятыми, переносами строк или точкой с запятой."),
                                        T::Typography::body(11), T::warm(), box));
    return box;
}

QWidget* SetupPreferenceStep::buildCommandMode()
{
    QFrame* box = block(QStringLiteral("commandModeBlock"), 10, this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    m_commandModeToggle = new QCheckBox(QStringLiteral("Включить режим редактирования"), box);
    m_commandModeToggle->setObjectName(QStringLiteral("commandModeToggle"));
    // Unlike clicked, toggled also fires for setChecked, so without the flag each refresh that
    // changes the box would write the setting again.
    connect(m_commandModeToggle, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_updating)
            m_view.appState().shortcutPreferences().setCommandModeEnabled(on);
    });
    column->addWidget(m_commandModeToggle);

    auto* styleLine = new QHBoxLayout;
    styleLine->addWidget(new QLabel(QStringLiteral("Способ вызова"), box));
    // The group lays nothing out; it makes the segments exclusive and reports clicks by id.
    auto* segments = new QButtonGroup(box);
    segments->setExclusive(true);
    const QList<CommandModeStyle> styles = CommandModeStyles::allCases();
    // The position in the list of styles serves three times: as the button's id, as its slot in
    // m_styleSegments and as the index that refresh looks up. The segment at position 1 has id 1,
    // and clicking it selects styles[1]. The array therefore needs exactly one slot for each
    // listed style.
    for (int i = 0; i < styles.size(); ++i) {
        auto* segment = new QPushButton(CommandModeStyles::title(styles[i]), box);
        segment->setObjectName(QStringLiteral("commandModeStyle_") + CommandModeStyles::rawValue(styles[i]));
        segment->setCheckable(true);
        segments->addButton(segment, i);
        styleLine->addWidget(segment);
        m_styleSegments[i] = segment;
    }
    styleLine->addStretch(1);
    // The list is captured by value because the handler outlives this function.
    connect(segments, &QButtonGroup::idClicked, this, [this, styles](int id) {
        if (!m_updating)
            m_view.appState().shortcutPreferences().setCommandModeStyleChecked(styles[id]);
    });
    column->addLayout(styleLine);

    m_explanation = new QWidget(box);
    m_explanation->setObjectName(QStringLiteral("commandModeExplanation"));
    // The effect covers the whole container, so a single value dims both explanations and the key
    // picker. The widget takes ownership of it; the member is kept to change the opacity later.
    m_explanationOpacity = new QGraphicsOpacityEffect(m_explanation);
    m_explanation->setGraphicsEffect(m_explanationOpacity);
    auto* explanationColumn = new QVBoxLayout(m_explanation);
    explanationColumn->setContentsMargins(0, 0, 0, 0);
    m_automaticText = explanation(QStringLiteral("Автоматический режим использует обычное сочетание для диктовки. "
                                                 "Если выделен текст — ") +
                                      AppName::displayName() + QStringLiteral(" изменит его вместо записи нового."),
                                  m_explanation);
    m_automaticText->setObjectName(QStringLiteral("automaticExplanation"));
    explanationColumn->addWidget(m_automaticText);
    // Holds the manual text and its key picker together, so that refresh can exchange them for the
    // automatic text in one step.
    m_manualBox = new QWidget(m_explanation);
    m_manualBox->setObjectName(QStringLiteral("manualExplanation"));
    auto* manualColumn = new QVBoxLayout(m_manualBox);
    manualColumn->setContentsMargins(0, 0, 0, 0);
    manualColumn->setSpacing(8);
    manualColumn->addWidget(explanation(QStringLiteral("Ручной режим срабатывает, только если ты удерживаешь "
                                                       "дополнительную клавишу вместе с обычным сочетанием."),
                                        m_manualBox));
    auto* pickerLine = new QHBoxLayout;
    pickerLine->addWidget(new QLabel(QStringLiteral("Доп. клавиша"), m_manualBox));
    m_modifierPicker = new QComboBox(m_manualBox);
    m_modifierPicker->setObjectName(QStringLiteral("commandModeModifierPicker"));
    // Each item carries its modifier's integer value. Reading and selecting go through that value,
    // so the order of the items does not matter.
    for (CommandModeManualModifier modifier : CommandModeManualModifiers::allCases())
        m_modifierPicker->addItem(CommandModeManualModifiers::title(modifier), int(modifier));
    // Connected after the items are added: the first item put into an empty box moves the index
    // from -1 to 0, which would otherwise be stored as the user's choice. An index of -1 means
    // nothing is selected and has no modifier to store.
    connect(m_modifierPicker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_updating && index >= 0)
            m_view.appState().shortcutPreferences().setCommandModeManualModifierChecked(
                CommandModeManualModifier(m_modifierPicker->itemData(index).toInt()));
    });
    pickerLine->addWidget(m_modifierPicker);
    pickerLine->addStretch(1);
    manualColumn->addLayout(pickerLine);
    explanationColumn->addWidget(m_manualBox);
    column->addWidget(m_explanation);

    // Starts with an empty text; refresh shows the line while there is a message about the chosen
    // key and hides it otherwise.
    m_validationLine = new QWidget(box);
    m_validationLine->setObjectName(QStringLiteral("commandModeValidation"));
    auto* validation = new QHBoxLayout(m_validationLine);
    validation->setContentsMargins(0, 0, 0, 0);
    validation->addWidget(SetupChrome::symbolLabel(QStringLiteral("xmark.circle.fill"), 12, kRed, m_validationLine));
    m_validationText = ThemeLabel::plain(QString(), T::Typography::body(11), kRed, m_validationLine);
    validation->addWidget(m_validationText, 1);
    column->addWidget(m_validationLine);
    return box;
}

QWidget* SetupPreferenceStep::buildLaunchAtLogin()
{
    QFrame* row = block(QStringLiteral("launchAtLoginBlock"), 8, this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 12, 12, 12);
    QLabel* icon = SetupChrome::symbolLabel(QStringLiteral("sunrise.fill"), 18, T::accent(), row);
    icon->setFixedWidth(24);
    line->addWidget(icon);
    m_launchAtLogin =
        new QCheckBox(QStringLiteral("Запускать ") + AppName::displayName() + QStringLiteral(" при входе"), row);
    m_launchAtLogin->setObjectName(QStringLiteral("launchAtLoginToggle"));
    // The toggle shows what AppState reports afterwards: a refused registration puts it back.
    connect(m_launchAtLogin, &QCheckBox::clicked, this, [this](bool on) {
        // This runs on clicked, which setChecked does not emit, so the refresh below can correct
        // the box without calling back into this handler. That is why it needs no check of
        // m_updating.
        m_view.appState().loginItem().setLaunchAtLogin(on);
        refresh();
    });
    line->addWidget(m_launchAtLogin, 1);
    return row;
}

QWidget* SetupPreferenceStep::buildOverlayStyle()
{
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Both rows share this pair of callables: one reads the current choice from the view, the
    // other stores a new one. Neither row keeps the choice itself, so the view remains the one
    // place where it is held. The callables capture this step, which owns the rows through `box`.
    const OverlayStyleOptionRow::Selection selection{[this] { return m_view.useCompactOverlay(); },
                                                     [this](bool compact) { m_view.setUseCompactOverlay(compact); }};
    // The flag in each entry is what the row is built with and also decides its object name below;
    // true stands for the compact overlay.
    const struct {
        const char* title;
        const char* subtitle;
        bool minimalist;
    } rows[] = {
        {"Компактный · 220×38",
         "Узкая пилюля прямо у верхнего края экрана. Только микро-микрофон и волна — без подписей. Минимум помех "
         "чужому "
         "интерфейсу.",
         true},
        {"Полная карточка · 380×92",
         "Editorial-карточка с надписями «Слушаю», подсказкой и крупной волной. Видно издалека, удобно если "
         "работаешь с большого экрана.",
         false},
    };
    // The bound has to match both the table above and the m_overlayRows array, since the index is
    // used for each. The titles go through fromUtf8 because they are narrow literals with Cyrillic
    // text.
    for (int i = 0; i < 2; ++i) {
        auto* row = new OverlayStyleOptionRow(QString::fromUtf8(rows[i].title), QString::fromUtf8(rows[i].subtitle),
                                              rows[i].minimalist, selection, box);
        row->setObjectName(rows[i].minimalist ? QStringLiteral("compactOverlayOption")
                                              : QStringLiteral("cardOverlayOption"));
        m_overlayRows[i] = row;
        column->addWidget(row);
    }
    return box;
}

// Without an effect, as in a step that did not build the edit mode controls, the explanation
// counts as fully opaque.
qreal SetupPreferenceStep::explanationOpacity() const
{
    return m_explanationOpacity ? m_explanationOpacity->opacity() : 1.0;
}

void SetupPreferenceStep::refresh()
{
    // The controls emit their signals synchronously inside the setters below, so the handlers see
    // the flag while it is set. It must be cleared on every way out: an early return in between
    // would leave it set, and later edits would be silently dropped.
    m_updating = true;
    const AppState& app = m_view.appState();
    switch (m_kind) {
    // The comparison matters while the user is typing: setPlainText moves the cursor to the start
    // and clears the undo history, so it must not run when the text is already the same.
    case Kind::vocabulary:
        // The editor is the draft's only writer; a draft set from elsewhere (the window
        // being shown) is taken over.
        if (m_vocabulary->toPlainText() != m_view.state().customVocabularyInput)
            m_vocabulary->setPlainText(m_view.state().customVocabularyInput);
        break;
    case Kind::commandMode: {
        const bool on = app.isCommandModeEnabled();
        const bool manual = app.commandModeStyle() == CommandModeStyle::manual;
        m_commandModeToggle->setChecked(on);
        // Checking one segment unchecks the other through the exclusive group. The lookup relies
        // on the current style being in the list, because indexOf gives -1 for a value it does not
        // find.
        m_styleSegments[CommandModeStyles::allCases().indexOf(app.commandModeStyle())]->setChecked(true);
        for (QAbstractButton* segment : m_styleSegments)
            segment->setEnabled(on);
        // Turning the mode off dims the explanation to half but leaves it readable, while the
        // segments and the picker are disabled.
        m_explanationOpacity->setOpacity(on ? 1.0 : 0.5);
        m_automaticText->setVisible(!manual);
        m_manualBox->setVisible(manual);
        // The entry is found by its stored value. A modifier without an entry gives -1, which
        // leaves the box with no selection.
        m_modifierPicker->setCurrentIndex(m_modifierPicker->findData(int(app.commandModeManualModifier())));
        // With the mode on and the automatic style chosen, the picker is disabled as well as
        // hidden; it takes input when both conditions hold.
        m_modifierPicker->setEnabled(on && manual);
        // Asked again on each refresh, so the line disappears as soon as there is no message; the
        // text is then emptied too.
        const std::optional<QString> message = app.shortcutPreferences().commandModeManualModifierValidationMessage();
        m_validationLine->setVisible(message.has_value());
        m_validationText->setText(message.value_or(QString()));
        break;
    }
    case Kind::launchAtLogin:
        // Takes the value reported by the login item, not the one last clicked, so the box ends up
        // showing the actual outcome.
        m_launchAtLogin->setChecked(app.loginItem().launchAtLogin());
        break;
    case Kind::overlayStyle:
        // The rows are told to read the choice again through the callables they were given.
        for (OverlayStyleOptionRow* row : m_overlayRows)
            row->refresh();
        break;
    }
    // From here on, changes in the controls count as the user's again.
    m_updating = false;
}
