/*
 * Checks the history record by itself, without a database: its identity, the raw texts of its
 * intents, and its keyed JSON form. Records are built from the shared fixtures, encoded, and
 * decoded again or decoded after one member was changed. Decoding is all or nothing: it gives a
 * whole record or no value. Absent and null optionals are accepted, while a missing or mistyped
 * required member rejects the object.
 */
#include "history/PipelineHistoryItem.h"

#include "HistoryFixtures.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>

using namespace HistoryFixtures;

namespace {

// Two records made from equal fields still get different ids, so the id and not the content tells
// runs apart.
TEST(PipelineHistoryItemTest, IdIsNewPerRecordUnlessGiven)
{
    const PipelineHistoryItem a(bareFields(baseTime()));
    const PipelineHistoryItem b(bareFields(baseTime()));
    EXPECT_FALSE(a.id().isNull());
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(a.intent(), PipelineHistoryItemIntent::dictation);

    // An id set beforehand is kept; decoding and updating a stored run rely on this.
    auto f = bareFields(baseTime());
    const QUuid given = QUuid::createUuid();
    f.id = given;
    EXPECT_EQ(PipelineHistoryItem(f).id(), given);
}

// The match is exact: other letter case, a bare prefix or a trailing space gives no intent rather
// than a near one.
TEST(PipelineHistoryItemTest, IntentRawValues)
{
    const std::pair<QString, std::optional<PipelineHistoryItemIntent>> cases[] = {
        {QStringLiteral("dictation"), PipelineHistoryItemIntent::dictation},
        {QStringLiteral("command:automatic"), PipelineHistoryItemIntent::commandAutomatic},
        {QStringLiteral("command:manual"), PipelineHistoryItemIntent::commandManual},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("Dictation"), std::nullopt},
        {QStringLiteral("COMMAND:MANUAL"), std::nullopt},
        {QStringLiteral("command"), std::nullopt},
        {QStringLiteral("command:"), std::nullopt},
        {QStringLiteral("command:manual "), std::nullopt},
    };
    for (const auto& [raw, intent] : cases) {
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(PipelineHistoryItemIntents::fromRawValue(raw), intent);
        // Only known texts have a way back; each must come out of rawValue exactly as it went in.
        if (intent) {
            EXPECT_EQ(PipelineHistoryItemIntents::rawValue(*intent), raw);
        }
    }
    // The intent also has to work as a hash key, with a decoded value finding the equal constant.
    QSet<PipelineHistoryItemIntent> set{PipelineHistoryItemIntent::commandManual};
    EXPECT_TRUE(set.contains(*PipelineHistoryItemIntents::fromRawValue(QStringLiteral("command:manual"))));
    EXPECT_FALSE(set.contains(PipelineHistoryItemIntent::commandAutomatic));
}

TEST(PipelineHistoryItemTest, KeyedEncodingRoundTrip)
{
    // The extra 250 ms make the timestamp fractional, so an encoding in whole seconds would fail
    // here.
    for (const auto& fields : {fullFields(QStringLiteral("x"), baseTime().addMSecs(250)), bareFields(baseTime())}) {
        const PipelineHistoryItem item(fields);
        const QJsonObject json = item.toJson();
        const auto decoded = PipelineHistoryItem::fromJson(json);
        ASSERT_TRUE(decoded.has_value());
        expectSameFields(*decoded, item);
    }

    const QJsonObject bare = PipelineHistoryItem(bareFields(baseTime())).toJson();
    // Absent optionals are left out; the id is upper case; dates count from 2001-01-01.
    EXPECT_FALSE(bare.contains(QStringLiteral("selectedText")));
    EXPECT_FALSE(bare.contains(QStringLiteral("audioFileName")));
    // An optional written as null instead of being left out would raise this count.
    EXPECT_EQ(bare.size(), 10);
    EXPECT_EQ(bare.value(QStringLiteral("intent")).toString(), QStringLiteral("dictation"));
    const QString id = bare.value(QStringLiteral("id")).toString();
    EXPECT_EQ(id, id.toUpper());
    // 32 hexadecimal digits and 4 hyphens, so no braces around them.
    EXPECT_EQ(id.size(), 36);
    // 978307200 is 2001-01-01 00:00:00 UTC in Unix seconds. The base time is 1741338303 in Unix
    // seconds, so the member holds 763031103.
    EXPECT_DOUBLE_EQ(bare.value(QStringLiteral("timestamp")).toDouble(),
                     double(baseTime().toSecsSinceEpoch() - 978307200));
}

// Each case makes one change to an object that decodes, so a rejection can only come from that
// change.
TEST(PipelineHistoryItemTest, KeyedDecodingRejectsMissingAndMistypedMembers)
{
    const QJsonObject good = PipelineHistoryItem(fullFields(QStringLiteral("x"), baseTime())).toJson();
    struct Case {
        const char* what;
        std::function<void(QJsonObject&)> change;
        bool decodes;
    };
    // Null counts as absent for an optional but is refused for a required member. An optional of
    // the wrong type is refused too, not dropped. Ids are written in upper case but read in either
    // case, and only without braces.
    const Case cases[] = {
        {"unchanged", [](QJsonObject&) {}, true},
        {"optional missing", [](QJsonObject& o) { o.remove(QStringLiteral("contextPrompt")); }, true},
        {"optional null", [](QJsonObject& o) { o.insert(QStringLiteral("audioFileName"), QJsonValue::Null); }, true},
        {"optional mistyped", [](QJsonObject& o) { o.insert(QStringLiteral("audioFileName"), 3); }, false},
        {"required missing", [](QJsonObject& o) { o.remove(QStringLiteral("rawTranscript")); }, false},
        {"required null", [](QJsonObject& o) { o.insert(QStringLiteral("debugStatus"), QJsonValue::Null); }, false},
        {"intent missing", [](QJsonObject& o) { o.remove(QStringLiteral("intent")); }, false},
        {"intent unknown", [](QJsonObject& o) { o.insert(QStringLiteral("intent"), QStringLiteral("command")); },
         false},
        {"timestamp as text",
         [](QJsonObject& o) { o.insert(QStringLiteral("timestamp"), QStringLiteral("2025-03-07T09:05:03Z")); }, false},
        {"id not a UUID", [](QJsonObject& o) { o.insert(QStringLiteral("id"), QStringLiteral("run-1")); }, false},
        {"id in braces",
         [](QJsonObject& o) { o.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithBraces)); },
         false},
        {"id in lower case",
         [](QJsonObject& o) {
             o.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces).toLower());
         },
         true},
        {"array for text", [](QJsonObject& o) { o.insert(QStringLiteral("contextSummary"), QJsonArray()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy each time, so the changes do not add up from case to case.
        QJsonObject o = good;
        c.change(o);
        EXPECT_EQ(PipelineHistoryItem::fromJson(o).has_value(), c.decodes);
    }
    // The starting object does have an audio file name, so its absence after decoding comes from
    // the null.
    const auto withoutOptional = [&] {
        QJsonObject o = good;
        o.insert(QStringLiteral("audioFileName"), QJsonValue::Null);
        return PipelineHistoryItem::fromJson(o);
    }();
    ASSERT_TRUE(withoutOptional);
    EXPECT_EQ(withoutOptional->audioFileName(), std::nullopt);
}

} // namespace
