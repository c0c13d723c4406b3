/*
 * Checks how a model's reply becomes vocabulary suggestions and which requests are made to get
 * one. Reply texts go straight to the filter with no network, prompts are compared as text, and
 * the full extraction runs against a fake provider that records what it receives. Since a skipped
 * call and a fruitless one both return an empty list, the last test also counts requests.
 */
#include "context/SuggestedVocabularyService.h"
#include "support/FakeModelProvider.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace SuggestedVocabularyService;

namespace {

QStringList terms(const QList<VocabularySuggestion>& suggestions)
{
    QStringList out;
    for (const VocabularySuggestion& s : suggestions)
        out.append(s.term);
    return out;
}

// A fixed time, so createdAt can be compared exactly with what was passed in.
const QDateTime when = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);

} // namespace

TEST(SuggestedVocabulary, FiltersTheModelsTerms)
{
    // Ёлка is capitalised here while the model says ёлка, so the match has to fold case beyond
    // ASCII. The result keeps the model's spelling, only trimmed.
    const QString finalText = QStringLiteral("Ask Imrel about ZerbKorvel, Kubernetes and the Ёлка build; ") +
                              QString(64, u'a') + QStringLiteral(" ok");
    struct Case {
        const char* name;
        QString content;
        QStringList existing;
        QStringList expected;
    };
    // The limit of five counts entries, not accepted terms: {"x":1} uses up a place, so four terms
    // come out and build, the sixth entry, is dropped although the text has it. Existing entries
    // are compared untrimmed, which is why " Kubernetes" does not block Kubernetes.
    const QList<Case> cases{
        {"trimmed, case-insensitive presence",
         R"({"terms":[{"term":"  imrel "},{"term":"ёлка"}]})",
         {},
         {"imrel", "ёлка"}},
        {"only the first five are looked at",
         R"({"terms":[{"x":1},{"term":"Imrel"},{"term":"Kubernetes"},{"term":"Ask"},{"term":"about"},{"term":"build"}]})",
         {},
         {"Imrel", "Kubernetes", "Ask", "about"}},
        {"existing in another case is skipped, a leading space does not block",
         R"({"terms":[{"term":"Imrel"},{"term":"Kubernetes"}]})",
         {"IMREL", " Kubernetes"},
         {"Kubernetes"}},
        {"not in the final text", R"({"terms":[{"term":"Jira"}]})", {}, {}},
        {"64 characters kept, 65 skipped",
         QStringLiteral(R"({"terms":[{"term":"%1"},{"term":"%1a"}]})").arg(QString(64, u'a')),
         {},
         {QString(64, u'a')}},
        {"twice is twice", R"({"terms":[{"term":"Imrel"},{"term":"Imrel"}]})", {}, {"Imrel", "Imrel"}},
        {"empty list", R"({"terms":[]})", {}, {}},
        {"wrapped in prose", R"(Here: {"terms":[{"term":"Imrel"}]})", {}, {}},
        {"terms not objects", R"({"terms":["Imrel"]})", {}, {}},
    };
    for (const Case& c : cases) {
        const QList<VocabularySuggestion> out =
            suggestionsFromContent(c.content, finalText, c.existing, QStringLiteral("Slack"), when);
        EXPECT_EQ(terms(out), c.expected) << c.name;
        for (const VocabularySuggestion& s : out) {
            EXPECT_EQ(s.source, "Slack");
            EXPECT_EQ(s.createdAt, when);
        }
    }
}

TEST(SuggestedVocabulary, PromptTexts)
{
    const QString prompt = systemPrompt();
    // 17 line breaks make 18 lines, with no break after the last.
    EXPECT_EQ(prompt.count(u'\n'), 17);
    EXPECT_TRUE(prompt.contains("- Return at most 5 terms.\n"));
    EXPECT_TRUE(prompt.endsWith(QStringLiteral("1\u20134 words, written exactly as it appears in FINAL_TRANSCRIPT.")));
    // The transcript keeps its outer spaces, while vocabulary entries are trimmed and blank ones
    // dropped.
    EXPECT_EQ(userMessage("raw", " final ", "ctx", {" A ", "", "B"}),
              "CONTEXT: \"ctx\"\n\nRAW_TRANSCRIPT: \"raw\"\n\nFINAL_TRANSCRIPT: \" final \"\n\n"
              "EXISTING_VOCABULARY: \"A, B\"");
}

TEST(SuggestedVocabulary, ExtractAsksTheProviderOnlyWhenThereIsSomethingToAsk)
{
    FakeModelProvider provider;
    ASSERT_TRUE(provider.listen());
    provider.scriptAlways(FakeModelProvider::Reply::content(R"({"terms":[{"term":"Imrel"}]})"));

    // A blank final text or an empty key ends the call before anything is sent; the request count
    // below proves it, as the empty results alone would not.
    EXPECT_TRUE(extract("r", " \n ", "c", {}, "App", "sk", "m", provider.baseURL()).isEmpty());
    EXPECT_TRUE(extract("r", "Imrel", "c", {}, "App", "", "m", provider.baseURL()).isEmpty());
    EXPECT_EQ(provider.completions().size(), 0);

    const QList<VocabularySuggestion> out = extract("r", "Imrel", "c", {}, "App", " k", "m", provider.baseURL());
    EXPECT_EQ(terms(out), QStringList{"Imrel"});
    const QList<FakeModelProvider::Request> sent = provider.completions();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer  k"); // the key untrimmed
    const QJsonObject body = sent[0].json().object();
    // QJsonObject returns its keys sorted, hence the alphabetical list; an extra or missing field
    // fails.
    EXPECT_EQ(body.keys(), (QStringList{"messages", "model", "response_format", "temperature"}));
    // The default of -1 keeps a missing temperature from passing as 0.
    EXPECT_EQ(body.value("temperature").toDouble(-1), 0.0);
    EXPECT_EQ(body.value("response_format").toObject().value("type").toString(), "json_object");
    EXPECT_EQ(body.value("messages").toArray().at(0).toObject().value("content").toString(), systemPrompt());

    provider.scriptAlways(FakeModelProvider::Reply::json(201, R"({"choices":[{"message":{"content":"{}"}}]})"));
    EXPECT_TRUE(extract("r", "Imrel", "c", {}, "App", "sk", "m", provider.baseURL()).isEmpty());
    EXPECT_TRUE(extract("r", "Imrel", "c", {}, "App", "sk", "m", QStringLiteral("not a url")).isEmpty());
}
