/*
 * Builds the Prompts page and runs its two prompt tests. The constructor lays out two cards; their
 * builder methods create the editor sections, test cards and screenshot-size picker that later
 * methods use without null checks, so they have to run first. A system prompt test copies the
 * settings on the main thread, sends them through a thread pool of its own and reports back to its
 * card, while a context test hands the work to ContextCollector. The screenshot size lives in
 * AppState, and refreshScreenshotSize() redraws the picker from it after a click or a change
 * signal.
 */
#include "settingswindow/PromptsSettingsView.h"

#include "platform/AppName.h"
#include "app/AppState.h"
#include "ui/ZerbKorvelTheme.h"
#include "cloud/CancellationToken.h"
#include "context/AppContext.h"
#include "context/AppContextService.h"
#include "context/ContextCollector.h"
#include "platform/PostToOwner.h"
#include "processing/PostProcessingService.h"
#include "settingswindow/PromptEditorSection.h"
#include "settingswindow/PromptTestCard.h"
#include "settingswindow/SettingsCard.h"
#include "ui/SettingsStyle.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QThreadPool>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace {

// Shown when a context comes back without a prompt. That is the one sign of failure
// runContextPromptTest() looks at, so the text names both a missing permission and an unavailable
// provider as possible causes.
const QString contextTestFailedMessage =
    QStringLiteral("Анализ контекста не вернул результата. Возможно, нет разрешения или провайдер недоступен.");

// A clean-up request blocks its thread for up to its time limit; tests run beside the
// dictation's own workers so they never hold one of those up. The pool is joined at exit:
// its runs are cancelled when the application starts to quit, so a test that is waiting
// for the provider does not hold the quit for its time limit.
struct PromptTestRuns {
    // ~QThreadPool waits for its running tasks, which is the join at exit. Members are destroyed
    // in reverse order, so the token pointer below is released before that wait; each task
    // therefore holds a shared copy of its own.
    QThreadPool pool;
    std::shared_ptr<CancellationToken> quitting = std::make_shared<CancellationToken>();
};

PromptTestRuns& promptTestRuns()
{
    // Built on the first call and kept until exit. The second static ties the quit hook to a
    // single execution, so repeated tests add no further connections; as the hook is tried just
    // once, the first call needs a living application object.
    static PromptTestRuns runs;
    static const bool watched = [] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
                // Cancel first, replace second: running tests copied the old pointer when they
                // started, so cancelling it reaches them, while swapping it first would cancel a
                // token no test holds.
                runs.quitting->cancel();
                // Runs started after an abandoned quit get a token of their own.
                runs.quitting = std::make_shared<CancellationToken>();
            });
        return true;
    }();
    Q_UNUSED(watched);
    return runs;
}

} // namespace

// Filler words such as "Um" and "uh" give the clean-up something visible to remove.
const QString PromptsSettingsView::defaultSystemTestInput =
    QStringLiteral("Um, so I was like, thinking we should uh, refactor the authentication module, you know?");

PromptsSettingsView::PromptsSettingsView(AppState& appState, SettingsWindowEnvironment environment, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_environment(std::move(environment)),
      m_makePostProcessingService(
          [](const QString& key, const QString& base, const QString& model, const QString& fallback) {
              // runSystemPromptTest() asks this function for its service, so another can be put in
              // its place without touching the run. The default builds a new service from the
              // values of that run.
              return std::make_shared<const PostProcessingService>(key, base, model, fallback);
          })
{
    setObjectName(QStringLiteral("promptsSettingsView"));
    const auto [scroll, content, stack] = SettingsStyle::scrollingPage(this, QStringLiteral("promptsScroll"), 20);
    stack->addWidget(new SettingsCard(QStringLiteral("System Prompt"), QStringLiteral("text.bubble.fill"),
                                      systemPromptContent(), content));
    stack->addWidget(new SettingsCard(QStringLiteral("Контекстный промпт"), QStringLiteral("eye.fill"),
                                      contextPromptContent(), content));
    stack->addStretch(1);

    // The refresh is posted, so it runs from the event loop and not inside AppState's signal.
    connect(&appState, &AppState::contextScreenshotMaxDimensionChanged, this,
            [this] { postToOwner(this, [this] { refreshScreenshotSize(); }); });
    // Has to follow contextPromptContent(), which creates the segments, the reset button and the
    // status holder used by this call. It also makes the first status label, as none exists yet.
    refreshScreenshotSize();
}

// Defined here because unique_ptr needs the complete ContextCollector to delete it, and the header
// only declares that class.
PromptsSettingsView::~PromptsSettingsView() = default;

void PromptsSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Reloading then would refill the editors although the page was never left.
    if (event->spontaneous())
        return;
    m_systemSection->load();
    m_contextSection->load();
}

QWidget* PromptsSettingsView::systemPromptContent()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 10, layout);
    // The binding's values go by position: hint, default title, default text and date, then
    // AppState's getters, setters and change signals. The first two are both plain strings, so
    // swapping them would still compile and show the wrong text in each place.
    m_systemSection = new PromptEditorSection(m_appState,
                                              PromptEditorBinding{
                                                  QStringLiteral("Управляет тем, как очищается сырое распознавание."),
                                                  QStringLiteral("Системный промпт по умолчанию"),
                                                  PostProcessingService::defaultSystemPrompt,
                                                  PostProcessingService::defaultSystemPromptDate,
                                                  &AppState::customSystemPrompt,
                                                  &AppState::setCustomSystemPrompt,
                                                  &AppState::customSystemPromptLastModified,
                                                  &AppState::setCustomSystemPromptLastModified,
                                                  &AppState::customSystemPromptChanged,
                                                  &AppState::customSystemPromptLastModifiedChanged,
                                              },
                                              widget);
    m_systemSection->setObjectName(QStringLiteral("systemPromptSection"));
    layout->addWidget(m_systemSection);
    layout->addWidget(SettingsStyle::divider(Qt::Horizontal, widget));
    // A sample is given here, so the card has an editor, and runSystemPromptTest() reads its text
    // when the button fires.
    m_systemTest = new PromptTestCard(m_appState,
                                      PromptTestCard::Texts{
                                          QStringLiteral("Проверить системный промпт"),
                                          QStringLiteral("Введи пример текста, чтобы увидеть, как промпт его очистит."),
                                          QStringLiteral("Проверить системный промпт"),
                                          defaultSystemTestInput,
                                      },
                                      widget);
    m_systemTest->setObjectName(QStringLiteral("systemPromptTest"));
    connect(m_systemTest, &PromptTestCard::runRequested, this, &PromptsSettingsView::runSystemPromptTest);
    layout->addWidget(m_systemTest);
    return widget;
}

QWidget* PromptsSettingsView::contextPromptContent()
{
    QVBoxLayout* layout = nullptr;
    QWidget* widget = SettingsStyle::column(this, 10, layout);
    m_contextSection = new PromptEditorSection(
        m_appState,
        PromptEditorBinding{
            QStringLiteral("Управляет тем, как ") + AppName::displayName(m_environment.bundle) +
                QStringLiteral(" понимает твоё текущее занятие по метаданным приложений и скриншотам."),
            QStringLiteral("Контекстный промпт по умолчанию"),
            AppContextService::defaultContextPrompt(),
            AppContextService::defaultContextPromptDate(),
            &AppState::customContextPrompt,
            &AppState::setCustomContextPrompt,
            &AppState::customContextPromptLastModified,
            &AppState::setCustomContextPromptLastModified,
            &AppState::customContextPromptChanged,
            &AppState::customContextPromptLastModifiedChanged,
        },
        widget);
    m_contextSection->setObjectName(QStringLiteral("contextPromptSection"));
    layout->addWidget(m_contextSection);
    layout->addWidget(SettingsStyle::divider(Qt::Horizontal, widget));
    layout->addWidget(screenshotSizeBlock(widget));
    layout->addWidget(SettingsStyle::divider(Qt::Horizontal, widget));
    // No sample: the input is the context collected at run time, so this card has no editor.
    m_contextTest = new PromptTestCard(
        m_appState,
        PromptTestCard::Texts{
            QStringLiteral("Проверить контекстный промпт"),
            QStringLiteral("Снимает скриншот и метаданные активного приложения, затем запускает контекстный промпт."),
            QStringLiteral("Проверить контекстный промпт"),
            std::nullopt,
        },
        widget);
    m_contextTest->setObjectName(QStringLiteral("contextPromptTest"));
    connect(m_contextTest, &PromptTestCard::runRequested, this, &PromptsSettingsView::runContextPromptTest);
    layout->addWidget(m_contextTest);
    return widget;
}

QWidget* PromptsSettingsView::screenshotSizeBlock(QWidget* parent)
{
    QVBoxLayout* layout = nullptr;
    QWidget* block = SettingsStyle::column(parent, 8, layout);
    block->setObjectName(QStringLiteral("screenshotSizeBlock"));
    const QString title = QStringLiteral("Разрешение скриншота");
    layout->addWidget(SettingsStyle::label(title, SettingsStyle::caption(QFont::DemiBold), block));
    layout->addWidget(SettingsStyle::caption(
        QStringLiteral("Управляет максимальным размером изображения, отправляемого для анализа контекста."), block));

    auto* picker = new QWidget(block);
    picker->setObjectName(QStringLiteral("screenshotSizePicker"));
    picker->setAccessibleName(title);
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    // A click on the checked segment leaves it checked, so the picker cannot be emptied by hand.
    group->setExclusive(true);
    for (const int size : PreferenceDefaults::contextScreenshotDimensionOptions()) {
        auto* segment = new QPushButton(QString::number(size) + QStringLiteral(" px"), picker);
        segment->setObjectName(QStringLiteral("screenshotSize_") + QString::number(size));
        segment->setCheckable(true);
        // The property holds the bare number for refreshScreenshotSize() to compare, so the
        // caption can change freely. A size of 1024, for instance, would give the caption "1024
        // px" and the property 1024.
        segment->setProperty("dimension", size);
        group->addButton(segment);
        segments->addWidget(segment);
        m_sizeSegments.append(segment);
        // setChecked() in the refresh emits toggled but not clicked, so redrawing the picker does
        // not write the setting back. The direct refresh updates the page without waiting for the
        // posted one.
        connect(segment, &QPushButton::clicked, this, [this, size] {
            m_appState.setContextScreenshotMaxDimension(size);
            refreshScreenshotSize();
        });
    }
    segments->addStretch(1);
    layout->addWidget(picker);

    auto* status = new QHBoxLayout;
    // A lasting holder with a layout of its own: refreshScreenshotSize() swaps the label inside
    // it, while the row and screenshotSizeStatus() keep the same widget.
    m_sizeStatusHolder = new QWidget(block);
    m_sizeStatusHolder->setObjectName(QStringLiteral("screenshotSizeStatus"));
    m_sizeStatusLayout = new QVBoxLayout(m_sizeStatusHolder);
    m_sizeStatusLayout->setContentsMargins(0, 0, 0, 0);
    status->addWidget(m_sizeStatusHolder);
    status->addStretch(1);
    m_sizeResetButton = new QPushButton(QStringLiteral("По умолчанию"), block);
    m_sizeResetButton->setObjectName(QStringLiteral("screenshotSizeResetButton"));
    m_sizeResetButton->setFont(SettingsStyle::caption());
    // Stores the default as an ordinary value; the refresh then finds it equal to the default and
    // hides this button.
    connect(m_sizeResetButton, &QPushButton::clicked, this, [this] {
        m_appState.setContextScreenshotMaxDimension(PreferenceDefaults::defaultContextScreenshotMaxDimension);
        refreshScreenshotSize();
    });
    status->addWidget(m_sizeResetButton);
    layout->addLayout(status);
    return block;
}

void PromptsSettingsView::refreshScreenshotSize()
{
    const int value = m_appState.contextScreenshotMaxDimension();
    // In an exclusive group setChecked(false) does nothing to the checked button; it is released
    // when another one is checked. The loop thus gives the same result whether the new segment
    // comes before or after the old one.
    for (QAbstractButton* segment : m_sizeSegments)
        segment->setChecked(segment->property("dimension").toInt() == value);
    const bool isDefault = value == PreferenceDefaults::defaultContextScreenshotMaxDimension;
    m_sizeResetButton->setVisible(!isDefault);
    // The marker is -1 before the first label, then 0 for custom and 1 for default. Starting at
    // the default, 1 differs from -1 and a label is built; going from one custom size to another
    // stays at 0 and keeps the label.
    if (m_sizeStatusShowsDefault == int(isDefault))
        return;
    // Null on the first pass, where delete does nothing. Later, deleting the widget also takes it
    // out of the holder's layout, so the old and new labels do not stand side by side.
    delete m_sizeStatus;
    const QFont font = SettingsStyle::caption();
    m_sizeStatus = isDefault
                       ? SettingsStyle::symbolLabel(QStringLiteral("checkmark.circle"), QStringLiteral("Using default"),
                                                    SettingsStyle::secondary(palette()), font, m_sizeStatusHolder)
                       : SettingsStyle::symbolLabel(QStringLiteral("pencil"), QStringLiteral("Using custom value"),
                                                    ZerbKorvelTheme::accent(), font, m_sizeStatusHolder);
    m_sizeStatusLayout->addWidget(m_sizeStatus);
    m_sizeStatusShowsDefault = int(isDefault);
}

// Describes the settings window itself as the active application, so the context does not depend
// on what is really open. For the name "Demo" the application is "Demo Settings" and the activity
// reads "User is testing the system prompt in Demo settings."
AppContext PromptsSettingsView::systemPromptTestContext(const QString& displayName)
{
    AppContext context;
    context.appName = displayName + QStringLiteral(" Settings");
    context.bundleIdentifier = QStringLiteral("app.zerbkorvel.macos");
    context.windowTitle = QStringLiteral("System Prompt Test");
    context.currentActivity =
        QStringLiteral("User is testing the system prompt in ") + displayName + QStringLiteral(" settings.");
    return context;
}

void PromptsSettingsView::runSystemPromptTest()
{
    m_systemTest->begin();
    // The stored values as they are now; later edits do not reach this run.
    const std::shared_ptr<const PostProcessingService> service =
        m_makePostProcessingService(m_appState.apiKey(), m_appState.apiBaseURL(), m_appState.postProcessingModel(),
                                    m_appState.postProcessingFallbackModel());
    // The sample and settings are copied here, before the worker starts, so the worker reads
    // neither AppState nor the card's widgets.
    const QString sample = m_systemTest->sampleText();
    const QString customPrompt = m_appState.customSystemPrompt();
    const QString vocabulary = m_appState.customVocabulary();
    const AppContext context = systemPromptTestContext(AppName::displayName(m_environment.bundle));

    PromptTestRuns& runs = promptTestRuns();
    // The lambda is mutable so that it can move quitting out of its capture; in a const one
    // std::move would copy, leaving a reference behind in the worker's closure. Until then the
    // captured pointer keeps the token alive while postProcess() uses the raw one.
    runThenPostToOwner(
        runs.pool, this,
        [service, sample, customPrompt, vocabulary, context, quitting = runs.quitting]() mutable {
            PostProcessingOutcome outcome =
                service->postProcess(sample, context, vocabulary, customPrompt, QString(), QString(), quitting.get());
            // The token goes back with the result, so the main thread, its home, lets it go.
            return std::pair(std::move(outcome), std::move(quitting));
        },
        [this](std::pair<PostProcessingOutcome, std::shared_ptr<CancellationToken>> result) {
            // The card gets either the transcript with its prompt or the error text, not a mix of
            // both.
            const PostProcessingOutcome& outcome = result.first;
            if (outcome.ok())
                m_systemTest->finish(outcome.value().transcript, outcome.value().prompt, std::nullopt);
            else
                m_systemTest->finish(std::nullopt, std::nullopt, outcome.failure().localizedDescription());
        });
}

void PromptsSettingsView::runContextPromptTest()
{
    m_contextTest->begin();
    // Made on the first context test and kept in the page for later ones.
    if (!m_contextCollector)
        m_contextCollector = std::make_unique<ContextCollector>(m_environment.windowContext);
    m_contextCollector->collect(m_appState.makeAppContextService(), this, [this](const AppContext& context) {
        // The prompt decides the outcome, not the summary. The summary is passed on in both cases,
        // so a failed run can hand the card text beside its error.
        if (context.contextPrompt)
            m_contextTest->finish(context.contextSummary(), *context.contextPrompt, std::nullopt);
        else
            m_contextTest->finish(context.contextSummary(), std::nullopt, contextTestFailedMessage);
    });
}
