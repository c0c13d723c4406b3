/*
 * Works the API key row of the settings page as a user would: types a key, clicks save, waits for
 * the check to end, then reads the messages, the stored key and the requests the fake provider
 * received. An accepted key goes on to the application state and the keyring, and success shows
 * only once the keyring has taken it. Provider answers are scripted before the key is submitted.
 * Some tests delete the page or the state in the middle of a check, to fix which of them the check
 * depends on.
 */
#include "onboarding/ProviderKeyCheck.h"
#include "settingswindow/GeneralSettingsView.h"
#include "settingswindow/SettingsView.h"
#include "settingswindow/SettingsWindow.h"

#include "SettingsWindowFixture.h"
#include "platform/AppName.h"
#include "support/AppLook.h"
#include "support/EventLoopWait.h"
#include "support/FakeModelProvider.h"
#include "support/Heartbeat.h"
#include "support/LayoutCheck.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

namespace {

// One text serves for refused answers, redirects and timeouts alike. A keyring refusal after an
// accepted key has its own message.
const QString failureText =
    QStringLiteral("Validation failed. Please check your API key and provider settings, then try again.");

// The page works on the state owned by the fixture. It is declared last and so destroyed first,
// before the state and the provider.
struct KeyCheckTest : ::testing::Test {
    FakeModelProvider provider;
    SettingsWindowFixture fixture;
    // Not owned: it dangles once fixture.state is reset.
    AppState* state = nullptr;
    std::unique_ptr<GeneralSettingsView> page;

    void SetUp() override
    {
        ASSERT_TRUE(provider.listen());
        state = &fixture.make();
        // Set before any key is submitted, so the check goes to the fake provider.
        state->setApiBaseURL(provider.baseURL());
        page = std::make_unique<GeneralSettingsView>(*state, fixture.environment());
        page->show();
    }

    // Widgets are found by object name; a renamed one gives null here.
    QLineEdit* keyField() { return page->findChild<QLineEdit*>(QStringLiteral("apiKeyField")); }
    QPushButton* saveButton() { return page->findChild<QPushButton*>(QStringLiteral("saveKeyButton")); }

    // click() has no effect on a disabled button, so submitting a blank key sends nothing.
    void submit(const QString& key)
    {
        keyField()->setText(key);
        saveButton()->click();
    }
    // True at once when no check is running, so call it after submit(). The default 5 s is shorter
    // than the check's own 10 s limit; a provider that stays silent needs a longer wait.
    bool finishes(int timeoutMs = 5000)
    {
        return waitFor([&] { return !page->isValidatingKey(); }, timeoutMs);
    }
};

TEST_F(KeyCheckTest, AcceptedKeyIsStoredTrimmedAndTheFieldKeepsWhatWasTyped)
{
    provider.scriptNext(FakeModelProvider::Reply::json(200, R"({"data":[]})"));
    submit(QStringLiteral("  sk-good \t"));
    // The test hasn't spun the event loop since the click, so the provider's answer is still
    // unhandled and the page shows its in-between state.
    EXPECT_TRUE(page->isValidatingKey());
    EXPECT_EQ(saveButton()->text(), QStringLiteral("Проверяю…"));
    EXPECT_FALSE(saveButton()->isEnabled());
    EXPECT_FALSE(keyField()->isEnabled());
    ASSERT_TRUE(finishes());
    EXPECT_EQ(state->apiKey(), QStringLiteral("sk-good"));
    QByteArray stored;
    // Items are keyed by a pair, and only its second part is matched here.
    for (auto it = fixture.secrets.items.begin(); it != fixture.secrets.items.end(); ++it)
        if (it.key().second == QStringLiteral("groq_api_key"))
            stored = it.value();
    EXPECT_EQ(stored, "sk-good");
    EXPECT_TRUE(page->keyValidationSuccess());
    EXPECT_FALSE(page->keyValidationError().has_value());
    EXPECT_EQ(keyField()->text(), QStringLiteral("  sk-good \t"));
    EXPECT_TRUE(keyField()->isEnabled());
    // value(0) gives a default request if none arrived, so the comparisons below fail instead of
    // reading past the end.
    const auto request = provider.requests().value(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/openai/v1/models");
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-good");

    // The next edit clears the green line.
    keyField()->setText(QStringLiteral("sk-other"));
    EXPECT_FALSE(page->keyValidationSuccess());
}

// A good key the keyring refuses, or one the keyring takes only after its prompt: the
// page says "saved" only once the keyring holds the key, keeps answering meanwhile, and
// otherwise says the key will not outlive this run.
TEST_F(KeyCheckTest, SavedOnlyWhenTheKeyringHoldsTheKey)
{
    // Returns nullopt when there is no entry, which keeps a missing key apart from an empty one.
    const auto storedKey = [&]() -> std::optional<QByteArray> {
        for (auto it = fixture.secrets.items.begin(); it != fixture.secrets.items.end(); ++it)
            if (it.key().second == QStringLiteral("groq_api_key"))
                return it.value();
        return std::nullopt;
    };
    auto* success = page->findChild<QWidget*>(QStringLiteral("keyValidationSuccess"));
    auto* error = page->findChild<QWidget*>(QStringLiteral("keyValidationError"));
    ASSERT_TRUE(success && error);

    // Refused.
    fixture.secrets.refuseChanges = true;
    provider.scriptNext(FakeModelProvider::Reply::json(200, R"({"data":[]})"));
    submit(QStringLiteral("sk-refused"));
    ASSERT_TRUE(finishes());
    EXPECT_FALSE(page->keyValidationSuccess());
    ASSERT_TRUE(page->keyValidationError());
    EXPECT_EQ(*page->keyValidationError(),
              QStringLiteral("Ключ принят, но связка ключей не сохранила его: refused. До выхода из ") +
                  AppName::displayName() + QStringLiteral(" он работает, потом его придётся ввести снова."));
    EXPECT_TRUE(success->isHidden());
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(storedKey(), std::nullopt);
    EXPECT_EQ(state->apiKey(), QStringLiteral("sk-refused")) << "the key still serves this run";

    // Stalled on the keyring's prompt, then taken.
    fixture.secrets.refuseChanges = false;
    fixture.secrets.stallChanges = true;
    provider.scriptNext(FakeModelProvider::Reply::json(200, R"({"data":[]})"));
    submit(QStringLiteral("sk-later"));
    // A stalled change means the provider has already accepted the key and the write has begun.
    // What follows is therefore about waiting for the keyring, not for the provider.
    ASSERT_TRUE(waitFor([&] { return fixture.secrets.stalledCount() == 1; }));
    // Started only after the write stalls, so its ticks measure that span. They need a running
    // event loop, and a write that blocked the thread would stop them.
    Heartbeat heartbeat;
    // The loop answers a few times while the keyring holds on.
    ASSERT_TRUE(waitFor([&] { return heartbeat.ticks() >= 5; }, 10000)) << heartbeat.describe();
    EXPECT_GE(heartbeat.ticks(), heartbeat.expectedAtLeast()) << heartbeat.describe();
    EXPECT_TRUE(page->isValidatingKey()) << "reported before the keyring answered";
    EXPECT_FALSE(page->keyValidationSuccess());
    EXPECT_TRUE(success->isHidden());
    fixture.secrets.completeStalled();
    ASSERT_TRUE(finishes());
    EXPECT_TRUE(page->keyValidationSuccess());
    EXPECT_FALSE(success->isHidden());
    EXPECT_EQ(storedKey(), QByteArray("sk-later"));
}

// The keyring's refusal is the longest line the key row shows: wrapped and whole, in
// the window at its default and its minimum size.
TEST_F(KeyCheckTest, TheKeyringRefusalFitsThePage)
{
    const ScopedAppLook look;
    fixture.secrets.refuseChanges = true;
    provider.scriptNext(FakeModelProvider::Reply::json(200, R"({"data":[]})"));
    // Drops the fixture's own page, leaving the one inside the window as the only page on this
    // state.
    page.reset();
    SettingsWindow window(*state, fixture.environment());
    window.show();
    auto* general = window.findChild<GeneralSettingsView*>();
    ASSERT_TRUE(general);
    general->findChild<QLineEdit*>(QStringLiteral("apiKeyField"))->setText(QStringLiteral("sk-refused"));
    general->findChild<QPushButton*>(QStringLiteral("saveKeyButton"))->click();
    ASSERT_TRUE(waitFor([&] { return general->keyValidationError().has_value(); }));
    // QImage::save() doesn't create missing directories.
    QDir().mkpath(QStringLiteral(ZK_RENDER_DIR));
    for (const QSize size : {QSize(860, 900), window.minimumSize()}) {
        SCOPED_TRACE(size.width());
        window.resize(size);
        auto* line = general->findChild<QWidget*>(QStringLiteral("keyValidationError"));
        auto* text = line->findChild<QLabel*>(QStringLiteral("text"));
        ASSERT_TRUE(text);
        // The page settles over a few layout passes once the scroll bar comes or goes.
        waitFor([&] { return text->height() >= text->heightForWidth(text->width()); }, 2000);
        EXPECT_TRUE(text->isVisibleTo(&window));
        EXPECT_TRUE(text->wordWrap());
        // heightForWidth() is the height the wrapped text needs at its current width; a lower
        // label would lose lines. This also catches a layout that hadn't settled when the wait
        // above ran out, since that result isn't checked.
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the message is cut";
        // Maps the label's right edge into page coordinates, so the offsets of the widgets in
        // between count too.
        EXPECT_LE(text->mapTo(general, QPoint(text->width(), 0)).x(), general->width()) << "runs off the page";
        // Climbs from the message through its parents and scrolls each scroll area on the way, so
        // that the message is in view in the saved image.
        for (QWidget* w = line; w; w = w->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(w))
                scroll->ensureWidgetVisible(line, 0, 120);
        // Lets pending scroll, layout and paint events run before the grab.
        spinFor(20);
        const QImage image = window.grab().toImage();
        EXPECT_TRUE(image.save(QStringLiteral(ZK_RENDER_DIR "/key_keyring_refused_%1.png").arg(size.width())));
        LayoutCheck::expectClean(window, QStringLiteral("keyring refusal"));
    }
}

// A 401 and a 500 give the same text, and the provider's own message "no" isn't shown. The key set
// beforehand stays in use because a refused one never replaces it.
TEST_F(KeyCheckTest, RefusedAnswersShowTheFailureAndKeepTheOldKey)
{
    state->setApiKey(QStringLiteral("sk-old"));
    for (const int status : {401, 500}) {
        SCOPED_TRACE(status);
        provider.scriptNext(FakeModelProvider::Reply::json(status, R"({"error":{"message":"no"}})"));
        submit(QStringLiteral("sk-bad"));
        ASSERT_TRUE(finishes());
        EXPECT_EQ(page->keyValidationError(), failureText);
        EXPECT_FALSE(page->keyValidationSuccess());
        EXPECT_EQ(state->apiKey(), QStringLiteral("sk-old"));
        auto* error = page->findChild<QWidget*>(QStringLiteral("keyValidationError"));
        ASSERT_TRUE(error);
        EXPECT_FALSE(error->isHidden());
        EXPECT_EQ(error->findChild<QLabel*>(QStringLiteral("text"))->text(), failureText);
    }
    // The new text has to differ from "sk-bad": QLineEdit signals no change when the same text is
    // set again.
    keyField()->setText(QStringLiteral("sk-bad2"));
    EXPECT_FALSE(page->keyValidationError().has_value()) << "an edit clears the red line";
}

TEST_F(KeyCheckTest, RedirectToAnotherOriginDoesNotCarryTheKey)
{
    FakeModelProvider elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    // The second server would accept the key, so following the redirect would end in success and a
    // stored key rather than the failure expected below.
    elsewhere.scriptAlways(FakeModelProvider::Reply::json(200, "{}"));
    FakeModelProvider::Reply redirect = FakeModelProvider::Reply::text(302, "", "text/plain");
    redirect.headers.append({"Location", elsewhere.urlFor(QStringLiteral("/openai/v1/models")).toUtf8()});
    provider.scriptNext(redirect);
    submit(QStringLiteral("sk-secret"));
    ASSERT_TRUE(finishes());
    EXPECT_EQ(page->keyValidationError(), failureText);
    EXPECT_EQ(state->apiKey(), QString());
    for (const auto& request : elsewhere.requests())
        EXPECT_FALSE(request.hasHeader("Authorization")) << "the key followed the redirect";
    // Stricter than the loop above: the other server must not be contacted at all, even without
    // the header.
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_F(KeyCheckTest, BlankKeyCannotBeSubmitted)
{
    keyField()->setText(QStringLiteral("  \t "));
    EXPECT_FALSE(saveButton()->isEnabled());
    saveButton()->click();
    EXPECT_FALSE(page->isValidatingKey());
    EXPECT_TRUE(provider.requests().isEmpty());
}

// The provider's answer arrives after the page that asked is gone.
TEST_F(KeyCheckTest, CheckThatOutlivesItsPageStillStoresTheKey)
{
    FakeModelProvider::Reply slow = FakeModelProvider::Reply::json(200, "{}");
    slow.delayMs = 200;
    provider.scriptNext(slow);
    submit(QStringLiteral("sk-late"));
    // The request must be out before the page goes. The 200 ms delay then leaves time to delete
    // the page ahead of the answer.
    ASSERT_TRUE(provider.waitForRequests(1));
    page.reset();
    EXPECT_TRUE(waitFor([&] { return state->apiKey() == QStringLiteral("sk-late"); }));
}

TEST_F(KeyCheckTest, CheckDiesWithTheStateItBelongsTo)
{
    provider.scriptNext(FakeModelProvider::Reply::stall());
    submit(QStringLiteral("sk-pending"));
    ASSERT_TRUE(provider.waitForRequests(1));
    // The check is a child of the state, not of the page, so it survives the page and is deleted
    // with the state. QPointer turns null when that happens.
    QPointer<ProviderKeyCheck> check = state->findChild<ProviderKeyCheck*>();
    ASSERT_TRUE(check);
    // The page refers to the state, so it has to go first.
    page.reset();
    fixture.state.reset();
    EXPECT_TRUE(check.isNull());
    // Runs the loop once more, so that events still queued for the aborted request arrive while
    // the test can notice a crash.
    spinFor(50);
}

// The provider never answers: the check gives up after its 10 s time limit.
TEST_F(KeyCheckTest, SilentProviderTimesOut)
{
    provider.scriptNext(FakeModelProvider::Reply::stall());
    submit(QStringLiteral("sk-wait"));
    // 15 s leaves room for the 10 s limit; the default wait of 5 s would end before the check
    // does.
    ASSERT_TRUE(finishes(15000));
    EXPECT_EQ(page->keyValidationError(), failureText);
    EXPECT_EQ(state->apiKey(), QString());
}

} // namespace
