/*
 * Drives the prompts page as a user would and checks what reaches the stored settings, the widgets
 * and a fake model provider. PromptsPage builds the state and page over one settings fixture, and
 * PromptRuns adds the provider, an API key and a base URL for the test runs. The usual path is to
 * fill the state, call open(), act on widgets and then read the state, the raw stored values or
 * the requests received. Tests of the two editors loop over editors() and call fresh() for each,
 * so that state and page are new while the stored settings carry on. Changes made outside the
 * page, and results of runs, arrive through the event loop, so the tests settle or wait before
 * looking.
 */
#include "settingswindow/PromptsSettingsView.h"
#include "context/AppContextService.h"
#include "processing/PostProcessingService.h"
#include "settingswindow/PromptDisclosure.h"
#include "settingswindow/PromptEditorSection.h"
#include "settingswindow/PromptTestCard.h"

#include "SettingsWindowFixture.h"
#include "support/EventLoopWait.h"
#include "support/FakeModelProvider.h"
#include "support/FakeWindowContextReader.h"
#include "support/PostProcessingServiceTestAccess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "../cloud/QtPrinters.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

// Moves the page's clock and gives its test runs a short time limit.
class PromptsSettingsViewTestAccess {
public:
    // Freezes the clock of both sections at noon of the given day, so a test can move to another
    // date at will. The moment is captured by value and stays put until the next call. It works on
    // an existing page, so a newly opened page needs its own call.
    static void setToday(PromptsSettingsView& view, const QDate& day)
    {
        const QDateTime moment(day, QTime(12, 0), Qt::LocalTime);
        view.m_systemSection->m_now = [moment] { return moment; };
        view.m_contextSection->m_now = [moment] { return moment; };
    }
    // Swaps the page's factory for one that builds the service with the given time limit. It
    // belongs to this page alone and must be in place before the run button is pressed. `seconds`
    // is captured by value because the factory outlives this call.
    static void limitTestRunsTo(PromptsSettingsView& view, double seconds)
    {
        view.m_makePostProcessingService = [seconds](const QString& key, const QString& base, const QString& model,
                                                     const QString& fallback) {
            return std::make_shared<const PostProcessingService>(
                PostProcessingServiceTestAccess::make(key, base, model, fallback, seconds));
        };
    }
};

namespace {

QString statusText(const PromptEditorSection& section)
{
    const auto* text = section.statusLabel()->findChild<QLabel*>(QStringLiteral("text"));
    // A missing label yields an empty string, so the comparison in the test fails with a message
    // instead of crashing on a null pointer.
    return text ? text->text() : QString();
}

// Members are destroyed in reverse order, so the page goes before the desktop reader and the
// fixture it was given. Keep `page` last when adding members that it uses.
struct PromptsPage : ::testing::Test {
    SettingsWindowFixture fixture;
    FakeWindowContextReader desktop;
    // Not owned: it points at the state held by the fixture. Null means that none has been made
    // yet.
    AppState* state = nullptr;
    std::unique_ptr<PromptsSettingsView> page;

    // Makes the state on the first call and returns the same one afterwards. Tests can thus store
    // values first and call open() later without losing them.
    AppState& make()
    {
        if (!state)
            state = &fixture.make();
        return *state;
    }
    // A new state over the same stored defaults, with no page yet.
    AppState& fresh()
    {
        // The order matters. The page refers to the state, so it goes first, and the pointer must
        // be nulled after the state is gone, or make() would return the destroyed object.
        page.reset();
        fixture.state.reset();
        state = nullptr;
        return make();
    }
    // Shows the page for real, because isVisible() is true only for a widget whose ancestors are
    // shown as well. The clock is set before the page is shown, and the day defaults to 2026-06-01
    // so that stamps written by edits are predictable.
    void open(const QDate& today = QDate(2026, 6, 1))
    {
        make();
        SettingsWindowEnvironment environment = fixture.environment();
        environment.windowContext = &desktop;
        page = std::make_unique<PromptsSettingsView>(*state, environment);
        PromptsSettingsViewTestAccess::setToday(*page, today);
        page->resize(820, 1400);
        page->show();
        settle();
    }
};

// The two editors share one pattern over their own stored values.
struct Editor {
    // Member pointers let one test body work on either editor: (s.*e.prompt)() reads the stored
    // prompt of whichever row is in hand. The two key names give access to the same values in the
    // raw stored settings, past the state's getters.
    const char* name;
    PromptEditorSection* (PromptsSettingsView::*section)() const;
    const QString& (AppState::*prompt)() const;
    void (AppState::*setPrompt)(const QString&);
    const QString& (AppState::*stamp)() const;
    void (AppState::*setStamp)(const QString&);
    QString builtIn;
    QString builtInDate;
    const char* promptKey;
    const char* stampKey;
};

// A function and not a global table, so the built-in texts are read while a test runs, when the
// static objects of other source files have been initialised.
std::vector<Editor> editors()
{
    return {
        {"system", &PromptsSettingsView::systemPromptSection, &AppState::customSystemPrompt,
         &AppState::setCustomSystemPrompt, &AppState::customSystemPromptLastModified,
         &AppState::setCustomSystemPromptLastModified, PostProcessingService::defaultSystemPrompt,
         PostProcessingService::defaultSystemPromptDate, "custom_system_prompt", "custom_system_prompt_last_modified"},
        {"context", &PromptsSettingsView::contextPromptSection, &AppState::customContextPrompt,
         &AppState::setCustomContextPrompt, &AppState::customContextPromptLastModified,
         &AppState::setCustomContextPromptLastModified, AppContextService::defaultContextPrompt(),
         AppContextService::defaultContextPromptDate(), "custom_context_prompt", "custom_context_prompt_last_modified"},
    };
}

TEST_F(PromptsPage, ShowingTheStoredPromptIsNotAnEdit)
{
    for (const Editor& e : editors()) {
        SCOPED_TRACE(e.name);
        AppState& s = fresh();
        // An old stamp and a prompt with white space around it: an edit would trim the
        // prompt and stamp today, and the banner would go.
        (s.*e.setPrompt)(QStringLiteral("  My own prompt.\n"));
        (s.*e.setStamp)(QStringLiteral("2020-01-02"));
        // Taken after the setters and before the page exists, so that any write made by opening it
        // shows as a difference. The whole map is compared, which also catches writes to other
        // keys.
        const QVariantMap before = fixture.stored();
        open();
        PromptEditorSection& section = *(page.get()->*e.section)();
        // The editor shows the stored text untrimmed. Trimming happens on an edit, and loading
        // must not count as one.
        EXPECT_EQ(section.editorText(), QStringLiteral("  My own prompt.\n"));
        EXPECT_EQ(fixture.stored(), before) << "filling the editor stored nothing";
        EXPECT_EQ((s.*e.stamp)(), QStringLiteral("2020-01-02"));
        EXPECT_TRUE(section.banner()->isVisible());
        EXPECT_EQ(statusText(section), QStringLiteral("Using custom prompt"));

        // Shown again (the window hidden and shown): still no write.
        page->hide();
        page->show();
        settle();
        // Hiding and showing fills the editor a second time, which is another chance for a text
        // change to be mistaken for typing.
        EXPECT_EQ(fixture.stored(), before);
    }
}

TEST_F(PromptsPage, EditsAreStoredTrimmedAndStampedOncePerDay)
{
    for (const Editor& e : editors()) {
        SCOPED_TRACE(e.name);
        AppState& s = fresh();
        open(QDate(2026, 6, 1));
        PromptEditorSection& section = *(page.get()->*e.section)();
        ASSERT_EQ(section.editorText(), e.builtIn) << "nothing stored: the built-in text";
        EXPECT_EQ(statusText(section), QStringLiteral("Using default"));
        EXPECT_FALSE(section.resetButton()->isVisible());
        EXPECT_FALSE(section.banner()->isVisible());

        // setPlainText() emits the same change signal as typing, so it stands for an edit. There
        // is no settle before the checks: the values have to be stored by the time the call
        // returns.
        section.editor()->setPlainText(QStringLiteral("  Be brief.  "));
        EXPECT_EQ((s.*e.prompt)(), QStringLiteral("Be brief."));
        EXPECT_EQ((s.*e.stamp)(), QStringLiteral("2026-06-01"));
        // Reads the raw settings as well, since the state's getter alone would not prove that the
        // value was stored.
        EXPECT_EQ(fixture.stored().value(e.promptKey).toString(), QStringLiteral("Be brief."));
        EXPECT_EQ(fixture.stored().value(e.stampKey).toString(), QStringLiteral("2026-06-01"));
        EXPECT_EQ(section.editorText(), QStringLiteral("  Be brief.  ")) << "the editor keeps what was typed";
        EXPECT_EQ(statusText(section), QStringLiteral("Using custom prompt"));
        EXPECT_TRUE(section.resetButton()->isVisible());

        // Every keystroke stores at once.
        QTest::keyClicks(section.editor(), QStringLiteral("!"));
        EXPECT_NE(section.editorText(), QStringLiteral("  Be brief.  "));
        // Compares with the trimmed editor text and not with a fixed string, so the check does not
        // depend on where the cursor stood when the key arrived.
        EXPECT_EQ((s.*e.prompt)(), section.editorText().trimmed());

        // The stamp so far is 2026-06-01. Two days on, the next edit has to replace it with
        // 2026-06-03.
        PromptsSettingsViewTestAccess::setToday(*page, QDate(2026, 6, 3));
        section.editor()->setPlainText(QStringLiteral("Be terse."));
        EXPECT_EQ((s.*e.stamp)(), QStringLiteral("2026-06-03")) << "a later day moves the stamp";

        // The built-in text give or take white space at the ends is no custom prompt.
        section.editor()->setPlainText(QStringLiteral("\n ") + e.builtIn + QStringLiteral("\n\n"));
        EXPECT_EQ((s.*e.prompt)(), QString());
        EXPECT_EQ((s.*e.stamp)(), QString());
        EXPECT_EQ(statusText(section), QStringLiteral("Using default"));

        // Stores a prompt first so that the blank text has something to clear. Without it both
        // values would already be empty from the step before and the checks would prove nothing.
        section.editor()->setPlainText(QStringLiteral("Mine"));
        section.editor()->setPlainText(QStringLiteral("   "));
        EXPECT_EQ((s.*e.prompt)(), QString());
        EXPECT_EQ((s.*e.stamp)(), QString());
        EXPECT_EQ(section.editorText(), QStringLiteral("   ")) << "emptying keeps the editor as it is";

        // Shown anew, the empty editor shows the built-in text again.
        page->hide();
        page->show();
        settle();
        // The blank text was never stored, so there is no custom prompt to load and the page falls
        // back to the built-in one. Refilling happens on showing and not while the user is still
        // typing.
        EXPECT_EQ(section.editorText(), e.builtIn);
    }
}

TEST_F(PromptsPage, BannerBoxAndResetToDefault)
{
    for (const Editor& e : editors()) {
        SCOPED_TRACE(e.name);
        AppState& s = fresh();
        (s.*e.setPrompt)(QStringLiteral("Mine"));
        // One day before the built-in date, for example 2026-05-12 for 2026-05-13. It is the
        // latest stamp that still counts as older, and being computed it keeps working when the
        // built-in date changes.
        const QString dayBefore = QDate::fromString(e.builtInDate, Qt::ISODate).addDays(-1).toString(Qt::ISODate);
        (s.*e.setStamp)(dayBefore);
        open();
        PromptEditorSection& section = *(page.get()->*e.section)();
        ASSERT_TRUE(section.banner()->isVisible());
        EXPECT_FALSE(section.defaultBox()->isVisible());

        auto* view = child<QPushButton>(section.banner(), QStringLiteral("viewDefaultButton"));
        view->click();
        EXPECT_TRUE(section.defaultBox()->isVisible());
        EXPECT_EQ(child<QLabel>(section.defaultBox(), QStringLiteral("defaultPromptText"))->text(), e.builtIn);
        // The same button opens and closes the box, and the box has a close button of its own.
        // Both ways must leave it ready to be opened again.
        view->click();
        EXPECT_FALSE(section.defaultBox()->isVisible()) << "a second press closes the box";
        view->click();
        child<QPushButton>(section.defaultBox(), QStringLiteral("hideDefaultButton"))->click();
        EXPECT_FALSE(section.defaultBox()->isVisible());

        // Opens the box once more so that the switch to the default happens while it is open. The
        // check below that it stays open depends on this.
        view->click();
        child<QPushButton>(section.banner(), QStringLiteral("switchToDefaultButton"))->click();
        EXPECT_EQ((s.*e.prompt)(), QString());
        EXPECT_EQ((s.*e.stamp)(), QString());
        EXPECT_EQ(section.editorText(), e.builtIn);
        EXPECT_FALSE(section.banner()->isVisible());
        EXPECT_TRUE(section.defaultBox()->isVisible()) << "the box stays open after the banner went";
        EXPECT_EQ(statusText(section), QStringLiteral("Using default"));

        // The status row's button does the same.
        section.editor()->setPlainText(QStringLiteral("Mine again"));
        // The stamp of "Mine again" is the page's day and not an old one, so this way back has to
        // work without the banner's help.
        section.resetButton()->click();
        EXPECT_EQ((s.*e.prompt)(), QString());
        EXPECT_EQ(section.editorText(), e.builtIn);
        EXPECT_FALSE(section.resetButton()->isVisible());
    }
}

// Covers the status text, the reset button and the banner after a change that did not come from
// the page's own editor. It makes no claim about the text in the editor.
TEST_F(PromptsPage, OutsideChangesShowOnceStored)
{
    for (const Editor& e : editors()) {
        SCOPED_TRACE(e.name);
        AppState& s = fresh();
        open();
        PromptEditorSection& section = *(page.get()->*e.section)();
        ASSERT_EQ(statusText(section), QStringLiteral("Using default"));

        // Stored elsewhere (another window, a reset of the defaults) while the page shows.
        const QString dayBefore = QDate::fromString(e.builtInDate, Qt::ISODate).addDays(-1).toString(Qt::ISODate);
        (s.*e.setPrompt)(QStringLiteral("From elsewhere"));
        (s.*e.setStamp)(dayBefore);
        // Outside changes reach the page through the event loop, so the checks have to wait for
        // it. The banner needs both values: a custom prompt and a stamp older than the built-in
        // date.
        settle();
        EXPECT_EQ(statusText(section), QStringLiteral("Using custom prompt"));
        EXPECT_TRUE(section.resetButton()->isVisible());
        EXPECT_TRUE(section.banner()->isVisible());

        (s.*e.setPrompt)(QString());
        (s.*e.setStamp)(QString());
        settle();
        EXPECT_EQ(statusText(section), QStringLiteral("Using default"));
        EXPECT_FALSE(section.resetButton()->isVisible());
        EXPECT_FALSE(section.banner()->isVisible());
    }
}

TEST_F(PromptsPage, ContextPromptEditsRebuildTheContextService)
{
    open();
    page->contextPromptSection()->editor()->setPlainText(QStringLiteral("  Say what I do.  "));
    // The service is fetched from the state again for each check, because an edit replaces it and
    // a pointer kept from before would be the old one. The trimmed text must be there at once,
    // without a settle.
    EXPECT_EQ(state->contextService()->customContextPrompt(), QStringLiteral("Say what I do."));
    EXPECT_EQ(state->contextService()->resolveContextPrompt(), QStringLiteral("Say what I do."));
}

TEST_F(PromptsPage, ScreenshotSizePicker)
{
    open();
    // Reads the titles in the order of the segments. The test later addresses them by index: 0 is
    // 1024 px, 2 is 640 px and 3 is 512 px.
    auto segmentTitles = [&] {
        QStringList titles;
        for (const QAbstractButton* b : page->screenshotSizeSegments())
            titles << b->text();
        return titles;
    };
    EXPECT_EQ(segmentTitles(), (QStringList{"1024 px", "768 px", "640 px", "512 px"}));
    auto status = [&] { return page->screenshotSizeStatus()->findChild<QLabel*>(QStringLiteral("text"))->text(); };
    EXPECT_EQ(status(), QStringLiteral("Using default"));
    EXPECT_FALSE(page->screenshotSizeResetButton()->isVisible());
    EXPECT_TRUE(page->screenshotSizeSegments()[0]->isChecked());

    page->screenshotSizeSegments()[2]->click();
    // One click has to arrive in three places: the state, the stored settings and the context
    // service, which holds the size as a floating-point number.
    EXPECT_EQ(state->contextScreenshotMaxDimension(), 640);
    EXPECT_EQ(fixture.stored().value("context_screenshot_max_dimension").toInt(), 640);
    EXPECT_EQ(state->contextService()->screenshotMaxDimension(), 640.0);
    EXPECT_EQ(status(), QStringLiteral("Using custom value"));
    EXPECT_TRUE(page->screenshotSizeResetButton()->isVisible());
    EXPECT_TRUE(page->screenshotSizeSegments()[2]->isChecked());

    page->screenshotSizeResetButton()->click();
    // Going back to the default gives 1024 again, which is the first segment and the value the
    // page started with.
    EXPECT_EQ(state->contextScreenshotMaxDimension(), 1024);
    EXPECT_EQ(status(), QStringLiteral("Using default"));

    // An outside change shows too.
    state->setContextScreenshotMaxDimension(512);
    // The buttons above act directly, while a change made on the state itself shows only after
    // events have run.
    settle();
    EXPECT_TRUE(page->screenshotSizeSegments()[3]->isChecked());
}

TEST(PromptsPageStored, AnUnofferedStoredSizeShowsAsTheDefault)
{
    // 900 is none of the four offered sizes. It has to read as 1024, select the first segment and
    // offer no reset, as if nothing had been stored.
    SettingsWindowFixture fixture({{"context_screenshot_max_dimension", 900}});
    AppState& state = fixture.make();
    PromptsSettingsView page(state, fixture.environment());
    page.show();
    settle();
    EXPECT_EQ(state.contextScreenshotMaxDimension(), 1024);
    EXPECT_TRUE(page.screenshotSizeSegments()[0]->isChecked());
    EXPECT_FALSE(page.screenshotSizeResetButton()->isVisible());
}

// ----- Test runs

struct PromptRuns : PromptsPage {
    FakeModelProvider provider;

    // Key and address are set before a test opens its page. The assertion is fatal, so when the
    // provider cannot listen GoogleTest skips the test body instead of letting each run time out.
    void SetUp() override
    {
        ASSERT_TRUE(provider.listen());
        make();
        state->setApiKey(QStringLiteral("sk-test"));
        state->setApiBaseURL(provider.baseURL());
    }
    // Runs the event loop until the card is idle, for at most 10 seconds. It returns false when
    // that time is up, so callers assert on it before they look at results.
    bool waitForIdle(PromptTestCard& card)
    {
        return waitFor([&] { return !card.isRunning(); }, 10000);
    }
    static QString userMessage(const FakeModelProvider::Request& request)
    {
        // Relies on the order of the messages in a request: the system message at index 0 and the
        // user message at index 1, each with plain text as its content.
        return request.json()["messages"].toArray()[1].toObject()["content"].toString();
    }
    static QString systemMessage(const FakeModelProvider::Request& request)
    {
        return request.json()["messages"].toArray()[0].toObject()["content"].toString();
    }
};

TEST_F(PromptRuns, SystemPromptTestSucceedsWithTheStoredPromptAndTheSampleAsTyped)
{
    provider.setDefaultContent(QStringLiteral("We should refactor the authentication module."));
    open();
    PromptTestCard& card = *page->systemTestCard();
    EXPECT_EQ(card.sampleText(), PromptsSettingsView::defaultSystemTestInput);
    EXPECT_TRUE(card.runButton()->isEnabled());
    EXPECT_FALSE(card.keyWarning()->isVisible());

    // Prompt and sample are treated differently. The edit stores the prompt trimmed and the run
    // sends that form, while the sample must reach the provider with its outer spaces kept.
    page->systemPromptSection()->editor()->setPlainText(QStringLiteral("  Be terse.  "));
    card.sampleEditor()->setPlainText(QStringLiteral("  uh hello there  "));
    card.runButton()->click();
    // The click returns while the request is still under way, so these three checks see the
    // running state. They must come before any waiting.
    EXPECT_TRUE(card.isRunning());
    EXPECT_FALSE(card.runButton()->isEnabled());
    EXPECT_EQ(card.runLabel()->text(), QStringLiteral("Выполняю…"));
    // Edits made while it runs do not reach this run.
    page->systemPromptSection()->editor()->setPlainText(QStringLiteral("Changed meanwhile."));
    ASSERT_TRUE(waitForIdle(card));

    // Exactly one request: the later edit of the prompt starts no second run.
    ASSERT_EQ(provider.completions().size(), 1);
    const FakeModelProvider::Request request = provider.completions().first();
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(systemMessage(request), QStringLiteral("Be terse."));
    EXPECT_TRUE(userMessage(request).contains(QStringLiteral("  uh hello there  ")))
        << userMessage(request).toStdString();
    EXPECT_TRUE(
        userMessage(request).contains(QStringLiteral("User is testing the system prompt in ЗербКорвел settings.")))
        << userMessage(request).toStdString();

    EXPECT_EQ(card.output(), QStringLiteral("We should refactor the authentication module."));
    EXPECT_EQ(card.error(), std::nullopt);
    // The prompt is optional and is dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(card.sentPrompt());
    EXPECT_TRUE(
        card.sentPrompt()->startsWith(QStringLiteral("Model: openai/gpt-oss-120b\n\n[System]\nBe terse.\n\n[User]\n")))
        << card.sentPrompt()->toStdString();
    EXPECT_TRUE(card.resultBlock()->isVisible());
    EXPECT_EQ(card.resultText()->text(), QStringLiteral("We should refactor the authentication module."));
    EXPECT_TRUE(card.promptGroup()->isVisible());
    EXPECT_FALSE(card.promptGroup()->isExpanded()) << "the sent prompt starts folded";
    EXPECT_FALSE(card.errorLabel()->isVisible());
    EXPECT_TRUE(card.runButton()->isEnabled());
    EXPECT_EQ(card.runLabel()->text(), QStringLiteral("Проверить системный промпт"));
    EXPECT_EQ(state->pipelineHistory().size(), 0) << "a test run records nothing";
}

TEST_F(PromptRuns, SystemPromptTestAfterSwitchToDefaultSendsTheBuiltInPrompt)
{
    // The old stamp is needed to bring up the banner, which holds the button pressed below.
    state->setCustomSystemPrompt(QStringLiteral("Mine"));
    state->setCustomSystemPromptLastModified(QStringLiteral("2020-01-01"));
    provider.setDefaultContent(QStringLiteral("EMPTY"));
    open();
    child<QPushButton>(page->systemPromptSection()->banner(), QStringLiteral("switchToDefaultButton"))->click();
    PromptTestCard& card = *page->systemTestCard();
    card.runButton()->click();
    ASSERT_TRUE(waitForIdle(card));
    ASSERT_EQ(provider.completions().size(), 1);
    // The run follows the switch directly, so this also proves that the switch has cleared the
    // stored prompt before the request is built.
    EXPECT_EQ(systemMessage(provider.completions().first()), PostProcessingService::defaultSystemPrompt);
    ASSERT_TRUE(card.sentPrompt());
    EXPECT_TRUE(card.sentPrompt()->contains(PostProcessingService::defaultSystemPrompt));
    // A success with nothing left is shown as such, not as a failure.
    EXPECT_EQ(card.output(), QString());
    // The reply "EMPTY" turns into an empty output that is present, which differs from
    // std::nullopt, the value for no output. The card shows a fixed note for the first case.
    EXPECT_EQ(card.resultText()->text(), QStringLiteral("(empty — no output)"));
    EXPECT_FALSE(card.errorLabel()->isVisible());
}

TEST_F(PromptRuns, SystemPromptTestFailureThenTimeOutThenSuccess)
{
    open();
    // Keeps the stalled run below to about a third of a second. It has to follow open(), as the
    // factory belongs to the page.
    PromptsSettingsViewTestAccess::limitTestRunsTo(*page, 0.3);
    PromptTestCard& card = *page->systemTestCard();

    provider.scriptNext(FakeModelProvider::Reply::json(500, R"({"error":"down"})"));
    card.runButton()->click();
    ASSERT_TRUE(waitForIdle(card));
    // One card goes through all three outcomes in a row, so anything left over from an earlier run
    // would show in the next.
    ASSERT_TRUE(card.error());
    EXPECT_TRUE(card.error()->startsWith(QStringLiteral("Post-processing failed with status 500")))
        << card.error()->toStdString();
    EXPECT_TRUE(card.errorLabel()->isVisible());
    EXPECT_EQ(card.errorLabel()->findChild<QLabel*>(QStringLiteral("text"))->text(), *card.error());
    EXPECT_FALSE(card.resultBlock()->isVisible());
    EXPECT_FALSE(card.promptGroup()->isVisible());

    // A scripted reply serves one request. After the error and the stall nothing is scripted any
    // more, so the third run gets the provider's default content.
    provider.scriptNext(FakeModelProvider::Reply::stall());
    card.runButton()->click();
    EXPECT_FALSE(card.errorLabel()->isVisible()) << "a new run clears the old message at once";
    ASSERT_TRUE(waitForIdle(card));
    ASSERT_TRUE(card.error());
    EXPECT_TRUE(card.error()->startsWith(QStringLiteral("Post-processing timed out"))) << card.error()->toStdString();
    // After a time-out there is no output at all, which is not the same as the empty output of a
    // successful run.
    EXPECT_EQ(card.output(), std::nullopt);

    card.runButton()->click();
    ASSERT_TRUE(waitForIdle(card));
    EXPECT_EQ(card.error(), std::nullopt);
    EXPECT_FALSE(card.errorLabel()->isVisible());
    EXPECT_EQ(card.output(), provider.defaultContent());
}

TEST_F(PromptRuns, AQuitCancelsASystemPromptTestThatWaitsForTheProvider)
{
    open();
    PromptTestCard& card = *page->systemTestCard();
    provider.scriptNext(FakeModelProvider::Reply::stall());
    card.runButton()->click();
    // Waits until the request has arrived, so that the quit hits a run that is really waiting for
    // its answer and not one that has yet to start.
    ASSERT_TRUE(provider.waitForRequests(1));
    QElapsedTimer quitting;
    quitting.start();
    // What QCoreApplication does as its event loop ends.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    // No short time limit is set in this test, so the run can end within 3 seconds only because
    // the quit cancelled it.
    ASSERT_TRUE(waitFor([&] { return !card.isRunning(); }, 3000)) << "the run waits out the provider's time limit";
    EXPECT_LT(quitting.elapsed(), 3000);

    // A quit that did not happen leaves later runs working.
    card.runButton()->click();
    ASSERT_TRUE(waitForIdle(card));
    EXPECT_EQ(card.output(), provider.defaultContent());
}

TEST_F(PromptRuns, RunButtonNeedsAKeyAndASample)
{
    open();
    PromptTestCard& system = *page->systemTestCard();
    PromptTestCard& context = *page->contextTestCard();
    // White space alone counts as an empty sample. The context card has no sample, so its button
    // must stay enabled.
    system.sampleEditor()->setPlainText(QStringLiteral(" \n "));
    EXPECT_FALSE(system.runButton()->isEnabled());
    EXPECT_FALSE(system.keyWarning()->isVisible()) << "a blank sample is no missing key";
    EXPECT_TRUE(context.runButton()->isEnabled());

    system.sampleEditor()->setPlainText(QStringLiteral("hello"));
    // A key of spaces has to count as missing. The sample was filled in just before, so the key is
    // the only reason left for the disabled button.
    state->setApiKey(QStringLiteral("   "));
    settle();
    for (PromptTestCard* card : {&system, &context}) {
        EXPECT_FALSE(card->runButton()->isEnabled());
        EXPECT_TRUE(card->keyWarning()->isVisible());
    }
    // click() does nothing on a disabled button. The empty request list at the end confirms that
    // no run got out.
    system.runButton()->click();
    context.runButton()->click();
    EXPECT_FALSE(system.isRunning());
    EXPECT_FALSE(context.isRunning());
    EXPECT_TRUE(provider.requests().isEmpty());
}

TEST_F(PromptRuns, ContextPromptTestShowsTheSummaryAndTheSentPrompt)
{
    // Describes the window in front. It is set before the run because the context is read from
    // this fake desktop.
    desktop.set({.frontmost = FrontmostApplication{42, QStringLiteral("Mail"), QStringLiteral("mail.client"), 7},
                 .title = QStringLiteral("Re: Budget")});
    provider.setDefaultContent(QStringLiteral("You are answering a budget e-mail. You want to confirm the figures."));
    open();
    page->contextPromptSection()->editor()->setPlainText(QStringLiteral("  Two sentences, please.  "));
    PromptTestCard& card = *page->contextTestCard();
    // A null sample editor is the normal case for this card: its input comes from the desktop.
    EXPECT_EQ(card.sampleEditor(), nullptr);
    card.runButton()->click();
    EXPECT_TRUE(card.isRunning());
    EXPECT_EQ(card.runLabel()->text(), QStringLiteral("Выполняю…"));
    ASSERT_TRUE(waitForIdle(card));

    // Only the first request is examined and their number is left open, unlike in the system
    // prompt test.
    ASSERT_FALSE(provider.completions().isEmpty());
    EXPECT_EQ(systemMessage(provider.completions().first()), QStringLiteral("Two sentences, please."));
    EXPECT_EQ(card.output(), QStringLiteral("You are answering a budget e-mail. You want to confirm the figures."));
    ASSERT_TRUE(card.sentPrompt());
    // A single line break stands before [User] here, while the system prompt's version has a blank
    // line there.
    EXPECT_TRUE(card.sentPrompt()->contains(QStringLiteral("\n\n[System]\nTwo sentences, please.\n[User]\n")))
        << card.sentPrompt()->toStdString();
    EXPECT_EQ(card.error(), std::nullopt);
    EXPECT_TRUE(card.promptGroup()->isVisible());
    EXPECT_FALSE(card.errorLabel()->isVisible());
}

TEST_F(PromptRuns, ContextPromptTestFailureShowsTheMessageAndTheFallbackSentence)
{
    desktop.set({.frontmost = FrontmostApplication{42, QStringLiteral("Mail"), QStringLiteral("mail.client"), 7},
                 .title = QStringLiteral("Re: Budget")});
    // Answers each request with 401, including those of the second run further down, so that the
    // fallback sentence is the only possible output.
    provider.scriptAlways(FakeModelProvider::Reply::json(401, R"({"error":"bad key"})"));
    open();
    PromptTestCard& card = *page->contextTestCard();
    card.runButton()->click();
    ASSERT_TRUE(waitForIdle(card));
    // Error and output are both present after this failure: the message says what went wrong, and
    // the output is a sentence made from the application's name. No sent prompt is reported, so
    // its group stays hidden.
    EXPECT_EQ(card.error(), QStringLiteral("Анализ контекста не вернул результата. Возможно, нет разрешения или "
                                           "провайдер недоступен."));
    EXPECT_EQ(card.output(),
              QStringLiteral("Could not reliably infer a two-sentence summary for Mail from the visible metadata."));
    EXPECT_EQ(card.sentPrompt(), std::nullopt);
    EXPECT_TRUE(card.errorLabel()->isVisible());
    EXPECT_TRUE(card.resultBlock()->isVisible());
    EXPECT_FALSE(card.promptGroup()->isVisible());

    // Nothing in front at all.
    desktop.set({});
    // The page is not reopened, so the desktop is read anew for each run. Without an application
    // in front there is no name to put in, and a general sentence is used instead.
    card.runButton()->click();
    ASSERT_TRUE(waitForIdle(card));
    EXPECT_EQ(card.output(), QStringLiteral("You are dictating in an unrecognized context."));
    EXPECT_TRUE(card.error());
}

TEST_F(PromptRuns, ClosingThePageDuringARunDropsItsResult)
{
    desktop.set({.frontmost = FrontmostApplication{42, QStringLiteral("Mail"), QStringLiteral("mail.client"), 7}});
    provider.scriptAlways(FakeModelProvider::Reply::stall());
    open();
    // Applies to the first page only. Its system run is to time out after 0.3 seconds, by which
    // time the second page is already there.
    PromptsSettingsViewTestAccess::limitTestRunsTo(*page, 0.3);
    page->systemTestCard()->runButton()->click();
    page->contextTestCard()->runButton()->click();
    // Both requests must have arrived before the page goes, or the test would close a page with
    // nothing under way.
    ASSERT_TRUE(provider.waitForRequests(2));
    page.reset();
    const QVariantMap storedBefore = fixture.defaults.storage->stored;
    // A new page opens; the system run's time limit then passes with the page it was
    // meant for gone (a sanitised build sees any use of it).
    open();
    // Twice the limit of 0.3 seconds, so the old run's end falls within this wait.
    spinFor(600);
    for (PromptTestCard* card : {page->systemTestCard(), page->contextTestCard()}) {
        EXPECT_FALSE(card->isRunning());
        EXPECT_EQ(card->output(), std::nullopt);
        EXPECT_EQ(card->error(), std::nullopt);
        EXPECT_FALSE(card->resultBlock()->isVisible());
        EXPECT_FALSE(card->errorLabel()->isVisible());
    }
    EXPECT_EQ(fixture.defaults.storage->stored, storedBefore);
    // Still the two requests of the closed page: opening a page starts no run by itself.
    EXPECT_EQ(provider.requests().size(), 2);
}

// Tests the card without page or provider by calling begin() and finish() directly. finish() takes
// output, sent prompt and error in this order, and each may be std::nullopt.
TEST(PromptTestCardLook, ResultErrorAndPromptFollowTheState)
{
    SettingsWindowFixture fixture;
    AppState& state = fixture.make();
    state.setApiKey(QStringLiteral("sk"));
    PromptTestCard card(state, {QStringLiteral("T"), QStringLiteral("H"), QStringLiteral("Run"), std::nullopt});
    card.show();
    EXPECT_FALSE(card.resultBlock()->isVisible());
    card.begin();
    // Output and error together, as after a failed context run: both blocks show, and the missing
    // prompt keeps its group hidden.
    card.finish(QStringLiteral("summary"), std::nullopt, QStringLiteral("it failed"));
    EXPECT_TRUE(card.resultBlock()->isVisible());
    EXPECT_TRUE(card.errorLabel()->isVisible());
    EXPECT_FALSE(card.promptGroup()->isVisible());
    card.finish(QStringLiteral("summary"), QStringLiteral("Model: m\n\n[System]\np"), std::nullopt);
    // Unfolds the group so that the last check has something to undo. Without this the group would
    // be folded in any case.
    card.promptGroup()->setExpanded(true);
    EXPECT_TRUE(card.promptText()->isVisible());
    EXPECT_EQ(card.promptText()->text(), QStringLiteral("Model: m\n\n[System]\np"));
    // begin() hides the earlier result at once, so an old answer is not on view during a new run.
    card.begin();
    EXPECT_FALSE(card.promptGroup()->isVisible());
    EXPECT_FALSE(card.resultBlock()->isVisible());
    card.finish(QStringLiteral("again"), QStringLiteral("p"), std::nullopt);
    EXPECT_FALSE(card.promptGroup()->isExpanded()) << "a new result starts folded";
}

} // namespace
