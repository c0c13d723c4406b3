#pragma once

#include "settingswindow/SettingsWindowEnvironment.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class AppState;
class ContextCollector;
class PostProcessingService;
class PromptEditorSection;
class PromptTestCard;
class QAbstractButton;
class QPushButton;
class QVBoxLayout;
struct AppContext;

// The Prompts page of the settings window: the clean-up's system prompt and the activity
// summary's context prompt, each with its editor (stored on every edit) and a card that
// tries it at once against the provider, plus the size of the context screenshot. Both
// editors are filled from storage each time the page is shown. A test run reads the
// stored settings when it starts and writes nothing; its result is dropped when the page
// is gone by then.
class PromptsSettingsView final : public QWidget {
    Q_OBJECT
public:
    static const QString defaultSystemTestInput;

    PromptsSettingsView(AppState& appState, SettingsWindowEnvironment environment, QWidget* parent = nullptr);
    ~PromptsSettingsView() override;

    PromptEditorSection* systemPromptSection() const { return m_systemSection; }
    PromptEditorSection* contextPromptSection() const { return m_contextSection; }
    PromptTestCard* systemTestCard() const { return m_systemTest; }
    PromptTestCard* contextTestCard() const { return m_contextTest; }
    // One segment per offered screenshot size, in order.
    const QList<QAbstractButton*>& screenshotSizeSegments() const { return m_sizeSegments; }
    QWidget* screenshotSizeStatus() const { return m_sizeStatusHolder; }
    QPushButton* screenshotSizeResetButton() const { return m_sizeResetButton; }

    // The made-up context a system prompt test cleans its sample in.
    static AppContext systemPromptTestContext(const QString& displayName);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* systemPromptContent();
    QWidget* contextPromptContent();
    QWidget* screenshotSizeBlock(QWidget* parent);
    void refreshScreenshotSize();
    void runSystemPromptTest();
    void runContextPromptTest();

    AppState& m_appState;
    SettingsWindowEnvironment m_environment;
    using ServiceFactory = std::function<std::shared_ptr<const PostProcessingService>(
        const QString& apiKey, const QString& baseURL, const QString& model, const QString& fallbackModel)>;
    ServiceFactory m_makePostProcessingService;
    std::unique_ptr<ContextCollector> m_contextCollector;

    PromptEditorSection* m_systemSection = nullptr;
    PromptEditorSection* m_contextSection = nullptr;
    PromptTestCard* m_systemTest = nullptr;
    PromptTestCard* m_contextTest = nullptr;
    QList<QAbstractButton*> m_sizeSegments;
    QWidget* m_sizeStatusHolder = nullptr;
    QVBoxLayout* m_sizeStatusLayout = nullptr;
    QWidget* m_sizeStatus = nullptr;
    int m_sizeStatusShowsDefault = -1;
    QPushButton* m_sizeResetButton = nullptr;

    friend class PromptsSettingsViewTestAccess;
};
