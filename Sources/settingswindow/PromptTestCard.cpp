/*
 * Shows a test of a prompt: an optional sample text, a run button, and the error, result and sent
 * prompt of the last run. The card does not run anything itself; it emits runRequested(), and the
 * receiver reports back with begin() and then finish(). Those two store the run's state in
 * m_running, m_output, m_prompt and m_error, and refresh() derives what is visible and enabled
 * from these, the API key and the sample. A change to that state has to be followed by refresh()
 * to show.
 */
#include "settingswindow/PromptTestCard.h"

#include "app/AppState.h"
#include "platform/PostToOwner.h"
#include "settingswindow/PromptDisclosure.h"
#include "settingswindow/PromptFilledBox.h"
#include "settingswindow/PromptTextEditor.h"
#include "settingswindow/PromptWidgets.h"
#include "ui/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

PromptTestCard::PromptTestCard(AppState& appState, Texts texts, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_texts(std::move(texts))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    layout->addWidget(SettingsStyle::label(m_texts.title, SettingsStyle::caption(QFont::DemiBold), this));
    layout->addWidget(SettingsStyle::caption(m_texts.hint, this));

    // Without a sample text m_sample stays null, and the accessors and refresh() check for that.
    if (m_texts.sample) {
        m_sample = new PromptTextEditor(60, 100, this);
        m_sample->editor()->setObjectName(QStringLiteral("sampleEditor"));
        // The text goes in before the signal is connected; otherwise refresh() would run here and
        // reach widgets that are not made yet.
        m_sample->editor()->setPlainText(*m_texts.sample);
        connect(m_sample->editor(), &QPlainTextEdit::textChanged, this, &PromptTestCard::refresh);
        layout->addWidget(m_sample);
    }

    // The run button: a spinner and "Выполняю…" while running, else the play symbol
    // and the title.
    {
        m_runButton = new QPushButton(this);
        m_runButton->setObjectName(QStringLiteral("runTestButton"));
        auto* label = new QHBoxLayout(m_runButton);
        label->setContentsMargins(10, 2, 10, 2);
        label->setSpacing(6);
        const QFont font = SettingsStyle::body();
        const int size = QFontMetrics(font).height();
        m_spinner = new QProgressBar(m_runButton);
        m_spinner->setObjectName(QStringLiteral("runSpinner"));
        // An equal minimum and maximum puts QProgressBar into its busy state, which shows activity
        // without a percentage.
        m_spinner->setRange(0, 0);
        m_spinner->setTextVisible(false);
        m_spinner->setFixedSize(size, size / 2);
        m_runIcon =
            SettingsStyle::symbol(QStringLiteral("play.fill"), size, SettingsStyle::primary(palette()), m_runButton);
        m_runLabel = SettingsStyle::label(m_texts.runTitle, font, m_runButton);
        m_runLabel->setObjectName(QStringLiteral("runLabel"));
        label->addWidget(m_spinner);
        label->addWidget(m_runIcon);
        label->addWidget(m_runLabel);
        // The button has no text of its own, only child widgets, so its size comes from the
        // minimum that refresh() takes from the inner layout.
        m_runButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(m_runButton, &QPushButton::clicked, this, [this] {
            if (m_runButton->isEnabled())
                Q_EMIT runRequested();
        });
        layout->addWidget(m_runButton, 0, Qt::AlignLeft);
    }

    m_keyWarning = SettingsStyle::symbolLabel(QStringLiteral("exclamationmark.triangle"),
                                              QStringLiteral("Для проверки нужен API-ключ"),
                                              SettingsStyle::systemOrange(), SettingsStyle::caption(), this);
    m_keyWarning->setObjectName(QStringLiteral("keyWarning"));
    layout->addWidget(m_keyWarning);

    m_errorLabel = SettingsStyle::symbolLabel(QStringLiteral("xmark.circle.fill"), QString(),
                                              SettingsStyle::systemRed(), SettingsStyle::caption(), this);
    m_errorLabel->setObjectName(QStringLiteral("testError"));
    // The label is looked up by object name and refresh() uses it unchecked, so symbolLabel() has
    // to keep naming its text label \"text\".
    m_errorText = m_errorLabel->findChild<QLabel*>(QStringLiteral("text"));
    layout->addWidget(m_errorLabel);

    // The result block.
    {
        m_resultBlock = new QWidget(this);
        m_resultBlock->setObjectName(QStringLiteral("testResult"));
        auto* column = new QVBoxLayout(m_resultBlock);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(
            SettingsStyle::label(QStringLiteral("Результат:"), SettingsStyle::caption(QFont::DemiBold), m_resultBlock));
        QColor fill = SettingsStyle::systemGreen();
        fill.setAlphaF(0.08);
        auto* box = new PromptFilledBox(fill, 6, m_resultBlock);
        box->setObjectName(QStringLiteral("testResultBox"));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(8, 8, 8, 8);
        m_resultText =
            promptSelectableText(QString(), SettingsStyle::monospacedCaption(), SettingsStyle::primary(palette()), box);
        m_resultText->setObjectName(QStringLiteral("testResultText"));
        boxLayout->addWidget(m_resultText);
        column->addWidget(box);
        layout->addWidget(m_resultBlock);
    }

    // The prompt that was sent, folded at first.
    {
        QFont font = SettingsStyle::caption2();
        // Only the font families are taken over; the size stays that of caption2.
        font.setFamilies(SettingsStyle::monospacedCaption().families());
        // Made without a parent because PromptDisclosure takes ownership of its content in the
        // next step.
        m_promptText = promptSelectableText(QString(), font, SettingsStyle::secondary(palette()), nullptr);
        m_promptText->setObjectName(QStringLiteral("sentPromptText"));
        m_promptGroup = new PromptDisclosure(QStringLiteral("Полный отправленный промпт"), m_promptText, this);
        m_promptGroup->setObjectName(QStringLiteral("sentPromptGroup"));
        layout->addWidget(m_promptGroup);
    }

    // The refresh is posted and not run inside the signal, because AppState announces a change
    // before storing it and a direct call could still read the old key.
    connect(&appState, &AppState::apiKeyChanged, this, [this] { postToOwner(this, [this] { refresh(); }); });
    refresh();
}

// Gives an empty string both for a blank editor and for a card without one, so refresh() has to
// check m_sample as well.
QString PromptTestCard::sampleText() const
{
    return m_sample ? m_sample->editor()->toPlainText() : QString();
}

QPlainTextEdit* PromptTestCard::sampleEditor() const
{
    return m_sample ? m_sample->editor() : nullptr;
}

// A key made only of white space counts as missing.
bool PromptTestCard::hasProviderKey() const
{
    return !m_appState.apiKey().trimmed().isEmpty();
}

// Clears the last run's results, so an old output or error is not on show while the new run goes
// on. Dropping m_prompt also makes refresh() fold the prompt group; calling finish() with a prompt
// but without begin() would leave an unfolded group open.
void PromptTestCard::begin()
{
    m_running = true;
    m_output.reset();
    m_error.reset();
    m_prompt.reset();
    refresh();
}

// Each value stands for itself: an absent one hides its block, and an output and an error given
// together are both shown. m_running has to be false before refresh(), or the button would stay
// disabled with its spinner.
void PromptTestCard::finish(const std::optional<QString>& output, const std::optional<QString>& prompt,
                            const std::optional<QString>& error)
{
    m_output = output;
    m_prompt = prompt;
    m_error = error;
    m_running = false;
    refresh();
}

// Sets every changing widget from the current state. It runs on sample edits and key changes as
// well as around a run, so it must not assume that a new result has arrived.
void PromptTestCard::refresh()
{
    const bool hasKey = hasProviderKey();
    // A card without a sample editor counts as having its sample; with one, blank text blocks the
    // run.
    const bool hasSample = !m_sample || !sampleText().trimmed().isEmpty();
    m_runButton->setEnabled(!m_running && hasKey && hasSample);
    m_spinner->setVisible(m_running);
    m_runIcon->setVisible(!m_running);
    m_runLabel->setText(m_running ? QStringLiteral("Выполняю…") : m_texts.runTitle);
    // The visible title belongs to a child label, so the button needs the name set on itself for
    // assistive tools.
    m_runButton->setAccessibleName(m_runLabel->text());
    // Taken anew each time, as the title and the choice of spinner or icon change the width the
    // layout needs.
    m_runButton->setMinimumSize(m_runButton->layout()->sizeHint());
    m_keyWarning->setVisible(!hasKey);

    m_errorLabel->setVisible(m_error.has_value());
    m_errorText->setText(m_error.value_or(QString()));
    m_resultBlock->setVisible(m_output.has_value());
    // A run that returned an empty string shows a note in the box, while an absent output hides
    // the whole block and leaves the old text in the hidden label.
    if (m_output)
        m_resultText->setText(m_output->isEmpty() ? QStringLiteral("(empty — no output)") : *m_output);
    m_promptGroup->setVisible(m_prompt.has_value());
    if (m_prompt) {
        // A refresh caused by typing in the sample finds the same prompt here and leaves the label
        // alone.
        if (m_promptText->text() != *m_prompt) {
            m_promptText->setText(*m_prompt);
        }
    } else if (m_promptGroup->isExpanded()) {
        // A new result starts folded.
        m_promptGroup->setExpanded(false);
    }
}
