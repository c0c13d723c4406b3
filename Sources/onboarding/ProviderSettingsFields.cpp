/*
 * Builds the provider form and keeps its text rows in step with AppState. makeRow() creates each
 * field with its button and records both in m_rows, through which the other methods find them.
 * Three rows show texts owned by the host as BoundText; the five model rows keep their draft in
 * the field itself, and hostText() tells the two kinds apart. Return or a loss of focus leads to
 * commit(), the button to pressButton(), and both write through assign(). In the other direction,
 * change signals of AppState update the model fields, the language picker and the streaming
 * toggle.
 */
#include "onboarding/ProviderSettingsFields.h"

#include "app/AppState.h"
#include "ui/BoundText.h"
#include "ui/SettingsStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

QLabel* title(const QString& text, QWidget* parent)
{
    return SettingsStyle::label(text, SettingsStyle::caption(QFont::DemiBold), parent);
}

// A block of the form: title, row and (optionally) caption, 6 apart.
QWidget* block(const QString& titleText, QWidget* row, const QString& captionText, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(title(titleText, widget));
    // makeRow() created the row as a child of the form; here the block takes it over, so the two
    // are shown, hidden and destroyed together.
    row->setParent(widget);
    layout->addWidget(row);
    if (!captionText.isEmpty())
        layout->addWidget(SettingsStyle::caption(captionText, widget));
    return widget;
}

// The stem of a row's object names: makeRow() appends "Field" and "Button", so the base address
// gives "apiBaseURLField" and "apiBaseURLButton". Code or style sheets that look widgets up by
// name depend on these strings.
const char* objectNameOf(ProviderSettingsFields::Row row)
{
    using Row = ProviderSettingsFields::Row;
    switch (row) {
    case Row::apiBaseURL:
        return "apiBaseURL";
    case Row::postProcessingModel:
        return "postProcessingModel";
    case Row::postProcessingFallbackModel:
        return "postProcessingFallbackModel";
    case Row::contextModel:
        return "contextModel";
    case Row::transcriptionModel:
        return "transcriptionModel";
    case Row::transcriptionAPIURL:
        return "transcriptionAPIURL";
    case Row::transcriptionAPIKey:
        return "transcriptionAPIKey";
    case Row::realtimeStreamingModel:
        return "realtimeStreamingModel";
    }
    // Reached only for a value outside the enum. The switch has no default, which lets the
    // compiler warn when a new row is not handled.
    return "";
}

// These are exactly the rows for which hostText() returns null. A new row must be added either
// here or there, or its field would never be filled when the form is shown.
bool isModelDraft(ProviderSettingsFields::Row row)
{
    using Row = ProviderSettingsFields::Row;
    return row == Row::postProcessingModel || row == Row::postProcessingFallbackModel || row == Row::contextModel ||
           row == Row::transcriptionModel || row == Row::realtimeStreamingModel;
}

} // namespace

// The state and the three texts are held by reference, so they must outlive the form.
ProviderSettingsFields::ProviderSettingsFields(AppState& appState, BoundText& apiBaseURLInput,
                                               BoundText& transcriptionAPIURLInput, BoundText& transcriptionAPIKeyInput,
                                               bool showsModelDescription, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_apiBaseURLInput(apiBaseURLInput),
      m_transcriptionAPIURLInput(transcriptionAPIURLInput), m_transcriptionAPIKeyInput(transcriptionAPIKeyInput)
{
    setObjectName(QStringLiteral("providerSettingsFields"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    const QString byDefault = QStringLiteral("По умолчанию");
    layout->addWidget(title(QStringLiteral("Base URL API"), this));
    layout->addWidget(SettingsStyle::caption(
        QStringLiteral("Поменяй, чтобы подключиться к другому OpenAI-совместимому провайдеру."), this));
    // This row does not use block(), because its caption stands above the field instead of below
    // it.
    layout->addWidget(makeRow(Row::apiBaseURL, PreferenceDefaults::defaultAPIBaseURL(), true, byDefault));
    if (showsModelDescription) {
        m_modelDescription = SettingsStyle::caption(
            QStringLiteral("Если используешь другого провайдера — укажи здесь ID его моделей."), this);
        m_modelDescription->setObjectName(QStringLiteral("modelDescription"));
        layout->addWidget(m_modelDescription);
    }

    layout->addWidget(
        block(QStringLiteral("Модель пост-обработки"),
              makeRow(Row::postProcessingModel, PreferenceDefaults::defaultPostProcessingModel(), false, byDefault),
              QStringLiteral("Используется для очистки текста и преобразований в режиме редактирования."), this));
    layout->addWidget(block(
        QStringLiteral("Резервная модель пост-обработки"),
        makeRow(Row::postProcessingFallbackModel, PreferenceDefaults::defaultPostProcessingFallbackModel(), false,
                byDefault),
        QStringLiteral("Используется как резервная модель при повторных попытках очистки и редактирования."), this));
    layout->addWidget(block(QStringLiteral("Контекстная модель"),
                            makeRow(Row::contextModel, PreferenceDefaults::defaultContextModel(), false, byDefault),
                            QStringLiteral("Используется для определения контекста; если анализ скриншота не "
                                           "удался — пробует только по тексту."),
                            this));
    layout->addWidget(
        block(QStringLiteral("Модель распознавания"),
              makeRow(Row::transcriptionModel, PreferenceDefaults::defaultTranscriptionModel(), false, byDefault),
              QStringLiteral("Используется для преобразования речи в текст."), this));

    // Language block.
    {
        m_languagePicker = new QComboBox(this);
        m_languagePicker->setObjectName(QStringLiteral("transcriptionLanguagePicker"));
        m_languagePicker->setAccessibleName(QStringLiteral("Язык распознавания"));
        for (const PreferenceDefaults::LanguageOption& option : PreferenceDefaults::transcriptionLanguageOptions())
            m_languagePicker->addItem(option.name, option.code);
        // findData() gives -1 for a code that is not in the list, and the picker then shows no
        // selection instead of a wrong language.
        m_languagePicker->setCurrentIndex(m_languagePicker->findData(appState.transcriptionLanguage()));
        // activated is sent only for a choice made by the user. Setting the index from the state
        // therefore does not write the value back.
        connect(m_languagePicker, &QComboBox::activated, this, [this](int index) {
            m_appState.setTranscriptionLanguage(m_languagePicker->itemData(index).toString());
        });
        connect(&appState, &AppState::transcriptionLanguageChanged, this,
                [this](const QString& code) { m_languagePicker->setCurrentIndex(m_languagePicker->findData(code)); });
        auto* picker = new QWidget(this);
        auto* pickerLayout = new QHBoxLayout(picker);
        pickerLayout->setContentsMargins(0, 0, 0, 0);
        pickerLayout->addWidget(m_languagePicker);
        pickerLayout->addStretch(1);
        layout->addWidget(block(QStringLiteral("Язык распознавания"), picker,
                                QStringLiteral("Hint to the transcription model. Auto-detect works for most users. "
                                               "Pick a specific language if you see wrong-script characters (for "
                                               "example Chinese) appear in your output."),
                                this));
    }

    layout->addWidget(block(QStringLiteral("URL API распознавания"),
                            makeRow(Row::transcriptionAPIURL, QStringLiteral("Uses Base URL API when empty"), true,
                                    QStringLiteral("Clear")),
                            {}, this));
    layout->addWidget(block(
        QStringLiteral("API-ключ распознавания"),
        makeRow(Row::transcriptionAPIKey, QStringLiteral("Uses API-ключ when empty"), true, QStringLiteral("Clear")),
        {}, this));
    // field() can be used only after makeRow() has entered the row in m_rows.
    field(Row::transcriptionAPIKey)->setEchoMode(QLineEdit::Password);

    layout->addWidget(SettingsStyle::divider(Qt::Horizontal, this));
    m_streamingToggle = new QCheckBox(QStringLiteral("Stream audio while recording (realtime)"), this);
    m_streamingToggle->setObjectName(QStringLiteral("realtimeStreamingToggle"));
    m_streamingToggle->setChecked(appState.realtimeStreamingEnabled());
    // clicked, unlike toggled, is not sent by setChecked(), so a change coming from the state does
    // not return to it as a new setting.
    connect(m_streamingToggle, &QCheckBox::clicked, this,
            [this](bool on) { m_appState.setRealtimeStreamingEnabled(on); });
    connect(&appState, &AppState::realtimeStreamingEnabledChanged, m_streamingToggle, &QCheckBox::setChecked);
    layout->addWidget(m_streamingToggle);
    layout->addWidget(SettingsStyle::caption(
        QStringLiteral(
            "Передаёт аудио через /v1/realtime WebSocket провайдера — распознавание идёт прямо во время речи."),
        this));
    layout->addWidget(block(QStringLiteral("Модель распознавания в реальном времени"),
                            makeRow(Row::realtimeStreamingModel,
                                    QStringLiteral("Требуется некоторыми провайдерами, например gpt-4o-transcribe"),
                                    false, QStringLiteral("Сбросить")),
                            QStringLiteral("Используется только при стриминге. Оставь пустым, если провайдер сам "
                                           "подставляет модель."),
                            this));

    // The host's texts: the field shows each change, and typing writes it back.
    for (const Row row : {Row::apiBaseURL, Row::transcriptionAPIURL, Row::transcriptionAPIKey}) {
        BoundText* text = hostText(row);
        QLineEdit* edit = field(row);
        // The first value is set before the connections are made. It still reaches
        // updateButtonVisibility() through the textChanged connection from makeRow().
        edit->setText(text->value());
        // textEdited reports typing only, not setText(), so showing a host's value does not send
        // it back.
        connect(edit, &QLineEdit::textEdited, text, &BoundText::setValue);
        // The comparison matters while typing: the edit itself comes back through this signal, and
        // setting the same text again would move the cursor to the end.
        connect(text, &BoundText::changed, edit, [edit](const QString& value) {
            if (edit->text() != value)
                edit->setText(value);
        });
    }
    // A field that is still empty has sent no textChanged, so its clear button would stay visible
    // without this first pass. The model fields are empty at this point; showEvent() fills them
    // later.
    for (int i = 0; i < rowCount; ++i)
        updateButtonVisibility(Row(i));

    // An outside change reaches a model draft unless its field is being edited.
    connect(&appState, &AppState::postProcessingModelChanged, this,
            [this](const QString& v) { followModel(Row::postProcessingModel, v); });
    connect(&appState, &AppState::postProcessingFallbackModelChanged, this,
            [this](const QString& v) { followModel(Row::postProcessingFallbackModel, v); });
    connect(&appState, &AppState::contextModelChanged, this,
            [this](const QString& v) { followModel(Row::contextModel, v); });
    connect(&appState, &AppState::transcriptionModelChanged, this,
            [this](const QString& v) { followModel(Row::transcriptionModel, v); });
    connect(&appState, &AppState::realtimeStreamingModelChanged, this,
            [this](const QString& v) { followModel(Row::realtimeStreamingModel, v); });
}

// Creates the field and button of one row and wires them to the handlers by row value. The
// returned widget belongs to the form until a layout or block() takes it.
QWidget* ProviderSettingsFields::makeRow(Row row, const QString& placeholder, bool monospaced,
                                         const QString& buttonTitle)
{
    auto* widget = new QWidget(this);
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* edit = new QLineEdit(widget);
    edit->setObjectName(QString::fromLatin1(objectNameOf(row)) + QStringLiteral("Field"));
    edit->setPlaceholderText(placeholder);
    if (monospaced)
        edit->setFont(SettingsStyle::monospacedBody());
    // QLineEdit has no signal for each loss of focus, so the form watches the field's events in
    // eventFilter().
    edit->installEventFilter(this);
    auto* button = new QPushButton(buttonTitle, widget);
    button->setObjectName(QString::fromLatin1(objectNameOf(row)) + QStringLiteral("Button"));
    button->setFont(SettingsStyle::caption());
    layout->addWidget(edit, 1);
    layout->addWidget(button);
    // Has to come before any text change, since the handlers connected below look the widgets up
    // here.
    m_rows[int(row)] = RowWidgets{edit, button};

    // Return leaves the focus in the field, so leaving it later commits a second time. For rows
    // other than the base address that second commit assigns nothing if the stored value already
    // matches.
    connect(edit, &QLineEdit::returnPressed, this, [this, row] { commit(row); });
    connect(edit, &QLineEdit::textChanged, this, [this, row] { updateButtonVisibility(row); });
    // If the click takes the focus from the field, the typed text is committed first and the
    // button's value then replaces it.
    connect(button, &QPushButton::clicked, this, [this, row] { pressButton(row); });
    return widget;
}

bool ProviderSettingsFields::eventFilter(QObject* watched, QEvent* event)
{
    // Every focus loss commits, also when the text did not change (editingFinished
    // would skip that case).
    if (event->type() == QEvent::FocusOut) {
        for (int i = 0; i < rowCount; ++i)
            if (watched == m_rows[i].field)
                commit(Row(i));
    }
    // The base method returns false, so the field still handles the focus event itself, for
    // example to stop its cursor blinking.
    return QWidget::eventFilter(watched, event);
}

void ProviderSettingsFields::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. Skipping it keeps a draft that is still being typed; a show made by the program
    // reloads the stored values.
    if (!event->spontaneous())
        loadDrafts();
}

// Replaces the model drafts with the stored values, which drops text that was not committed. Host
// rows are left out, because their text follows the BoundText.
void ProviderSettingsFields::loadDrafts()
{
    for (int i = 0; i < rowCount; ++i) {
        if (!isModelDraft(Row(i)))
            continue;
        const QString value = storedValue(Row(i));
        if (field(Row(i))->text() != value)
            field(Row(i))->setText(value);
    }
}

void ProviderSettingsFields::followModel(Row row, const QString& value)
{
    QLineEdit* edit = field(row);
    // A focused field keeps its text even though the stored model has changed. When it loses the
    // focus, commit() finds the difference and writes the field's text over the outside change.
    if (!edit->hasFocus() && edit->text() != value)
        edit->setText(value);
}

// Null means that the row has no host text and its field holds the draft. commit() and
// pressButton() choose by this result where to read and write the text.
BoundText* ProviderSettingsFields::hostText(Row row) const
{
    switch (row) {
    case Row::apiBaseURL:
        return &m_apiBaseURLInput;
    case Row::transcriptionAPIURL:
        return &m_transcriptionAPIURLInput;
    case Row::transcriptionAPIKey:
        return &m_transcriptionAPIKeyInput;
    default:
        return nullptr;
    }
}

// The value AppState holds now, which can differ from the field while a draft is being typed.
// commit() compares against it to avoid needless assignments.
QString ProviderSettingsFields::storedValue(Row row) const
{
    switch (row) {
    case Row::apiBaseURL:
        return m_appState.apiBaseURL();
    case Row::postProcessingModel:
        return m_appState.postProcessingModel();
    case Row::postProcessingFallbackModel:
        return m_appState.postProcessingFallbackModel();
    case Row::contextModel:
        return m_appState.contextModel();
    case Row::transcriptionModel:
        return m_appState.transcriptionModel();
    case Row::transcriptionAPIURL:
        return m_appState.transcriptionAPIURL();
    case Row::transcriptionAPIKey:
        return m_appState.transcriptionAPIKey();
    case Row::realtimeStreamingModel:
        return m_appState.realtimeStreamingModel();
    }
    return {};
}

// The single way from the text rows into AppState. It stores the value as given; trimming and
// defaults are the caller's part.
void ProviderSettingsFields::assign(Row row, const QString& value)
{
    switch (row) {
    case Row::apiBaseURL:
        m_appState.setApiBaseURL(value);
        break;
    case Row::postProcessingModel:
        m_appState.setPostProcessingModel(value);
        break;
    case Row::postProcessingFallbackModel:
        m_appState.setPostProcessingFallbackModel(value);
        break;
    case Row::contextModel:
        m_appState.setContextModel(value);
        break;
    case Row::transcriptionModel:
        m_appState.setTranscriptionModel(value);
        break;
    case Row::transcriptionAPIURL:
        m_appState.setTranscriptionAPIURL(value);
        break;
    case Row::transcriptionAPIKey:
        m_appState.setTranscriptionAPIKey(value);
        break;
    case Row::realtimeStreamingModel:
        m_appState.setRealtimeStreamingModel(value);
        break;
    }
}

void ProviderSettingsFields::commit(Row row)
{
    BoundText* text = hostText(row);
    // Spaces at the ends are dropped: " abc " becomes "abc" in the field and in the state. Only
    // the base address replaces an empty text with its default; an empty model or transcription
    // value stays empty and is stored that way.
    QString trimmed = (text ? text->value() : field(row)->text()).trimmed();
    if (row == Row::apiBaseURL && trimmed.isEmpty())
        trimmed = PreferenceDefaults::defaultAPIBaseURL();
    // The visible text is cleaned before the state is written, so a change signal from AppState
    // finds the field already equal and leaves it alone.
    if (text)
        text->setValue(trimmed);
    else if (field(row)->text() != trimmed)
        field(row)->setText(trimmed);
    // The base address is assigned on every commit, so its persistence and the rebuild
    // of the context service always run; the others only when they change.
    if (row == Row::apiBaseURL || trimmed != storedValue(row))
        assign(row, trimmed);
}

// Resets the base address and four of the models to their defaults, and empties the remaining
// three rows. Unlike commit(), it assigns even when the value is the one already stored.
void ProviderSettingsFields::pressButton(Row row)
{
    QString value;
    switch (row) {
    case Row::apiBaseURL:
        value = PreferenceDefaults::defaultAPIBaseURL();
        break;
    case Row::postProcessingModel:
        value = PreferenceDefaults::defaultPostProcessingModel();
        break;
    case Row::postProcessingFallbackModel:
        value = PreferenceDefaults::defaultPostProcessingFallbackModel();
        break;
    case Row::contextModel:
        value = PreferenceDefaults::defaultContextModel();
        break;
    case Row::transcriptionModel:
        value = PreferenceDefaults::defaultTranscriptionModel();
        break;
    // These rows have no default to return to, so the value stays empty.
    case Row::transcriptionAPIURL:
    case Row::transcriptionAPIKey:
    case Row::realtimeStreamingModel:
        break;
    }
    // Host rows are set through the BoundText, whose signal then updates the field. Calling
    // setText() on the field would not send textEdited, and the host would keep its old value.
    if (BoundText* text = hostText(row))
        text->setValue(value);
    else
        field(row)->setText(value);
    assign(row, value);
}

// Hides the button of a row that is already empty, where pressing it would change nothing visible.
// A text of spaces counts as empty, as it does in commit().
void ProviderSettingsFields::updateButtonVisibility(Row row)
{
    // The other rows reset to a default, which is useful with an empty field too, so their buttons
    // stay visible.
    if (row != Row::transcriptionAPIURL && row != Row::transcriptionAPIKey && row != Row::realtimeStreamingModel)
        return;
    // Follows the text being typed, not the stored value.
    button(row)->setVisible(!field(row)->text().trimmed().isEmpty());
}
