/*
 * Checks that JSON bodies decode into typed records whole, or fail with a DecodingError that names
 * the key path, and that TranscribeMeta encodes into compact JSON. The RecordDecoding table sends
 * bodies through decoders made by as<T>() and looks just at whether and how they fail; the
 * RecordValues tests then read the decoded fields. For the encoding tests, metaObject() encodes a
 * record and parses the bytes back so that keys and values can be compared. The user fragment is
 * spliced into many of the bodies, so a change to it reaches many cases.
 */
#include "QtPrinters.h"
#include "cloud/AuthResult.h"
#include "cloud/BackendError.h"
#include "cloud/EmptyResponse.h"
#include "cloud/JsonReader.h"
#include "cloud/LoginErrorDetail.h"
#include "cloud/MeResponse.h"
#include "cloud/RegisterResult.h"
#include "cloud/TranscribeMeta.h"
#include "cloud/TranscribeResult.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Kind = DecodingError::Kind;

// Decodes the body as T and gives the decoding failure, if any.
using Decoder = std::function<std::optional<DecodingError>(const QByteArray&)>;
// Rows decode different record types but must share one parameter type, so T is hidden behind a
// std::function that reports the failure and drops the decoded value.
template <typename T> Decoder as()
{
    return [](const QByteArray& body) -> std::optional<DecodingError> {
        const CloudResult<T> result = JsonReader::decode<T>(body);
        if (result)
            return std::nullopt;
        // The type of result depends on T, so "template" is required; without it the "<" after as
        // would be parsed as less-than.
        const auto* error = result.failure().template as<DecodingError>();
        if (!error) {
            // ASSERT macros cannot be used in a function that returns a value. ADD_FAILURE marks
            // the test as failed, and the made-up error below merely satisfies the return type, so
            // even a row expecting dataCorrupted cannot pass this way.
            ADD_FAILURE() << "failed with something other than a DecodingError";
            return DecodingError(Kind::dataCorrupted, {}, {});
        }
        // Returned as a copy, since result, which holds the failure, is gone once the lambda
        // returns.
        return *error;
    };
}

// A fragment rather than a full body: rows paste it after "user": and close the outer object
// themselves. The id "u1" is also checked by OptionalSubscriptionNullIsAbsent.
const QByteArray user = R"({"id":"u1","email":"a@b.ru"})";

struct DecodeCase {
    const char* name;
    Decoder decode;
    QByteArray body;
    std::optional<Kind> failure; // none: decodes
    // Rows that decode leave it out. In a failing row an empty path means the body itself is at
    // fault and not some key within it, as with a top-level "[]".
    QString path = {};
};

class RecordDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(RecordDecoding, DecodesWholeOrFailsNamingTheKeyPath)
{
    const DecodeCase& c = GetParam();
    const std::optional<DecodingError> error = c.decode(c.body);
    if (!c.failure) {
        // error is dereferenced only if the expectation fails, which is just when it holds a
        // value.
        EXPECT_FALSE(error) << error->errorDescription().toStdString();
        return;
    }
    ASSERT_TRUE(error) << "decoded although it should not";
    // The kinds are kept apart: a required key that is missing gives keyNotFound, the same key set
    // to null gives valueNotFound, and a value of another JSON type gives typeMismatch. A value of
    // the right type with unusable content gives dataCorrupted, as does a body that is not valid
    // JSON.
    EXPECT_EQ(error->kind(), *c.failure) << error->errorDescription().toStdString();
    EXPECT_EQ(error->codingPathText(), c.path);
    // Every string contains the empty string, so without this condition the check would prove
    // nothing for top-level failures.
    if (!c.path.isEmpty()) {
        EXPECT_TRUE(error->errorDescription().contains(c.path)) << error->errorDescription().toStdString();
    }
}

// Optional parts may be absent or null, but once present they must be complete:
// "subscription":{"plan":"PRO"} fails at subscription.status. Nothing is converted, so 1 is no
// flag and "12" no number. A count of 3.5 is a typeMismatch, while 18446744073709551615, too big
// for a signed 64-bit integer, is dataCorrupted. Dates with fractions of a second, without a time,
// on 30 February or with a trailing newline are refused. EmptyResponse takes {}, [] and null, but
// not a body of zero bytes.
INSTANTIATE_TEST_SUITE_P(
    WireRecords, RecordDecoding,
    ::testing::Values(
        DecodeCase{"AuthWithExtraKeys", as<AuthResult>(),
                   R"({"accessToken":"a","refreshToken":"r","user":{"id":"u","email":"e","extra":[1]},"more":{}})"},
        DecodeCase{"AuthWithoutSubscription", as<AuthResult>(),
                   R"({"accessToken":"a","refreshToken":"r","user":)" + user + "}"},
        DecodeCase{"AuthUserWithoutEmail", as<AuthResult>(),
                   R"({"accessToken":"a","refreshToken":"r","user":{"id":"u"}})", Kind::keyNotFound, "user.email"},
        DecodeCase{"AuthUserEmailNull", as<AuthResult>(),
                   R"({"accessToken":"a","refreshToken":"r","user":{"id":"u","email":null}})", Kind::valueNotFound,
                   "user.email"},
        DecodeCase{"AuthTokenNotText", as<AuthResult>(), R"({"accessToken":5,"refreshToken":"r","user":)" + user + "}",
                   Kind::typeMismatch, "accessToken"},
        DecodeCase{"AuthTopLevelArray", as<AuthResult>(), "[]", Kind::typeMismatch, ""},
        DecodeCase{"AuthSubscriptionWithoutStatus", as<AuthResult>(),
                   R"({"accessToken":"a","refreshToken":"r","user":)" + user + R"(,"subscription":{"plan":"PRO"}})",
                   Kind::keyNotFound, "subscription.status"},
        DecodeCase{"RegisterWithoutNeedsVerification", as<RegisterResult>(), R"({"email":"a@b.ru"})", Kind::keyNotFound,
                   "needsVerification"},
        DecodeCase{"RegisterFlagAsNumber", as<RegisterResult>(), R"({"needsVerification":1,"email":"a@b.ru"})",
                   Kind::typeMismatch, "needsVerification"},
        DecodeCase{"MeWithoutUsage", as<MeResponse>(), R"({"user":)" + user + "}"},
        DecodeCase{"MeUsageWithoutDictations", as<MeResponse>(),
                   R"({"user":)" + user + R"(,"usage":{"audioMinutesUsed":3}})", Kind::keyNotFound,
                   "usage.dictationsThisMonth"},
        DecodeCase{"MeMinutesAsString", as<MeResponse>(),
                   R"({"user":)" + user + R"(,"usage":{"audioMinutesUsed":"12","dictationsThisMonth":1}})",
                   Kind::typeMismatch, "usage.audioMinutesUsed"},
        DecodeCase{"MeDictationsWithFraction", as<MeResponse>(),
                   R"({"user":)" + user + R"(,"usage":{"dictationsThisMonth":3.5}})", Kind::typeMismatch,
                   "usage.dictationsThisMonth"},
        DecodeCase{"MeDictationsPast64Bits", as<MeResponse>(),
                   R"({"user":)" + user + R"(,"usage":{"dictationsThisMonth":18446744073709551615}})",
                   Kind::dataCorrupted, "usage.dictationsThisMonth"},
        DecodeCase{"IsAdminAsString", as<MeResponse>(), R"({"user":{"id":"u","email":"e","isAdmin":"yes"}})",
                   Kind::typeMismatch, "user.isAdmin"},
        DecodeCase{"CreatedAtWithFraction", as<MeResponse>(),
                   R"({"user":{"id":"u","email":"e","createdAt":"2024-05-01T10:00:00.123Z"}})", Kind::dataCorrupted,
                   "user.createdAt"},
        DecodeCase{"CreatedAtBareDate", as<MeResponse>(), R"({"user":{"id":"u","email":"e","createdAt":"2024-05-01"}})",
                   Kind::dataCorrupted, "user.createdAt"},
        DecodeCase{"CreatedAtImpossibleDay", as<MeResponse>(),
                   R"({"user":{"id":"u","email":"e","createdAt":"2024-02-30T10:00:00Z"}})", Kind::dataCorrupted,
                   "user.createdAt"},
        DecodeCase{"CreatedAtTrailingNewline", as<MeResponse>(),
                   R"({"user":{"id":"u","email":"e","createdAt":"2024-05-01T10:00:00Z\n"}})", Kind::dataCorrupted,
                   "user.createdAt"},
        DecodeCase{"PeriodEndAsNumber", as<MeResponse>(),
                   R"({"user":)" + user + R"(,"usage":{"dictationsThisMonth":1,"periodEnd":1714557600}})",
                   Kind::typeMismatch, "usage.periodEnd"},
        DecodeCase{"CreatedAtNullIsAbsent", as<MeResponse>(),
                   R"({"user":{"id":"u","email":"e","createdAt":null,"name":null}})"},
        DecodeCase{"TranscribeWithoutSuggestions", as<TranscribeResult>(),
                   R"({"rawTranscript":"a","cleanedTranscript":""})"},
        DecodeCase{
            "TranscribeSuggestionWithoutSource", as<TranscribeResult>(),
            R"({"rawTranscript":"a","cleanedTranscript":"b","suggestions":[{"term":"x","source":"y"},{"term":"z"}]})",
            Kind::keyNotFound, "suggestions[1].source"},
        DecodeCase{"TranscribeSuggestionNotObject", as<TranscribeResult>(),
                   R"({"rawTranscript":"a","cleanedTranscript":"b","suggestions":["x"]})", Kind::typeMismatch,
                   "suggestions[0]"},
        DecodeCase{"TranscribeSuggestionsNotList", as<TranscribeResult>(),
                   R"({"rawTranscript":"a","cleanedTranscript":"b","suggestions":{}})", Kind::typeMismatch,
                   "suggestions"},
        DecodeCase{"EmptyResponseObject", as<EmptyResponse>(), "{}"},
        DecodeCase{"EmptyResponseArray", as<EmptyResponse>(), "[]"},
        DecodeCase{"EmptyResponseNull", as<EmptyResponse>(), "null"},
        DecodeCase{"EmptyResponseEmptyBody", as<EmptyResponse>(), "", Kind::dataCorrupted, ""},
        DecodeCase{"EmptyResponseNotJSON", as<EmptyResponse>(), "<html></html>", Kind::dataCorrupted, ""},
        DecodeCase{"BackendErrorCodeAsNumber", as<BackendError>(), R"({"error":42,"message":"m"})", Kind::typeMismatch,
                   "error"},
        DecodeCase{"LoginDetailNeedsVerificationAsString", as<LoginErrorDetail>(), R"({"needsVerification":"true"})",
                   Kind::typeMismatch, "needsVerification"},
        DecodeCase{"InvalidUtf8InString", as<BackendError>(), QByteArray("{\"message\":\"\xc3\x28\"}"),
                   Kind::dataCorrupted, ""}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(RecordValues, FieldsAreTakenAsTheyStand)
{
    // The adjacent raw literals join into one body; the breaks between them add no characters to
    // the JSON.
    const auto me = JsonReader::decode<MeResponse>(
        R"({"user":{"id":"u1","email":" A@B.ru ","name":"  Аня ","isAdmin":true,)"
        R"("createdAt":"2024-05-01T12:00:00+02:00"},)"
        R"("subscription":{"plan":"pro_lite","status":"ACTIVE","currentPeriodEnd":"2024-06-01T00:00:00Z"},)"
        R"("usage":{"audioMinutesUsed":12,"dictationsThisMonth":-3,"monthStart":"2024-05-01T00:00:00Z"}})");
    ASSERT_TRUE(me) << me.failure().localizedDescription().toStdString();
    EXPECT_EQ(me.value().user.email, " A@B.ru ") << "no trimming, no case change";
    EXPECT_EQ(me.value().user.name, QString("  Аня "));
    EXPECT_EQ(me.value().user.isAdmin, true);
    // 12:00 at +02:00 is 10:00 UTC. QDateTime compares moments in time, so this holds whichever
    // offset the decoded value keeps.
    EXPECT_EQ(me.value().user.createdAt, QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(me.value().subscription->plan, "pro_lite");
    EXPECT_FALSE(me.value().subscription->cancelAtPeriodEnd);
    ASSERT_TRUE(me.value().usage);
    // The JSON holds the integer 12, yet the field is a floating-point number, so whole minutes
    // must be accepted as well.
    EXPECT_DOUBLE_EQ(*me.value().usage->audioMinutesUsed, 12.0);
    // Negative counts pass through: decoding checks type and size, not whether the number makes
    // sense.
    EXPECT_EQ(me.value().usage->dictationsThisMonth, -3);
    EXPECT_FALSE(me.value().usage->periodEnd);
}

TEST(RecordValues, SuggestionListsKeepOrderAndEscapedSlashesRead)
{
    const auto r = JsonReader::decode<TranscribeResult>(
        R"({"rawTranscript":"a\/b","cleanedTranscript":"",)"
        R"("suggestions":[{"term":"t1","source":"s1"},{"term":"t2","source":"s2"}]})");
    ASSERT_TRUE(r);
    // "\/" is a legal JSON escape for a slash. The raw literal leaves the backslash in the body,
    // so it is the decoder that has to remove it.
    EXPECT_EQ(r.value().rawTranscript, "a/b");
    ASSERT_TRUE(r.value().suggestions);
    // Must stop the test on a wrong size, because at(1) below requires an index within the list.
    ASSERT_EQ(r.value().suggestions->size(), 2);
    EXPECT_EQ(r.value().suggestions->at(1), (SuggestedTerm{"t2", "s2"}));

    // A null list and an empty list stay distinct: null decodes as no list at all, whereas []
    // further down gives a list that is present with no entries.
    const auto none =
        JsonReader::decode<TranscribeResult>(R"({"rawTranscript":"a","cleanedTranscript":"b","suggestions":null})");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none.value().suggestions);
    const auto empty =
        JsonReader::decode<TranscribeResult>(R"({"rawTranscript":"a","cleanedTranscript":"b","suggestions":[]})");
    ASSERT_TRUE(empty);
    ASSERT_TRUE(empty.value().suggestions);
    EXPECT_TRUE(empty.value().suggestions->isEmpty());
}

TEST(RecordValues, OptionalSubscriptionNullIsAbsent)
{
    const auto auth = JsonReader::decode<AuthResult>(R"({"accessToken":"a","refreshToken":"r","user":)" + user +
                                                     R"(,"subscription":null})");
    ASSERT_TRUE(auth);
    EXPECT_FALSE(auth.value().subscription);
    EXPECT_EQ(auth.value().user.id, "u1");
}

// Encodes and parses back. As the function returns a value it can only use EXPECT, so it leaves by
// hand on failure; the empty object then makes the callers' key comparison fail too.
QJsonObject metaObject(const TranscribeMeta& meta)
{
    const CloudResult<QByteArray> json = meta.encodeJSON();
    EXPECT_TRUE(json);
    if (!json)
        return {};
    // A line break inside a value would be written as an escape, so a raw one can come only from
    // indented layout.
    EXPECT_FALSE(json.value().contains('\n')) << "compact";
    // Searches the raw bytes, so a test value containing the word "null" would trip it as well.
    EXPECT_FALSE(json.value().contains("null"));
    return QJsonDocument::fromJson(json.value()).object();
}

TEST(TranscribeMetaEncoding, AllEightKeysWithOptionalValuesPresent)
{
    // Values are matched to fields by position: seconds, encoding, sample rate, language, context,
    // source app, vocabulary, style. Several neighbours are texts, so swapping two would still
    // compile and show up only in the checks below.
    TranscribeMeta meta{3.0, "LINEAR16_PCM", 16000, "ru-RU", "", QString("Telegram"), "ЗербКорвел", "casual"};
    const QJsonObject o = metaObject(meta);
    // QJsonObject returns its keys sorted, hence the alphabetical list here instead of the field
    // order.
    EXPECT_EQ(o.keys(), (QStringList{"audioEncoding", "audioSecondsActual", "contextSummary", "customVocabulary",
                                     "languageCode", "sampleRateHertz", "sourceApp", "stylePromptModifier"}));
    EXPECT_DOUBLE_EQ(o.value("audioSecondsActual").toDouble(), 3.0);
    EXPECT_EQ(o.value("sampleRateHertz").toInteger(), 16000);
    EXPECT_EQ(o.value("sourceApp").toString(), "Telegram");
    EXPECT_EQ(o.value("customVocabulary").toString(), "ЗербКорвел");
    // toString() gives an empty text for a missing key too, so the type has to be checked to prove
    // that the key was written.
    EXPECT_TRUE(o.value("contextSummary").isString()) << "an empty text is written, not left out";
    EXPECT_EQ(o.value("contextSummary").toString(), "");
}

TEST(TranscribeMetaEncoding, AbsentOptionalValuesLeaveTheirKeysOut)
{
    // The two absent values are the sample rate and the source app, which leaves six of eight
    // keys. The empty vocabulary and style are plain texts and keep theirs.
    TranscribeMeta meta{11.0, "OGG_OPUS", std::nullopt, "en-US", "ctx", std::nullopt, "", ""};
    const QJsonObject o = metaObject(meta);
    EXPECT_EQ(o.keys(), (QStringList{"audioEncoding", "audioSecondsActual", "contextSummary", "customVocabulary",
                                     "languageCode", "stylePromptModifier"}));
}

TEST(TranscribeMetaEncoding, NonFiniteDurationFailsInsteadOfWritingNull)
{
    // JSON has no form for NaN or infinity, and Qt would write them as null, so encoding has to
    // stop before that.
    for (double seconds : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
        TranscribeMeta meta{seconds, "MP3", std::nullopt, "ru-RU", "", std::nullopt, "", ""};
        const CloudResult<QByteArray> json = meta.encodeJSON();
        ASSERT_FALSE(json);
        const auto* error = json.failure().as<EncodingError>();
        ASSERT_TRUE(error);
        // The error names the field at fault; the remaining values are ordinary, so the duration
        // is the one thing that can cause it.
        EXPECT_EQ(error->key(), "audioSecondsActual");
    }
}

} // namespace
