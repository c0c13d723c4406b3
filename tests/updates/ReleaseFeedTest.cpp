/*
 * Checks how version tags are parsed and ordered, when two update states are equal, and which feed
 * JSON decodes. The tests are mostly tables: a tag or a JSON text goes in, and the result is
 * compared with the expected parts or with a plain yes or no. version() shortens the ordering
 * checks, and releaseJson() builds a one-release feed that a case can extend or spoil in one
 * place.
 */
#include "updates/ReleaseFeed.h"

#include <gtest/gtest.h>

namespace {

// For a tag that must be refused the numbers and the identifiers are not looked at; they are
// filled with zeros and an empty list.
struct ParseCase {
    const char* tag;
    bool parses;
    qint64 major, minor, patch;
    QStringList prerelease;
};

TEST(SemanticVersionTest, ParsesTagsAsTheFeedWritesThem)
{
    // Empty pieces between dots are dropped in the core, so ".1.2.3." still has three numbers, but
    // an empty prerelease identifier, as in "alpha..1", refuses the tag. Only one leading v is
    // taken off. Twenty nines do not fit in a qint64, and that must refuse the tag, not wrap
    // around.
    const ParseCase cases[] = {
        {"1.2.3", true, 1, 2, 3, {}},
        {"v1.2.3", true, 1, 2, 3, {}},
        {"V1.2.3", true, 1, 2, 3, {}},
        {"  v1.2.3\n", true, 1, 2, 3, {}},
        {"1.2.3+build.5", true, 1, 2, 3, {}},
        {"1.2.3-rc.1+exp.sha", true, 1, 2, 3, {"rc", "1"}},
        {"1.2.3-alpha-beta", true, 1, 2, 3, {"alpha-beta"}},
        {"+1.2.3", true, 1, 2, 3, {}},
        {"1..2.3", true, 1, 2, 3, {}},
        {".1.2.3.", true, 1, 2, 3, {}},
        {"01.002.3", true, 1, 2, 3, {}},
        {"1.0.0--1", true, 1, 0, 0, {"-1"}},
        {"vv1.2.3", false, 0, 0, 0, {}},
        {"1.2", false, 0, 0, 0, {}},
        {"1.2.3.4", false, 0, 0, 0, {}},
        {"1.2.x", false, 0, 0, 0, {}},
        {"1.2.3-", false, 0, 0, 0, {}},
        {"1.2.3-alpha..1", false, 0, 0, 0, {}},
        {"", false, 0, 0, 0, {}},
        {"+++", false, 0, 0, 0, {}},
        {"99999999999999999999.0.0", false, 0, 0, 0, {}},
        // Identifiers are [0-9A-Za-z-] only: a tag is shown to the user.
        {"v9.9.9-<a href='file:///etc/passwd'>x</a>", false, 0, 0, 0, {}},
        {"1.2.3-rc 1", false, 0, 0, 0, {}},
        {"1.2.3-\xd0\xb1\xd0\xb5\xd1\x82\xd0\xb0", false, 0, 0, 0, {}},
        {"1.2.3+<b>build</b>", false, 0, 0, 0, {}},
        {"1.2.3-rc\t1", false, 0, 0, 0, {}},
        {"1.2.3-Alpha-2.x", true, 1, 2, 3, {"Alpha-2", "x"}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.tag);
        // The tags are UTF-8 bytes: one case spells Cyrillic letters, which have to reach the
        // parser as letters to be refused as such.
        const std::optional<SemanticVersion> v = SemanticVersion::parse(QString::fromUtf8(c.tag));
        ASSERT_EQ(v.has_value(), c.parses);
        // A refused tag has no parts to compare, and reading them from an empty optional would be
        // undefined.
        if (!v)
            continue;
        EXPECT_EQ(v->major(), c.major);
        EXPECT_EQ(v->minor(), c.minor);
        EXPECT_EQ(v->patch(), c.patch);
        EXPECT_EQ(v->prerelease(), c.prerelease);
    }
}

// For tags known to parse: the optional is dereferenced unchecked, so a refused text must not be
// passed here.
SemanticVersion version(const char* text)
{
    return *SemanticVersion::parse(QString::fromUtf8(text));
}

TEST(SemanticVersionTest, OrdersByPrecedence)
{
    // Strictly rising, so a position stands for a rank. Neighbours cover one rule each: fewer
    // identifiers are lower, a number is lower than a word, 2 is lower than 11 by value and not as
    // text, a prerelease is lower than its release, and 1.9 is lower than 1.10.
    const char* chain[] = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
        "1.0.0",       "1.9.0",         "1.10.0",           "2.0.0"};
    for (std::size_t i = 0; i < std::size(chain); ++i) {
        // Each pair is compared in both orders and with itself; for i == j "<" must be false and
        // "<=" true.
        for (std::size_t j = 0; j < std::size(chain); ++j) {
            SCOPED_TRACE(std::string(chain[i]) + " vs " + chain[j]);
            EXPECT_EQ(version(chain[i]) < version(chain[j]), i < j);
            EXPECT_EQ(version(chain[i]) <= version(chain[j]), i <= j);
        }
    }
    // A numeric identifier may be negative and is lower than an alphanumeric one.
    EXPECT_TRUE(version("1.0.0--2") < version("1.0.0--1"));
    EXPECT_TRUE(version("1.0.0--1") < version("1.0.0-a"));
    // "01" and "1" are numerically equal: different, but neither is lower.
    EXPECT_FALSE(version("1.0.0-01") == version("1.0.0-1"));
    EXPECT_FALSE(version("1.0.0-01") < version("1.0.0-1"));
    EXPECT_FALSE(version("1.0.0-1") < version("1.0.0-01"));
    // Neither the leading v nor the build metadata takes part in equality.
    EXPECT_TRUE(version("v1.2.3+meta") == version("1.2.3"));
}

TEST(UpdateStatusTest, ComparesCaseAndMessage)
{
    EXPECT_EQ(UpdateStatus::error("a"), UpdateStatus::error("a"));
    EXPECT_NE(UpdateStatus::error("a"), UpdateStatus::error("b"));
    EXPECT_NE(UpdateStatus::error("a"), UpdateStatus::idle());
    EXPECT_EQ(UpdateStatus(), UpdateStatus::idle());
}

// extra is pasted in right after the assets value, so it has to be empty or start with a comma;
// assets is raw JSON and may be of the wrong kind, such as null.
QByteArray releaseJson(const QByteArray& extra, const QByteArray& assets = R"([{"name":"a.tar.xz",
    "browser_download_url":"https://x/a","size":12}])")
{
    return R"([{"tag_name":"v1.0.0","html_url":"https://x/r","published_at":"2024-01-01T00:00:00Z","assets":)" +
           assets + extra + "}]";
}

TEST(ReleaseFeedTest, DecodesAllOrNothing)
{
    struct Case {
        const char* what;
        QByteArray json;
        bool decodes;
    };
    // The required keys are the four that releaseJson() writes; name and body may be absent or
    // null, but not of another type. In the case with two elements, mid(1, size - 2) cuts the
    // brackets off a good feed so that its release can stand before a bad one: a single bad
    // element must refuse the whole list.
    const Case cases[] = {
        {"minimal release", releaseJson(""), true},
        {"null name and body", releaseJson(R"(,"name":null,"body":null)"), true},
        {"unknown keys ignored", releaseJson(R"(,"draft":false,"id":7)"), true},
        {"empty asset list", releaseJson("", "[]"), true},
        {"empty feed", "[]", true},
        {"no assets", R"([{"tag_name":"v1","html_url":"h","published_at":"p"}])", false},
        {"null assets", releaseJson("", "null"), false},
        {"published_at null", R"([{"tag_name":"v1","html_url":"h","published_at":null,"assets":[]}])", false},
        {"fractional size", releaseJson("", R"([{"name":"a","browser_download_url":"u","size":1.5}])"), false},
        {"size as text", releaseJson("", R"([{"name":"a","browser_download_url":"u","size":"12"}])"), false},
        {"name not text", releaseJson(R"(,"name":5)"), false},
        {"body not text", releaseJson(R"(,"body":[])"), false},
        {"one bad element of two", "[" + releaseJson("").mid(1, releaseJson("").size() - 2) + R"(,{"tag_name":1}])",
         false},
        {"not a list", R"({"tag_name":"v1"})", false},
        {"not JSON", "<html>", false},
        {"empty body", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReleaseFeed::Result result = ReleaseFeed::decode(c.json);
        EXPECT_EQ(result.releases.has_value(), c.decodes) << result.errorDescription.toStdString();
        // A refusal has to come with a description.
        if (!c.decodes) {
            EXPECT_FALSE(result.errorDescription.isEmpty());
        }
    }

    const ReleaseFeed::Result full = ReleaseFeed::decode(releaseJson(R"(,"name":"One","body":"notes")"));
    ASSERT_TRUE(full.releases);
    const GitHubRelease& r = full.releases->first();
    EXPECT_EQ(r.tagName, "v1.0.0");
    EXPECT_EQ(r.name, QString("One"));
    EXPECT_EQ(r.body, QString("notes"));
    EXPECT_EQ(r.htmlUrl, "https://x/r");
    EXPECT_EQ(r.publishedAt, "2024-01-01T00:00:00Z");
    ASSERT_EQ(r.assets.size(), 1);
    // Compares the whole asset at once, its size of 12 included.
    EXPECT_EQ(r.assets[0], (GitHubReleaseAsset{"a.tar.xz", "https://x/a", 12}));
}

} // namespace
