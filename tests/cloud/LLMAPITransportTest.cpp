/*
 * Checks LLMAPITransport against a loopback model provider: what it keeps between requests, when
 * it gives up, which bodies and redirects it refuses, and how it serves several threads. A test
 * scripts the provider's replies, sends through post, which blocks until the call ends, and sorts
 * the result with answer or loadingError. A result is an HTTP answer, a loading error, or empty
 * when the caller's deadline passed. Some tests use the shared transport with its normal limits;
 * those needing short limits or a stop build their own, so the shared one isn't affected.
 */
#include "cloud/LLMAPITransport.h"
#include "support/FakeModelProvider.h"
#include "support/LLMAPITransportTestAccess.h"

#include <QNetworkRequest>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using Reply = FakeModelProvider::Reply;

namespace {

class LLMAPITransportTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(provider.listen()); }

    // Sends a small authorised POST and blocks the calling thread until it ends. Without a
    // deadline, only the transport's own limits bound the wait. It may be called from several
    // threads at once.
    std::optional<HttpExchange::Outcome> post(LLMAPITransport& transport, const QString& path = "/v1/chat/completions",
                                              std::optional<LLMAPITransport::Clock::time_point> deadline = {})
    {
        QNetworkRequest request{QUrl(provider.urlFor(path))};
        request.setRawHeader("Authorization", "Bearer k");
        return transport.data(request, "POST", "{}", nullptr, deadline);
    }
    // The pointer refers into the given outcome and is null for an error or an empty one. Keep the
    // outcome in a local variable for as long as the pointer is used.
    static const HttpExchange::Answer* answer(const std::optional<HttpExchange::Outcome>& o)
    {
        return o ? std::get_if<HttpExchange::Answer>(&*o) : nullptr;
    }
    // Empty both when there is no outcome and when there is an answer, so comparing with a code
    // fails in either case. A passed deadline must therefore be checked on the outcome itself.
    static std::optional<URLLoadingError::Code> loadingError(const std::optional<HttpExchange::Outcome>& o)
    {
        if (!o)
            return std::nullopt;
        const auto* e = std::get_if<URLLoadingError>(&*o);
        return e ? std::optional(e->code()) : std::nullopt;
    }

    FakeModelProvider provider;
};

} // namespace

TEST_F(LLMAPITransportTest, NothingIsCachedAndNoCookieIsKept)
{
    // The reply invites all three kinds of reuse: it is fresh for an hour, sets a cookie and has
    // an ETag. A client that kept any of it would skip the second request or add Cookie or
    // If-None-Match to it.
    Reply cacheable = Reply::content(QStringLiteral("one"));
    cacheable.headers = {
        {"Cache-Control", "public, max-age=3600"}, {"Set-Cookie", "session=abc; Path=/"}, {"ETag", "\"v1\""}};
    provider.scriptAlways(cacheable);
    // Both posts must use the same transport, since a new one would have nothing kept to reuse.
    LLMAPITransport& transport = LLMAPITransport::shared();
    for (int i = 0; i < 2; ++i) {
        const auto o = post(transport);
        ASSERT_NE(answer(o), nullptr);
        EXPECT_EQ(answer(o)->status, 200);
    }
    const QList<FakeModelProvider::Request> requests = provider.requests();
    ASSERT_EQ(requests.size(), 2); // the second one was not served from a cache
    EXPECT_FALSE(requests.at(1).hasHeader("Cookie"));
    EXPECT_FALSE(requests.at(1).hasHeader("If-None-Match"));
    EXPECT_EQ(requests.at(1).header("Authorization"), "Bearer k");
}

TEST_F(LLMAPITransportTest, SilenceAndSlowTransfersAreCutOff)
{
    auto transport = LLMAPITransportTestAccess::make({/*inactivityMs=*/300, /*totalMs=*/1000});
    // No bytes arrive, so the 300 ms inactivity limit is reached well before the total of 1000 ms.
    provider.scriptNext(Reply::stall());
    EXPECT_EQ(loadingError(post(*transport)), URLLoadingError::Code::timedOut);

    // Bytes keep coming (never 300 ms apart), but the whole transfer is too long.
    Reply trickle = Reply::content(QString(200, u'x'));
    // Pauses of 40 ms stay far below the inactivity limit, which leaves the total limit as the
    // only one able to end this transfer.
    trickle.trickleMs = 40;
    provider.scriptNext(trickle);
    EXPECT_EQ(loadingError(post(*transport)), URLLoadingError::Code::timedOut);

    // A trickle that ends in time is delivered whole.
    Reply shortTrickle = Reply::json(200, "{\"a\":1}");
    // The body has seven bytes, so even one byte per step takes about 280 ms, within the total of
    // 1000 ms.
    shortTrickle.trickleMs = 40;
    provider.scriptNext(shortTrickle);
    const auto o = post(*transport);
    ASSERT_NE(answer(o), nullptr);
    EXPECT_EQ(answer(o)->body, "{\"a\":1}");
    EXPECT_EQ(transport->limits().inactivityMs, 300);
    // The short limits belong to the instance made above; the shared transport keeps its own.
    EXPECT_EQ(LLMAPITransport::shared().limits().inactivityMs, 20000);
    EXPECT_EQ(LLMAPITransport::shared().limits().totalMs, 30000);
}

TEST_F(LLMAPITransportTest, ADeadlineAbortsTheRequest)
{
    provider.scriptNext(Reply::stall());
    // The shared transport tolerates 20 seconds of silence, so after 200 ms only the deadline can
    // have ended the call. It yields an empty outcome, not a timedOut error.
    const auto o = post(LLMAPITransport::shared(), "/v1/chat/completions",
                        LLMAPITransport::Clock::now() + std::chrono::milliseconds(200));
    EXPECT_FALSE(o.has_value());
    // The transport stays usable.
    const auto next = post(LLMAPITransport::shared());
    ASSERT_NE(answer(next), nullptr);
    EXPECT_EQ(answer(next)->status, 200);
}

TEST_F(LLMAPITransportTest, AnAnswerOverTheSizeLimitIsRefused)
{
    const qint64 limit = HttpExchange::defaultMaxBodyBytes;
    struct Case {
        const char* what;
        qint64 size;
        bool declared;
        bool accepted;
    };
    // A declared length can be checked before the body is read, while an undeclared one shows its
    // size only as bytes arrive, so both paths are tried. The first case fixes the boundary: a
    // body of exactly the limit is accepted.
    const Case cases[] = {
        {"exactly the limit", limit, true, true},
        {"one byte over, declared", limit + 1, true, false},
        {"one byte over, undeclared", limit + 1, false, false},
        {"far over, undeclared", 4 * limit, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Blanks aren't valid JSON, but the transport hands the body on without parsing it, so
        // only the size matters.
        Reply big = Reply::json(200, QByteArray(c.size, ' '));
        big.declareLength = c.declared;
        provider.scriptNext(big);
        const auto o = post(LLMAPITransport::shared());
        if (c.accepted) {
            ASSERT_NE(answer(o), nullptr);
            EXPECT_EQ(answer(o)->body.size(), c.size);
            continue;
        }
        // Must be fatal: std::get below throws if the outcome holds anything other than a loading
        // error.
        ASSERT_EQ(loadingError(o), URLLoadingError::Code::responseTooLarge);
        EXPECT_EQ(std::get<URLLoadingError>(*o).errorDescription(),
                  QStringLiteral("Ответ сервера слишком большой (больше 4 МБ), он не принят."));
    }
}

TEST_F(LLMAPITransportTest, RedirectsStayWithinTheOrigin)
{
    // A 307 asks the client to repeat the same method and body at the new address. The one post
    // therefore appears as two requests, and the second gets the provider's usual 200.
    Reply sameOrigin = Reply::json(307, "");
    sameOrigin.headers = {{"Location", provider.urlFor("/moved/chat/completions").toUtf8()}};
    provider.scriptNext(sameOrigin);
    const auto followed = post(LLMAPITransport::shared());
    ASSERT_NE(answer(followed), nullptr);
    EXPECT_EQ(answer(followed)->status, 200);
    ASSERT_EQ(provider.requests().size(), 2);
    EXPECT_EQ(provider.requests().at(1).path, "/moved/chat/completions");

    // Another origin (another port on this computer) is refused: the key stays here.
    FakeModelProvider other;
    ASSERT_TRUE(other.listen());
    Reply elsewhere = Reply::json(307, "");
    elsewhere.headers = {{"Location", other.urlFor("/steal").toUtf8()}};
    provider.scriptNext(elsewhere);
    EXPECT_EQ(loadingError(post(LLMAPITransport::shared())), URLLoadingError::Code::redirectRefused);
    // The refusal has to come before anything is sent, so the other provider must not have seen
    // even a request without the key.
    EXPECT_TRUE(other.requests().isEmpty());
}

TEST_F(LLMAPITransportTest, ParallelCallersShareTheTransport)
{
    Reply slow = Reply::content(QStringLiteral("ok"));
    // The delay keeps each call open long enough for the four to overlap.
    slow.delayMs = 200;
    provider.scriptAlways(slow);
    // Each thread writes to its own slot and the slots are read only after the joins, so no lock
    // is needed. The main thread blocks in join meanwhile, so the calls can't depend on its event
    // loop.
    std::optional<HttpExchange::Outcome> results[4];
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([this, &result] { result = post(LLMAPITransport::shared()); });
    for (std::thread& t : threads)
        t.join();
    for (const auto& result : results) {
        ASSERT_NE(answer(result), nullptr);
        EXPECT_EQ(answer(result)->status, 200);
    }
    EXPECT_EQ(provider.requests().size(), 4);
}

// Callers keep asking while the transport stops (as the shared one does when the
// application goes): each ends, with the call made across the stop cancelled, and none is
// left waiting on a request queued behind the stop's clean-up.
TEST_F(LLMAPITransportTest, CallersRacingTheStopAllEndCancelled)
{
    provider.scriptAlways(Reply::content(QStringLiteral("ok")));
    // Limits of 60 seconds are longer than the 30-second waits below, so a caller stuck after the
    // stop can't be ended by a timeout that would hide the problem.
    auto transport = LLMAPITransportTestAccess::make({60000, 60000});
    std::atomic<int> answered{0};
    // A future can be waited on with a time limit, which std::thread::join doesn't offer.
    std::vector<std::future<std::optional<URLLoadingError::Code>>> ends;
    std::vector<std::thread> callers;
    for (int i = 0; i < 6; ++i) {
        std::promise<std::optional<URLLoadingError::Code>> end;
        ends.push_back(end.get_future());
        callers.emplace_back([&, end = std::move(end)]() mutable {
            for (;;) {
                const auto o = post(*transport);
                // The first outcome that isn't an answer ends the caller and is reported, whatever
                // its kind; the check for cancelled happens later on the main thread.
                if (!answer(o)) {
                    end.set_value(loadingError(o));
                    return;
                }
                ++answered;
            }
        });
    }
    // Bounded: callers the provider failed have ended already, and the stop ends the rest.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Thirty answers among six callers mean that requests are in full flow when the stop comes.
    while (answered < 30 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_GE(answered, 30) << "the provider stopped answering before the stop";
    LLMAPITransportTestAccess::stop(*transport);
    bool allEnded = true;
    for (auto& end : ends) {
        if (end.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            allEnded = false;
            continue;
        }
        EXPECT_EQ(end.get(), URLLoadingError::Code::cancelled);
    }
    // Destroying a std::thread that is still joinable terminates the process, so both ways out
    // have to detach or join every caller.
    if (!allEnded) {
        // A caller still waits on the transport: it and the transport are left to the
        // process's end, so the test fails rather than hangs.
        for (std::thread& caller : callers)
            caller.detach();
        (void)transport.release();
        FAIL() << "a caller still waits after the transport stopped";
    }
    for (std::thread& caller : callers)
        caller.join();
}
