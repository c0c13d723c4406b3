#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class AppState;
class PromptDisclosure;
class PromptTextEditor;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The card that tries a prompt at once: a title, a hint, optionally a sample text to
// clean, the run button, and what the last run gave (its output, the full prompt that
// was sent, or its error). The card keeps the run's state; whoever owns it does the run
// when runRequested() fires and reports back with finish(). Nothing is stored.
class PromptTestCard final : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString hint;
        QString runTitle;
        std::optional<QString> sample; // none: the card has no sample editor
    };

    PromptTestCard(AppState& appState, Texts texts, QWidget* parent = nullptr);

    bool isRunning() const { return m_running; }
    const std::optional<QString>& output() const { return m_output; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& sentPrompt() const { return m_prompt; }
    // The sample exactly as typed; empty without a sample editor.
    QString sampleText() const;

    // A run starts: the earlier output, error and prompt go at once.
    void begin();
    // The run ended with what it gave.
    void finish(const std::optional<QString>& output, const std::optional<QString>& prompt,
                const std::optional<QString>& error);

    QPushButton* runButton() const { return m_runButton; }
    QLabel* runLabel() const { return m_runLabel; }
    QPlainTextEdit* sampleEditor() const;
    QWidget* keyWarning() const { return m_keyWarning; }
    QWidget* errorLabel() const { return m_errorLabel; }
    QWidget* resultBlock() const { return m_resultBlock; }
    QLabel* resultText() const { return m_resultText; }
    PromptDisclosure* promptGroup() const { return m_promptGroup; }
    QLabel* promptText() const { return m_promptText; }

Q_SIGNALS:
    void runRequested();

private:
    void refresh();
    bool hasProviderKey() const;

    AppState& m_appState;
    Texts m_texts;
    bool m_running = false;
    std::optional<QString> m_output;
    std::optional<QString> m_error;
    std::optional<QString> m_prompt;

    PromptTextEditor* m_sample = nullptr;
    QPushButton* m_runButton = nullptr;
    QProgressBar* m_spinner = nullptr;
    QLabel* m_runIcon = nullptr;
    QLabel* m_runLabel = nullptr;
    QWidget* m_keyWarning = nullptr;
    QWidget* m_errorLabel = nullptr;
    QLabel* m_errorText = nullptr;
    QWidget* m_resultBlock = nullptr;
    QLabel* m_resultText = nullptr;
    PromptDisclosure* m_promptGroup = nullptr;
    QLabel* m_promptText = nullptr;
};
