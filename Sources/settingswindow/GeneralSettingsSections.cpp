// The General page's sections from the provider key to the permissions, and the redraw
// that keeps their controls on AppState's values.
#include "settingswindow/GeneralSettingsView.h"

#include "platform/AppName.h"
#include "app/AppState.h"
#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"
#include "onboarding/GitHubMetadataCache.h"
#include "platform/LoginItemService.h"
#include "platform/SystemAudioStatus.h"
#include "platform/UserDefaults.h"
#include "ui/BoundText.h"
#include "settingswindow/MicrophoneOptionRow.h"
#include "settingswindow/OverlayStyleChoiceRow.h"
#include "settingswindow/PermissionRowBackground.h"
#include "onboarding/ProviderKeyCheck.h"
#include "onboarding/ProviderSettingsFields.h"
#include "ui/SettingsStyle.h"
#include "shortcuts/CommandModeStyle.h"
#include "shortcuts/DictationShortcutEditor.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Builds the settings controls section by section and ties them to stored values. A builder makes
// a column of widgets, keeps the ones that change later in members and wires user actions to
// setters, mostly on AppState. refresh() goes the other way and writes the current values into the
// controls, using those members unchecked, so the sections must be built before it first runs.
// Check boxes and pickers listen to signals that a programmatic change does not raise, while
// sliders and the vocabulary editor rely on the shared m_fillingDrafts flag. The provider key has
// its own cycle, ending in refreshKeyStatus().
const QStringList& outputLanguageOptions()
{
    // These texts are values as well as labels: the picker hands the chosen one to
    // setOutputLanguage(), and refresh() looks the stored text up again. Reword an entry and a
    // setting saved under the old wording matches no item. The empty first entry stands for no
    // chosen language.
    static const QStringList options{
        QString(),
        QStringLiteral("Английский"),
        QStringLiteral("Китайский (упрощённый)"),
        QStringLiteral("Китайский (традиционный)"),
        QStringLiteral("Испанский"),
        QStringLiteral("Французский"),
        QStringLiteral("Японский"),
        QStringLiteral("Корейский"),
        QStringLiteral("Немецкий"),
        QStringLiteral("Португальский"),
    };
    return options;
}

// Hands back two things: the container as the result and its layout through the reference, whose
// earlier value is overwritten. The container owns the layout, so the caller only fills it.
// Margins are zero so that a nested row lines up with its column.
QWidget* hbox(QWidget* parent, int spacing, QHBoxLayout*& layout)
{
    auto* widget = new QWidget(parent);
    layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

// A widget holds one graphics effect at a time and deletes the old one when another is set. The
// existing opacity effect is therefore reused, since refresh() calls this at each redraw. An
// effect of another kind on the widget would be replaced. At 1.0 the effect stays installed and
// merely draws at full strength.
void setOpacity(QWidget* widget, qreal opacity)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

} // namespace

// ----- Provider key and output language

QWidget* GeneralSettingsView::apiKeySection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 10, layout);
    layout->addWidget(SettingsStyle::caption(
        AppName::displayName() +
            QStringLiteral(" uses the configured transcription model with your selected OpenAI-compatible provider."),
        widget));

    QHBoxLayout* rowLayout = nullptr;
    QWidget* row = hbox(widget, 8, rowLayout);
    m_apiKeyField = new QLineEdit(row);
    m_apiKeyField->setObjectName(QStringLiteral("apiKeyField"));
    m_apiKeyField->setEchoMode(QLineEdit::Password);
    m_apiKeyField->setPlaceholderText(QStringLiteral("Введи свой Groq API-ключ"));
    m_apiKeyField->setFont(SettingsStyle::monospacedBody());
    // An edit makes the last verdict stale, so both outcomes are dropped as soon as the text
    // changes. textChanged also fires for setText(), and refreshKeyStatus() uses the two status
    // labels created further down, so the field's text must not be set before this builder has
    // finished.
    connect(m_apiKeyField, &QLineEdit::textChanged, this, [this] {
        m_keyValidationError.reset();
        m_keyValidationSuccess = false;
        refreshKeyStatus();
    });
    rowLayout->addWidget(m_apiKeyField, 1);
    m_saveKeyButton = new QPushButton(QStringLiteral("Save"), row);
    m_saveKeyButton->setObjectName(QStringLiteral("saveKeyButton"));
    connect(m_saveKeyButton, &QPushButton::clicked, this, &GeneralSettingsView::validateAndSaveKey);
    rowLayout->addWidget(m_saveKeyButton);
    layout->addWidget(row);

    m_keyError = SettingsStyle::symbolLabel(QStringLiteral("xmark.circle.fill"), {}, SettingsStyle::systemRed(),
                                            SettingsStyle::caption(), widget);
    m_keyError->setObjectName(QStringLiteral("keyValidationError"));
    // The icon and its text come as one widget, and only the inner label's text changes later. The
    // lookup goes by the child name "text" and gives null if no such child exists, while
    // refreshKeyStatus() writes through the pointer unchecked.
    m_keyErrorText = m_keyError->findChild<QLabel*>(QStringLiteral("text"));
    layout->addWidget(m_keyError);
    m_keySuccess =
        SettingsStyle::symbolLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("API-ключ сохранён"),
                                   SettingsStyle::systemGreen(), SettingsStyle::caption(), widget);
    m_keySuccess->setObjectName(QStringLiteral("keyValidationSuccess"));
    layout->addWidget(m_keySuccess);

    // The disclosure row: the whole row toggles the group.
    auto* disclosure = new QPushButton(QStringLiteral("Расширенные настройки провайдера"), widget);
    disclosure->setObjectName(QStringLiteral("advancedProviderSettingsDisclosure"));
    disclosure->setFlat(true);
    disclosure->setCheckable(true);
    disclosure->setFont(SettingsStyle::body());
    disclosure->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; padding: 4px 0 0 0; }"));
    disclosure->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The button is checkable, so a click also flips its own checked state. The member flag is
    // what counts: the handler inverts it, and refreshKeyStatus() sets the button to match, so the
    // two cannot drift apart.
    connect(disclosure, &QPushButton::clicked, this,
            [this] { setAdvancedProviderSettingsExpanded(!m_advancedProviderSettingsExpanded); });
    m_disclosure = disclosure;
    layout->addWidget(disclosure);

    // The group starts hidden with just a divider in it. The provider fields are added by
    // setAdvancedProviderSettingsExpanded() when the group is first opened.
    m_providerGroup = new QWidget(widget);
    m_providerGroup->setObjectName(QStringLiteral("advancedProviderSettings"));
    m_providerGroupLayout = new QVBoxLayout(m_providerGroup);
    m_providerGroupLayout->setContentsMargins(0, 0, 0, 0);
    m_providerGroupLayout->setSpacing(12);
    m_providerGroupLayout->addWidget(SettingsStyle::divider(Qt::Horizontal, m_providerGroup));
    m_providerGroup->hide();
    layout->addWidget(m_providerGroup);
    // Has to stay last: it touches the field, the button, both status labels and the disclosure
    // row, all of which exist only from here on. It also gives them their starting look, with Save
    // disabled while the field is empty.
    refreshKeyStatus();
    return widget;
}

// The fields are created on the first opening and then kept. Open, close, open again builds them
// once: closing only hides the group, so the same widgets return. They work on the same base URL
// input that validateAndSaveKey() reads. The group and its layout come from apiKeySection(), which
// must have run before.
void GeneralSettingsView::setAdvancedProviderSettingsExpanded(bool expanded)
{
    m_advancedProviderSettingsExpanded = expanded;
    if (expanded && !m_providerFields) {
        m_providerFields = new ProviderSettingsFields(m_appState, *m_apiBaseURLInput, *m_transcriptionAPIURLInput,
                                                      *m_transcriptionAPIKeyInput, false, m_providerGroup);
        m_providerGroupLayout->addWidget(m_providerFields);
    }
    m_providerGroup->setVisible(expanded);
    refreshKeyStatus();
}

// Checks the typed key against the current base URL, both trimmed, so " abc " is checked as "abc".
// A field of blanks does nothing, and neither does a second call while a check is running. The
// flag that ensures this is cleared only when the answer arrives.
void GeneralSettingsView::validateAndSaveKey()
{
    const QString key = m_apiKeyField->text().trimmed();
    const QString base = m_apiBaseURLInput->value().trimmed();
    if (key.isEmpty() || m_isValidatingKey)
        return;
    // The flag is raised and the old verdict cleared before the redraw, so the page shows the
    // running check, with field and button locked, before the check is started.
    m_isValidatingKey = true;
    m_keyValidationError.reset();
    m_keyValidationSuccess = false;
    refreshKeyStatus();
    // The check outlives this page: it stores an accepted key itself, and its answer
    // reaches the page only while the page exists.
    ProviderKeyCheck* check = ProviderKeyCheck::start(m_appState, key, base);
    // With the page as context object, the connection ends when the page is destroyed. It is made
    // after start() returns, so an answer emitted inside start() would be missed and the page
    // would stay locked. Three results are told apart: accepted but not stored shows an error,
    // accepted and stored shows success, and a refusal shows the general failure text, whatever
    // storeError holds.
    connect(check, &ProviderKeyCheck::finished, this, [this](bool accepted, const QString& storeError) {
        m_isValidatingKey = false;
        if (accepted && !storeError.isEmpty()) {
            // "Saved" only for a key the keyring really holds; this one lasts until quitting.
            m_keyValidationSuccess = false;
            m_keyValidationError = ProviderKeyCheck::storeRefusalText(storeError);
        } else if (accepted) {
            m_keyValidationError.reset();
            m_keyValidationSuccess = true;
        } else {
            m_keyValidationSuccess = false;
            m_keyValidationError =
                QStringLiteral("Validation failed. Please check your API key and provider settings, then try again.");
        }
        refreshKeyStatus();
    });
}

// Derives the whole look of the key section from the flags and the field's text, so handlers
// change state first and then call this. At most one status line shows: an error hides the success
// line even if the success flag were set.
void GeneralSettingsView::refreshKeyStatus()
{
    // With the field locked during a check, the user cannot change the key it is about, so the
    // answer that comes back belongs to the text on screen.
    m_apiKeyField->setEnabled(!m_isValidatingKey);
    m_saveKeyButton->setText(m_isValidatingKey ? QStringLiteral("Проверяю…") : QStringLiteral("Save"));
    // The same two conditions that make validateAndSaveKey() return early, so the button is
    // enabled only when a press would start a check. Text of spaces alone counts as empty.
    m_saveKeyButton->setEnabled(!m_isValidatingKey && !m_apiKeyField->text().trimmed().isEmpty());
    m_keyError->setVisible(m_keyValidationError.has_value());
    if (m_keyValidationError)
        m_keyErrorText->setText(*m_keyValidationError);
    m_keySuccess->setVisible(!m_keyValidationError && m_keyValidationSuccess);
    // setChecked() does not raise clicked, so this cannot run the disclosure's handler again. The
    // arrow is drawn anew from the current palette each time, which lets it follow a change of
    // colours.
    if (auto* disclosure = qobject_cast<QPushButton*>(m_disclosure)) {
        disclosure->setChecked(m_advancedProviderSettingsExpanded);
        disclosure->setIcon(QIcon(QPixmap::fromImage(SymbolIcons::image(
            m_advancedProviderSettingsExpanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 14,
            SettingsStyle::secondary(palette())))));
    }
}

QWidget* GeneralSettingsView::outputLanguageSection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 8, layout);
    QHBoxLayout* rowLayout = nullptr;
    QWidget* row = hbox(widget, 8, rowLayout);
    rowLayout->addWidget(SettingsStyle::label(QStringLiteral("Language"), SettingsStyle::body(), row));
    m_outputLanguagePicker = new QComboBox(row);
    m_outputLanguagePicker->setObjectName(QStringLiteral("outputLanguagePicker"));
    // Label and data differ for one entry only: the empty option reads "Как сказано" in the list
    // but keeps the empty text as its data, and that is what reaches AppState.
    for (const QString& option : outputLanguageOptions())
        m_outputLanguagePicker->addItem(option.isEmpty() ? QStringLiteral("Как сказано") : option, option);
    // activated is raised by the user's choice and not by setCurrentIndex(), so the redraw can
    // move the picker without storing anything.
    connect(m_outputLanguagePicker, &QComboBox::activated, this,
            [this](int index) { m_appState.setOutputLanguage(m_outputLanguagePicker->itemData(index).toString()); });
    rowLayout->addWidget(m_outputLanguagePicker);
    rowLayout->addStretch(1);
    layout->addWidget(row);
    layout->addWidget(SettingsStyle::caption(
        QStringLiteral("Если задан язык — ЗербКорвел переводит твою речь на выбранный язык."), widget));
    return widget;
}

// ----- Shortcut, sound while dictating, overlay, edit mode, clipboard

QWidget* GeneralSettingsView::hotkeySection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 12, layout);
    // The callback below holds AppState and not the page, so AppState has to outlive the editor.
    // Suspending and resuming come as a pair: a capture that starts must also report its end, or
    // the shortcuts stay suspended.
    AppState& state = m_appState;
    // Dictation shortcuts stay quiet while a new one is being recorded.
    m_shortcutEditor = new DictationShortcutEditor(
        m_appState, true,
        [&state](bool capturing) {
            if (capturing)
                state.shortcutMonitoring().suspendHotkeyMonitoringForShortcutCapture();
            else
                state.shortcutMonitoring().resumeHotkeyMonitoringAfterShortcutCapture();
        },
        widget);
    layout->addWidget(m_shortcutEditor);
    layout->addWidget(SettingsStyle::divider(Qt::Horizontal, widget));

    QVBoxLayout* delayLayout = nullptr;
    QWidget* delay = SettingsStyle::column(widget, 8, delayLayout);
    QHBoxLayout* labelLayout = nullptr;
    QWidget* labelRow = hbox(delay, 6, labelLayout);
    labelLayout->addWidget(SettingsStyle::label(QStringLiteral("Задержка перед началом записи"),
                                                SettingsStyle::caption(QFont::DemiBold), labelRow));
    labelLayout->addStretch(1);
    // Created empty; refresh() fills in the figure. Without word wrap the number and its unit stay
    // on one line.
    m_startDelayValue = SettingsStyle::caption({}, labelRow);
    m_startDelayValue->setObjectName(QStringLiteral("startDelayValue"));
    m_startDelayValue->setWordWrap(false);
    labelLayout->addWidget(m_startDelayValue);
    delayLayout->addWidget(labelRow);
    m_startDelaySlider = new QSlider(Qt::Horizontal, delay);
    m_startDelaySlider->setObjectName(QStringLiteral("startDelaySlider"));
    // 0 to 0.5 s in steps of 0.025 s.
    m_startDelaySlider->setRange(0, 20);
    m_startDelaySlider->setSingleStep(1);
    // Qt's default page step of 10 would be half of this range, a jump of 0.25 s. With 1, a page
    // key moves the delay by 0.025 s, just as an arrow key does.
    m_startDelaySlider->setPageStep(1);
    // valueChanged also fires when refresh() places the handle, hence the guard. Without it, a
    // stored delay of 0.13 s, shown at the nearest step 5, would be written back as 0.125 s merely
    // by drawing the page. When the user drags to step 7, 7 / 40.0 stores 0.175 s.
    connect(m_startDelaySlider, &QSlider::valueChanged, this, [this](int steps) {
        if (!m_fillingDrafts)
            m_appState.setShortcutStartDelay(steps / 40.0); // steps of 0.025 s, without drift
    });
    delayLayout->addWidget(m_startDelaySlider);
    delayLayout->addWidget(SettingsStyle::caption(QStringLiteral("Применяется перед началом записи (и удержание, и "
                                                                 "переключение). Остановка всё равно мгновенная."),
                                                  delay));
    layout->addWidget(delay);
    return widget;
}

QWidget* GeneralSettingsView::dictationAudioSection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 10, layout);
    m_audioInterruptionToggle = new QCheckBox(QStringLiteral("Глушить звук, когда начинается диктовка"), widget);
    m_audioInterruptionToggle->setObjectName(QStringLiteral("audioInterruptionToggle"));
    // clicked carries the new state and is raised by the user's press, not by setChecked(). That
    // is why the check boxes need no m_fillingDrafts guard; with toggled instead, the redraw would
    // call the setter too.
    connect(m_audioInterruptionToggle, &QCheckBox::clicked, this,
            [this](bool on) { m_appState.setDictationAudioInterruptionEnabled(on); });
    layout->addWidget(m_audioInterruptionToggle);
    layout->addWidget(SettingsStyle::caption(
        AppName::displayName() + QStringLiteral(" restores the audio state it changed when dictation ends."), widget));
    return widget;
}

// Two rows stand for one stored flag, true for the compact style and false for the full card. A
// press writes the flag, and refresh() decides from it which row is marked.
QWidget* GeneralSettingsView::overlaySection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 10, layout);
    layout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    struct Choice {
        const char* title;
        const char* subtitle;
        bool isMinimalist;
    };
    const Choice choices[] = {
        {"Компактный · 220×38",
         "Узкая пилюля прямо у верхнего края экрана. Только микро-микрофон и волна — без подписей. Минимум помех "
         "чужому "
         "интерфейсу.",
         true},
        {"Полная карточка · 380×92",
         "Editorial-карточка с надписями «Слушаю», подсказкой и крупной волной. Видно издалека, удобно если работаешь "
         "с большого экрана.",
         false},
    };
    // The texts are plain char literals holding Cyrillic and other non-ASCII characters, so they
    // are decoded explicitly as UTF-8 when the row is made.
    for (const Choice& choice : choices) {
        auto* row = new OverlayStyleChoiceRow(QString::fromUtf8(choice.title), QString::fromUtf8(choice.subtitle),
                                              choice.isMinimalist, widget);
        row->setObjectName(choice.isMinimalist ? QStringLiteral("overlayCompactRow")
                                               : QStringLiteral("overlayFullRow"));
        row->setMinimumHeight(76);
        // The handler runs long after this method has returned, when the choices array and the
        // loop's reference into it are gone. It therefore captures its own copy of the flag.
        const bool minimalist = choice.isMinimalist;
        // This setting goes straight to the stored defaults rather than through AppState, under
        // the key that refresh() reads back. If the environment has no defaults, a press stores
        // nothing.
        connect(row, &QAbstractButton::clicked, this, [this, minimalist] {
            if (m_environment.defaults)
                m_environment.defaults->setBool(QString::fromLatin1(useCompactOverlayKey), minimalist);
        });
        layout->addWidget(row);
        // The list is appended to and not cleared here, so this builder may run only once per
        // page; a second run would leave the first set of rows in the list. The same goes for the
        // edit mode segments.
        m_overlayRows.append(row);
    }
    return widget;
}

// Besides the switch, the section has two parts that refresh() treats differently: the row of
// style buttons, which it disables, and the group below, which it dims and in which it shows the
// text for the current style.
QWidget* GeneralSettingsView::commandModeSection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 12, layout);
    m_commandModeToggle = new QCheckBox(QStringLiteral("Включить режим редактирования"), widget);
    m_commandModeToggle->setObjectName(QStringLiteral("commandModeToggle"));
    // The setters' collision answers are not used: the message below is recomputed.
    connect(m_commandModeToggle, &QCheckBox::clicked, this,
            [this](bool on) { (void)m_appState.shortcutPreferences().setCommandModeEnabled(on); });
    layout->addWidget(m_commandModeToggle);
    layout->addWidget(SettingsStyle::caption(
        QStringLiteral("Меняй выделенный текст голосовой командой вместо обычной диктовки."), widget));

    QHBoxLayout* styleLayout = nullptr;
    m_commandStyleControl = hbox(widget, 8, styleLayout);
    m_commandStyleControl->setObjectName(QStringLiteral("commandModeStyleControl"));
    styleLayout->addWidget(
        SettingsStyle::label(QStringLiteral("Способ вызова"), SettingsStyle::body(), m_commandStyleControl));
    // An exclusive group keeps one segment checked: pressing the checked one again does not
    // uncheck it. The group only coordinates the buttons; they belong to the control they were
    // created in.
    auto* segments = new QButtonGroup(m_commandStyleControl);
    segments->setExclusive(true);
    for (const CommandModeStyle style : {CommandModeStyle::automatic, CommandModeStyle::manual}) {
        auto* segment = new QPushButton(CommandModeStyles::title(style), m_commandStyleControl);
        // The name does real work: refresh() compares it with the same prefix plus the stored
        // style's raw value to find the segment to check. Change the prefix in one place only and
        // no segment matches.
        segment->setObjectName(QStringLiteral("commandModeStyle_") + CommandModeStyles::rawValue(style));
        segment->setCheckable(true);
        segments->addButton(segment);
        connect(segment, &QPushButton::clicked, this,
                [this, style] { (void)m_appState.shortcutPreferences().setCommandModeStyleChecked(style); });
        styleLayout->addWidget(segment);
        m_commandStyleSegments.append(segment);
    }
    styleLayout->addStretch(1);
    layout->addWidget(m_commandStyleControl);

    QVBoxLayout* groupLayout = nullptr;
    // The caption for the automatic style and the block for the manual one share this group.
    // refresh() shows the one that fits the style and can dim both with a single opacity effect.
    m_commandStyleGroup = SettingsStyle::column(widget, 8, groupLayout);
    m_commandStyleGroup->setObjectName(QStringLiteral("commandModeStyleGroup"));
    m_automaticCaption = SettingsStyle::caption(QStringLiteral("Если текст выделен — обычное сочетание для диктовки "
                                                               "преобразует выделение вместо записи поверх."),
                                                m_commandStyleGroup);
    m_automaticCaption->setObjectName(QStringLiteral("commandModeAutomaticCaption"));
    groupLayout->addWidget(m_automaticCaption);
    QVBoxLayout* manualLayout = nullptr;
    m_manualBlock = SettingsStyle::column(m_commandStyleGroup, 8, manualLayout);
    m_manualBlock->setObjectName(QStringLiteral("commandModeManualBlock"));
    manualLayout->addWidget(SettingsStyle::caption(QStringLiteral("Удерживай дополнительную клавишу вместе с обычным "
                                                                  "сочетанием, чтобы преобразовать выделенный текст."),
                                                   m_manualBlock));
    QHBoxLayout* pickerLayout = nullptr;
    QWidget* pickerRow = hbox(m_manualBlock, 8, pickerLayout);
    pickerLayout->addWidget(SettingsStyle::label(QStringLiteral("Доп. клавиша"), SettingsStyle::body(), pickerRow));
    m_manualModifierPicker = new QComboBox(pickerRow);
    m_manualModifierPicker->setObjectName(QStringLiteral("commandModeModifierPicker"));
    for (const CommandModeManualModifier modifier : CommandModeManualModifiers::allCases())
        m_manualModifierPicker->addItem(CommandModeManualModifiers::title(modifier),
                                        CommandModeManualModifiers::rawValue(modifier));
    // The item carries the modifier's raw value as text, which is turned back into the enum here.
    // Text that gives no modifier is ignored and the stored choice stays as it was.
    connect(m_manualModifierPicker, &QComboBox::activated, this, [this](int index) {
        const auto modifier =
            CommandModeManualModifiers::fromRawValue(m_manualModifierPicker->itemData(index).toString());
        if (modifier)
            (void)m_appState.shortcutPreferences().setCommandModeManualModifierChecked(*modifier);
    });
    pickerLayout->addWidget(m_manualModifierPicker);
    pickerLayout->addStretch(1);
    manualLayout->addWidget(pickerRow);
    groupLayout->addWidget(m_manualBlock);
    layout->addWidget(m_commandStyleGroup);

    m_commandModeMessage = SettingsStyle::symbolLabel(QStringLiteral("xmark.circle.fill"), {},
                                                      SettingsStyle::systemRed(), SettingsStyle::caption(), widget);
    m_commandModeMessage->setObjectName(QStringLiteral("commandModeValidationMessage"));
    m_commandModeMessageText = m_commandModeMessage->findChild<QLabel*>(QStringLiteral("text"));
    layout->addWidget(m_commandModeMessage);
    return widget;
}

// The two switches are independent: each stores its own flag at the press, and refresh() sets each
// from its own value without disabling either one.
QWidget* GeneralSettingsView::clipboardSection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 10, layout);
    const QString name = AppName::displayName();
    m_preserveClipboardToggle = new QCheckBox(QStringLiteral("Сохранять буфер обмена после вставки"), widget);
    m_preserveClipboardToggle->setObjectName(QStringLiteral("preserveClipboardToggle"));
    connect(m_preserveClipboardToggle, &QCheckBox::clicked, this,
            [this](bool on) { m_appState.setPreserveClipboard(on); });
    layout->addWidget(m_preserveClipboardToggle);
    layout->addWidget(SettingsStyle::caption(
        name +
            QStringLiteral(" will temporarily place the transcript on your clipboard to paste it, then restore "
                           "whatever was there before. If you copy something else before the restore happens, ") +
            name + QStringLiteral(" leaves it alone."),
        widget));
    QWidget* divider = SettingsStyle::divider(Qt::Horizontal, widget);
    divider->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(divider);
    m_pressEnterToggle = new QCheckBox(QStringLiteral("Say \"press enter\" to submit after paste"), widget);
    m_pressEnterToggle->setObjectName(QStringLiteral("pressEnterToggle"));
    connect(m_pressEnterToggle, &QCheckBox::clicked, this,
            [this](bool on) { m_appState.setIsPressEnterVoiceCommandEnabled(on); });
    layout->addWidget(m_pressEnterToggle);
    layout->addWidget(SettingsStyle::caption(
        QStringLiteral("When the transcription ends with \"press enter\", ") + name +
            QStringLiteral(
                " removes those words before cleanup, pastes the remaining transcript, then presses Return."),
        widget));
    return widget;
}

// ----- Microphone, alert sounds, vocabulary, permissions

QWidget* GeneralSettingsView::microphoneSection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 10, layout);
    layout->addWidget(SettingsStyle::caption(QStringLiteral("Выбери микрофон для записи."), widget));
    // Only an empty container is made here; refreshMicrophones() fills it. That method counts the
    // layout's items and treats each one as a microphone row, so no stretch, caption or other
    // widget may be added to this layout.
    QVBoxLayout* rows = nullptr;
    QWidget* rowsWidget = SettingsStyle::column(widget, 6, rows);
    rowsWidget->setObjectName(QStringLiteral("microphoneRows"));
    m_microphoneRows = rows;
    layout->addWidget(rowsWidget);
    return widget;
}

// Works in three passes: it lists the rows that should exist, rebuilds them if the shown ones
// differ, and then marks the selected one. The wanted list starts with the default entry, so there
// is a row even when no device is found.
void GeneralSettingsView::refreshMicrophones()
{
    const QString selected = m_appState.selectedMicrophoneID();
    QList<QPair<QString, QString>> wanted{{QStringLiteral("default"), QStringLiteral("По умолчанию")}};
    for (const AudioDevice& device : m_appState.availableMicrophones())
        wanted.append({device.uid, device.name});

    // Rebuilt only when the list changed, so a press is not lost to a redraw.
    bool same = m_microphoneRows->count() == wanted.size();
    // Id, name and order must all match. Going from one device to two changes the count from 2 to
    // 3 and forces a rebuild; a device that keeps its uid but gets a new name, or two that swap
    // places, differ in the comparison. The count is tested first, so itemAt(i) stays in range.
    for (int i = 0; same && i < wanted.size(); ++i) {
        auto* row = static_cast<SettingsOptionRow*>(m_microphoneRows->itemAt(i)->widget());
        same = row->property("uid").toString() == wanted[i].first && row->text() == wanted[i].second;
    }
    if (!same) {
        // takeAt() passes the layout item to the caller, and deleting the item does not delete the
        // widget it refers to. Both need their own delete, the widget first because it is reached
        // through the item.
        while (QLayoutItem* item = m_microphoneRows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (int i = 0; i < wanted.size(); ++i) {
            auto* row = new MicrophoneOptionRow(wanted[i].second, m_microphoneRows->parentWidget());
            row->setObjectName(i == 0 ? QStringLiteral("microphoneDefaultRow") : QStringLiteral("microphoneRow"));
            // The uid is kept twice, as a property for the comparison above and the marking below,
            // and as a copy in the handler, since the wanted list is gone once this method
            // returns.
            const QString uid = wanted[i].first;
            row->setProperty("uid", uid);
            connect(row, &QAbstractButton::clicked, this, [this, uid] { m_appState.setSelectedMicrophoneID(uid); });
            m_microphoneRows->addWidget(row);
        }
    }
    // Runs even when nothing was rebuilt, because the selection can change while the list stays
    // the same. If the stored microphone is not in the list, no row is marked, and the stored
    // choice is left alone so that it is marked again when the device returns.
    for (int i = 0; i < m_microphoneRows->count(); ++i) {
        auto* row = static_cast<SettingsOptionRow*>(m_microphoneRows->itemAt(i)->widget());
        // The default row stands for "default" and the empty text; a device row for its exact uid.
        const bool isSelected = i == 0 ? (selected == QLatin1String("default") || selected.isEmpty())
                                       : selected == row->property("uid").toString();
        row->setSelected(isSelected);
    }
}

QWidget* GeneralSettingsView::soundVolumeSection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 10, layout);
    m_alertSoundsToggle = new QCheckBox(QStringLiteral("Проигрывать звуки оповещений"), widget);
    m_alertSoundsToggle->setObjectName(QStringLiteral("alertSoundsToggle"));
    connect(m_alertSoundsToggle, &QCheckBox::clicked, this, [this](bool on) { m_appState.setAlertSoundsEnabled(on); });
    layout->addWidget(m_alertSoundsToggle);

    QHBoxLayout* volumeLayout = nullptr;
    m_volumeRow = hbox(widget, 12, volumeLayout);
    m_volumeRow->setObjectName(QStringLiteral("volumeRow"));
    const int symbolSize = QFontMetrics(SettingsStyle::caption()).height();
    const QColor secondary = SettingsStyle::secondary(palette());
    volumeLayout->addWidget(SettingsStyle::symbol(QStringLiteral("speaker.fill"), symbolSize, secondary, m_volumeRow));
    m_volumeSlider = new QSlider(Qt::Horizontal, m_volumeRow);
    m_volumeSlider->setObjectName(QStringLiteral("volumeSlider"));
    // 0 to 1 in steps of 0.1.
    m_volumeSlider->setRange(0, 10);
    m_volumeSlider->setPageStep(1);
    // Guarded like the delay slider, so that placing the handle does not store a rounded volume. A
    // drag to step 7 stores 0.7.
    connect(m_volumeSlider, &QSlider::valueChanged, this, [this](int steps) {
        if (!m_fillingDrafts)
            m_appState.setSoundVolume(float(steps) / 10.0f);
    });
    volumeLayout->addWidget(m_volumeSlider, 1);
    volumeLayout->addWidget(
        SettingsStyle::symbol(QStringLiteral("speaker.wave.3.fill"), symbolSize, secondary, m_volumeRow));
    m_volumePercent = SettingsStyle::caption({}, m_volumeRow);
    m_volumePercent->setObjectName(QStringLiteral("volumePercent"));
    m_volumePercent->setWordWrap(false);
    // A fixed width keeps the slider from changing its length as the figure goes from "5%" to
    // "100%"; right alignment keeps the percent sign in place.
    m_volumePercent->setFixedWidth(36);
    m_volumePercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    volumeLayout->addWidget(m_volumePercent);
    layout->addWidget(m_volumeRow);

    QHBoxLayout* previewLayout = nullptr;
    QWidget* previewRow = hbox(widget, 8, previewLayout);
    m_previewButton = new QPushButton(QStringLiteral("Preview"), previewRow);
    m_previewButton->setObjectName(QStringLiteral("previewSoundButton"));
    m_previewButton->setFont(SettingsStyle::caption());
    connect(m_previewButton, &QPushButton::clicked, this, &GeneralSettingsView::previewSound);
    // Its own width: with the hint hidden the row's free space stays empty.
    m_previewButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    previewLayout->addWidget(m_previewButton);
    QHBoxLayout* hintLayout = nullptr;
    m_mutedHint = hbox(previewRow, 4, hintLayout);
    m_mutedHint->setObjectName(QStringLiteral("mutedHint"));
    hintLayout->addWidget(SettingsStyle::symbol(QStringLiteral("speaker.slash.fill"), symbolSize,
                                                SettingsStyle::systemOrange(), m_mutedHint));
    hintLayout->addWidget(SettingsStyle::caption(
        QStringLiteral("Громкость выключена или очень низкая. Прибавь, чтобы услышать предпрослушку."), m_mutedHint));
    previewLayout->addWidget(m_mutedHint, 1);
    // While the hint shows, its factor of 1 gives it the free width. When it is hidden, this
    // stretch takes up the space and the button stays at the left.
    previewLayout->addStretch(0);
    layout->addWidget(previewRow);
    return widget;
}

// Decides the hint, redraws the page with it, and then plays the sound whether or not the hint is
// shown.
void GeneralSettingsView::previewSound()
{
    // The hint judges the system's output only, and is decided before the sound starts.
    bool muted = false;
    float volume = 1.0f;
    // Without an audio status the starting values stand, unmuted at full volume, so no hint
    // appears. A status that cannot tell the volume counts as full volume too, but its mute flag
    // still applies. A volume of 0.05 brings the hint, while exactly 0.1 does not.
    if (m_environment.audioStatus) {
        muted = m_environment.audioStatus->isDefaultOutputMuted();
        volume = m_environment.audioStatus->defaultOutputVolume().value_or(1.0f);
    }
    m_showMutedHint = muted || volume < 0.1f;
    refresh();
    m_appState.playAlertSound(QStringLiteral("Tink"));
}

QWidget* GeneralSettingsView::vocabularySection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 10, layout);
    layout->addWidget(
        SettingsStyle::caption(QStringLiteral("Слова и фразы, которые сохраняются при обработке."), widget));
    m_vocabularyEditor = new QPlainTextEdit(widget);
    m_vocabularyEditor->setObjectName(QStringLiteral("vocabularyEditor"));
    m_vocabularyEditor->setTabChangesFocus(true); // a list of terms has no use for a tab
    m_vocabularyEditor->setFont(SettingsStyle::monospacedBody());
    m_vocabularyEditor->setMinimumHeight(80);
    m_vocabularyEditor->setMaximumHeight(140);
    // Every edit is stored at once, trimmed at both ends; the editor keeps what was typed.
    connect(m_vocabularyEditor, &QPlainTextEdit::textChanged, this, [this] {
        // Text that is just spaces is stored as empty, and " foo, bar " as "foo, bar". refresh()
        // does not write to this editor, so a redraw leaves the cursor and unfinished text alone.
        // Code that does fill it has to raise m_fillingDrafts first, or the text is stored
        // straight back.
        if (!m_fillingDrafts)
            m_appState.setCustomVocabulary(m_vocabularyEditor->toPlainText().trimmed());
    });
    layout->addWidget(m_vocabularyEditor);
    layout->addWidget(
        SettingsStyle::caption(QStringLiteral("Разделяй запятыми, переносами строк или точкой с запятой."), widget));
    return widget;
}

QWidget* GeneralSettingsView::permissionsSection()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 10, layout);
    // The positions are fixed: 0 for the microphone, 1 for key input, 2 for screen recording. The
    // handlers below and the granted array in refreshPermissions() use the same numbers, so a
    // change of order has to be made in all three places.
    m_permissionRows[0] = permissionRow(QStringLiteral("Микрофон"), QStringLiteral("mic.fill"),
                                        QStringLiteral("microphonePermissionRow"));
    m_permissionRows[1] = permissionRow(QStringLiteral("Ввод клавиш (XTest)"), QStringLiteral("hand.raised.fill"),
                                        QStringLiteral("accessibilityPermissionRow"));
    m_permissionRows[2] = permissionRow(QStringLiteral("Запись экрана"), QStringLiteral("camera.viewfinder"),
                                        QStringLiteral("screenRecordingPermissionRow"));
    for (QWidget* row : m_permissionRows) {
        row->setParent(widget);
        layout->addWidget(row);
    }
    // The answer to the microphone request may come after the page is closed. The QPointer turns
    // null when the page is destroyed, so the inner callback tests it and reaches the page through
    // it alone, not through this.
    QPointer<GeneralSettingsView> self(this);
    // Searching by type without a name works because each row contains a single push button. A
    // second button in a row would make it unclear which one is connected.
    connect(m_permissionRows[0]->findChild<QPushButton*>(), &QPushButton::clicked, this, [this, self] {
        m_appState.permissionRequests().requestMicrophoneAccess([self](bool granted) {
            if (!self)
                return;
            self->m_micPermissionGranted = granted;
            self->refresh();
        });
    });
    // This request and the next hand back no answer here. Their state is asked for anew in
    // refreshPermissions(), so a new grant shows at the following redraw, unlike the microphone's,
    // which is kept in a member.
    connect(m_permissionRows[1]->findChild<QPushButton*>(), &QPushButton::clicked, this,
            [this] { m_appState.permissionRequests().openAccessibilitySettings(); });
    connect(m_permissionRows[2]->findChild<QPushButton*>(), &QPushButton::clicked, this,
            [this] { m_appState.permissionRequests().requestScreenCapturePermission(); });
    return widget;
}

// Builds both faces of a row, the granted mark and the grant button, and leaves it to
// refreshPermissions() to show one of them. Both names repeat in each row, so they must be looked
// up from the row and not from the page. The caller connects the button.
QWidget* GeneralSettingsView::permissionRow(const QString& title, const QString& icon, const QString& objectName)
{
    auto* row = new PermissionRowBackground(this);
    row->setObjectName(objectName);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 10, 10, 10);
    const int symbolSize = QFontMetrics(SettingsStyle::body()).height();
    QLabel* symbol = SettingsStyle::symbol(icon, symbolSize, ZerbKorvelTheme::accent(), row);
    symbol->setFixedWidth(20);
    layout->addWidget(symbol);
    layout->addWidget(SettingsStyle::label(title, SettingsStyle::body(), row));
    layout->addStretch(1);
    QWidget* granted = SettingsStyle::symbolLabel(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Разрешено"),
                                                  SettingsStyle::systemGreen(), SettingsStyle::caption(), row);
    granted->setObjectName(QStringLiteral("granted"));
    layout->addWidget(granted);
    auto* button = new QPushButton(QStringLiteral("Дать доступ"), row);
    button->setObjectName(QStringLiteral("grantButton"));
    button->setFont(SettingsStyle::caption());
    layout->addWidget(button);
    return row;
}

void GeneralSettingsView::refreshPermissions()
{
    // Listed in the order of m_permissionRows. For each row exactly one of the two widgets is
    // visible: the mark if access is granted, the button if not. The lookups are used unchecked,
    // so the names must match those given in permissionRow().
    const bool granted[3] = {m_micPermissionGranted, m_appState.permissionRequests().hasAccessibility(),
                             m_appState.permissionRequests().hasScreenRecordingPermission()};
    for (int i = 0; i < 3; ++i) {
        m_permissionRows[i]->findChild<QWidget*>(QStringLiteral("granted"))->setVisible(granted[i]);
        m_permissionRows[i]->findChild<QPushButton*>(QStringLiteral("grantButton"))->setVisible(!granted[i]);
    }
}

// ----- Redraw

void GeneralSettingsView::refresh()
{
    m_repositoryCard->setMetadata(repositoryMetadata(m_environment.effectiveGitHubCache()));

    // Startup.
    m_launchAtLoginToggle->setChecked(m_appState.loginItem().launchAtLogin());
    refreshUpdates();
    m_menuBarIconToggle->setChecked(storedFlag(showMenuBarIconKey));
    // Read afresh at every redraw; nothing watches it.
    m_approvalWarning->setVisible(m_environment.loginItems &&
                                  m_environment.loginItems->status() == LoginItemService::ItemStatus::RequiresApproval);

    // Output language: a stored text that is not offered marks no item.
    m_outputLanguagePicker->setCurrentIndex(m_outputLanguagePicker->findData(m_appState.outputLanguage()));

    // Start delay.
    const std::optional<qint64> ms = m_appState.shortcutPreferences().shortcutStartDelayMilliseconds();
    // A missing value shows as "— ms". The figure comes from the milliseconds preference and is
    // not limited to the slider's range, so label and handle are worked out separately.
    m_startDelayValue->setText((ms ? QString::number(*ms) : QStringLiteral("—")) + QStringLiteral(" ms"));
    // setValue() raises valueChanged before it returns, so the flag needs to cover just this
    // stretch. It must be lowered again right after, or the user's own moves would be ignored.
    m_fillingDrafts = true;
    const double delay = m_appState.shortcutStartDelay();
    // The finite test comes first because a NaN would pass through the clamp and cannot be rounded
    // to an integer; it gives 0, as does infinity. A delay of 0.8 s is clamped to 0.5 and lands on
    // step 20. Rounding matters as well: 0.175 / 0.025 may fall just under 7, and cutting it off
    // would give 6.
    m_startDelaySlider->setValue(std::isfinite(delay) ? int(std::lround(std::clamp(delay, 0.0, 0.5) / 0.025)) : 0);
    m_fillingDrafts = false;

    m_audioInterruptionToggle->setChecked(m_appState.dictationAudioInterruptionEnabled());

    // A row is marked when its own flag equals the stored one, so with one row of each kind
    // exactly one is marked. The casts hold because overlaySection() puts only
    // OverlayStyleChoiceRow objects into the list.
    const bool compact = storedFlag(useCompactOverlayKey);
    for (QAbstractButton* row : m_overlayRows)
        static_cast<SettingsOptionRow*>(row)->setSelected(static_cast<OverlayStyleChoiceRow*>(row)->isMinimalist() ==
                                                          compact);

    // Edit mode.
    const bool editMode = m_appState.isCommandModeEnabled();
    const CommandModeStyle style = m_appState.commandModeStyle();
    m_commandModeToggle->setChecked(editMode);
    // The order in the loop does not matter. An exclusive group ignores the attempt to uncheck its
    // checked button, and checking another one releases it. Going from automatic to manual, the
    // false for automatic has no effect and the true for manual then switches both.
    for (QAbstractButton* segment : m_commandStyleSegments)
        segment->setChecked(segment->objectName() ==
                            QStringLiteral("commandModeStyle_") + CommandModeStyles::rawValue(style));
    // With edit mode off, the style stays visible but cannot be changed. Opacity alters only the
    // look, so the modifier picker inside the dimmed group is disabled separately, and it also
    // needs the manual style to be active.
    m_commandStyleControl->setEnabled(editMode);
    m_automaticCaption->setVisible(style == CommandModeStyle::automatic);
    m_manualBlock->setVisible(style == CommandModeStyle::manual);
    m_manualModifierPicker->setCurrentIndex(
        m_manualModifierPicker->findData(CommandModeManualModifiers::rawValue(m_appState.commandModeManualModifier())));
    m_manualModifierPicker->setEnabled(editMode && style == CommandModeStyle::manual);
    setOpacity(m_commandStyleGroup, editMode ? 1.0 : 0.5);
    const std::optional<QString> message =
        m_appState.shortcutPreferences().commandModeManualModifierValidationMessage();
    m_commandModeMessage->setVisible(message.has_value());
    if (message)
        m_commandModeMessageText->setText(*message);

    m_preserveClipboardToggle->setChecked(m_appState.preserveClipboard());
    m_pressEnterToggle->setChecked(m_appState.isPressEnterVoiceCommandEnabled());

    refreshMicrophones();

    // Alert sounds.
    const bool sounds = m_appState.alertSoundsEnabled();
    m_alertSoundsToggle->setChecked(sounds);
    m_volumeRow->setEnabled(sounds);
    setOpacity(m_volumeRow, sounds ? 1.0 : 0.5);
    const float volume = m_appState.soundVolume();
    // The figure is cut off, not rounded, and not clamped: 0.256 reads 25% while the handle goes
    // to step 3, and 1.5 reads 150% with the handle at its end. The size limit in the next
    // statement keeps the conversion to qint64 in range.
    const float percent = std::trunc(volume * 100.0f);
    // A stored volume that is no number, or too large to count, shows no figure.
    m_volumePercent->setText(std::isfinite(percent) && std::abs(percent) < 1e9f
                                 ? QString::number(qint64(percent)) + QLatin1Char('%')
                                 : QStringLiteral("—%"));
    m_fillingDrafts = true;
    // Clamped and rounded to the nearest tenth, with 0 for a value that is not finite. The stored
    // volume keeps its finer value until the user moves the handle.
    m_volumeSlider->setValue(std::isfinite(volume) ? int(std::lround(std::clamp(volume, 0.0f, 1.0f) * 10.0f)) : 0);
    m_fillingDrafts = false;
    m_previewButton->setEnabled(sounds);
    m_mutedHint->setVisible(m_showMutedHint);

    refreshPermissions();

    // Build information.
    m_copyButton->setText(m_copiedBuildInfo ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    m_copyButton->setIcon(QIcon(QPixmap::fromImage(
        SymbolIcons::image(m_copiedBuildInfo ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), 14,
                           SettingsStyle::primary(palette())))));
    // Redraws the key section from its flags without touching the text in the field, so a
    // half-typed key survives a refresh.
    refreshKeyStatus();
}
