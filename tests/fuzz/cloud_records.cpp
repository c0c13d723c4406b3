// The cloud's answer bodies, decoded as every record the client reads.
#include "FuzzSupport.h"

#include "cloud/AuthResult.h"
#include "cloud/BackendError.h"
#include "cloud/EmptyResponse.h"
#include "cloud/JsonReader.h"
#include "cloud/LoginErrorDetail.h"
#include "cloud/MeResponse.h"
#include "cloud/RefreshResponse.h"
#include "cloud/RegisterResult.h"
#include "cloud/TranscribeResult.h"
#include "cloud/TranscriptionService.h"

namespace {

void checkDate(const std::optional<QDateTime>& date)
{
    if (!date)
        return;
    FUZZ_CHECK(date->isValid());
    FUZZ_CHECK(date->timeSpec() == Qt::UTC);
    // What the client writes back must read as the same moment.
    const auto again = JsonReader::parseInternetDate(JsonReader::formatInternetDate(*date));
    FUZZ_CHECK(again && *again == *date);
}

void checkUser(const UserProfile& user)
{
    checkDate(user.createdAt);
}

void checkSubscription(const std::optional<SubscriptionInfo>& subscription)
{
    if (!subscription)
        return;
    checkDate(subscription->currentPeriodStart);
    checkDate(subscription->currentPeriodEnd);
}

// Decodes T from the parsed body as JsonReader::decode<T> does; a failure must be a
// DecodingError with a readable description.
template <typename T> std::optional<T> decoded(const nlohmann::json& json)
{
    try {
        return T::decode(JsonReader(json, {}));
    } catch (const JsonReader::Failure& failure) {
        FUZZ_CHECK(!failure.error.errorDescription().isEmpty());
        FUZZ_CHECK(!CloudFailure(failure.error).localizedDescription().isEmpty());
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray body = fuzz::bytes(data, size);

    // The body is parsed once, the way every decoding starts; each record then reads it.
    const bool wellFormed = nlohmann::json::accept(body.constBegin(), body.constEnd());
    const CloudResult<EmptyResponse> empty = JsonReader::decode<EmptyResponse>(body);
    FUZZ_CHECK(empty.ok() == wellFormed);
    if (!empty.ok())
        FUZZ_CHECK(empty.failure().as<DecodingError>() != nullptr);

    if (wellFormed) {
        const nlohmann::json json = JsonReader::parse(body);
        if (const auto auth = decoded<AuthResult>(json)) {
            checkUser(auth->user);
            checkSubscription(auth->subscription);
        }
        if (const auto me = decoded<MeResponse>(json)) {
            checkUser(me->user);
            checkSubscription(me->subscription);
            if (me->usage) {
                checkDate(me->usage->periodStart);
                checkDate(me->usage->periodEnd);
                checkDate(me->usage->monthStart);
            }
        }
        decoded<RefreshResponse>(json);
        decoded<RegisterResult>(json);
        decoded<BackendError>(json);
        decoded<LoginErrorDetail>(json);
        decoded<TranscribeResult>(json);
    }

    // The provider's transcript answer goes its own, laxer way.
    const CloudResult<QString> transcript = TranscriptionService::parseTranscript(body);
    if (!transcript.ok())
        FUZZ_CHECK(!transcript.failure().localizedDescription().isEmpty());
    return 0;
}
