/*
 * Pins down the JSON form of suggestion lists, its date scale and its strict decoding, and how a
 * suggestion's id differs from equality. Encoding and decoding are each checked alone as well as
 * together, since a round trip would still pass if both changed in step.
 */
#include "context/VocabularySuggestion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

TEST(VocabularySuggestion, DatesAreSecondsSince2001)
{
    // 1 min 40.25 s into 2001 gives 100.25; the quarter second is exact in binary, so the doubles
    // can be compared for equality.
    const QDateTime t = QDateTime::fromString(QStringLiteral("2001-01-01T00:01:40.250Z"), Qt::ISODateWithMs);
    const QByteArray json = VocabularySuggestion::encodeList({{QStringLiteral("Korvel"), QStringLiteral("Slack"), t}});
    const QJsonObject o = QJsonDocument::fromJson(json).array().first().toObject();
    EXPECT_EQ(o.value("createdAt").toDouble(), 100.25);
    EXPECT_EQ(o.value("term").toString(), "Korvel");
    EXPECT_EQ(o.value("source").toString(), "Slack");
    EXPECT_EQ(VocabularySuggestion::fromReferenceDateSeconds(100.25), t);
}

TEST(VocabularySuggestion, ListsRoundTripInOrder)
{
    // The first date needs its 123 ms to survive the trip through fractional seconds. The second
    // is 900000000 s after 1970, short of the 978307200 s at which 2001 starts, so it is stored as
    // the negative -78307200.
    const QList<VocabularySuggestion> list{
        {QStringLiteral("Zerb"), QStringLiteral("Mail"), QDateTime::fromMSecsSinceEpoch(1734000000123, Qt::UTC)},
        {QStringLiteral("Квант"), QString(), QDateTime::fromMSecsSinceEpoch(900000000000, Qt::UTC)}, // before 2001
    };
    EXPECT_EQ(VocabularySuggestion::decodeList(VocabularySuggestion::encodeList(list)), list);
}

TEST(VocabularySuggestion, EveryMemberIsRequiredWithItsType)
{
    struct Case {
        const char* name;
        const char* json;
        bool readable;
    };
    for (const Case& c :
         {Case{"complete", R"([{"term":"a","source":"b","createdAt":1.5}])", true},
          Case{"integer date", R"([{"term":"a","source":"b","createdAt":7}])", true}, Case{"empty list", "[]", true},
          Case{"missing source", R"([{"term":"a","createdAt":1}])", false},
          Case{"string date", R"([{"term":"a","source":"b","createdAt":"1"}])", false},
          Case{"null term", R"([{"term":null,"source":"b","createdAt":1}])", false},
          Case{"object instead of list", R"({"term":"a"})", false}, Case{"malformed", "[", false}}) {
        // One bad entry makes the whole list unreadable, while [] decodes to a list that is
        // present but empty.
        EXPECT_EQ(VocabularySuggestion::decodeList(c.json).has_value(), c.readable) << c.name;
    }
}

TEST(VocabularySuggestion, IdentityIsTheLowerCasedTermButEqualityComparesAllFields)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(1734000000, Qt::UTC);
    const VocabularySuggestion a{QStringLiteral("Korvel"), QStringLiteral("Slack"), t};
    const VocabularySuggestion b{QStringLiteral("KORVEL"), QStringLiteral("Slack"), t};
    EXPECT_EQ(a.id(), b.id());
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == (VocabularySuggestion{QStringLiteral("Korvel"), QStringLiteral("Slack"), t}));
}
