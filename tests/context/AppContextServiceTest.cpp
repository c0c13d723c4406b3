/*
 * Builds short-lived services from literal arguments and reads them back through their getters,
 * with no window reader or server involved. The key, base address and custom prompt must come back
 * with their spaces, while the model and screenshot size are normalised. The custom prompt is
 * trimmed only when it is resolved, and the built-in prompt is pinned by length, line count and
 * outer lines.
 */
#include "context/AppContextService.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

TEST(AppContextService, NormalisesModelAndScreenshotSizeAndKeepsTheRest)
{
    const AppContextService blankModel(QStringLiteral(" sk "), QStringLiteral("https://a.example/v1 "),
                                       QStringLiteral(" mine "), QStringLiteral(" \n\t "), 0);
    EXPECT_EQ(blankModel.apiKey(), " sk ");
    EXPECT_EQ(blankModel.baseURL(), "https://a.example/v1 ");
    EXPECT_EQ(blankModel.customContextPrompt(), " mine ");
    EXPECT_EQ(blankModel.contextModel(), "meta-llama/llama-4-scout-17b-16e-instruct");

    const AppContextService spaced({}, {}, {}, QStringLiteral(" model-x "), 512);
    EXPECT_EQ(spaced.contextModel(), "model-x");

    struct Case {
        double requested;
        double stored;
    };
    // Whatever is not above zero becomes 1024. NaN has its own row because every ordered
    // comparison with it is false, so a plain "<= 0" test would let it through. 0.5 shows that
    // there is no rounding and no minimum of one.
    for (const Case& c : {Case{0, 1024}, Case{-5, 1024}, Case{std::nan(""), 1024}, Case{0.5, 0.5}, Case{640, 640}})
        EXPECT_EQ(AppContextService({}, {}, {}, {}, c.requested).screenshotMaxDimension(), c.stored) << c.requested;
}

TEST(AppContextService, ResolvesTheCustomPromptTrimmedOrTheBuiltInOne)
{
    EXPECT_EQ(AppContextService({}, {}, QStringLiteral(" \n\t"), {}, 0).resolveContextPrompt(),
              AppContextService::defaultContextPrompt());
    EXPECT_EQ(AppContextService({}, {}, QStringLiteral("\n\nDescribe the editor.\n\n"), {}, 0).resolveContextPrompt(),
              "Describe the editor.");
}

TEST(AppContextService, BuiltInPromptHasItsFixedShape)
{
    const QString prompt = AppContextService::defaultContextPrompt();
    // The length counts UTF-16 units and includes the four line feeds between the five lines.
    EXPECT_EQ(prompt.size(), 637);
    const QStringList lines = prompt.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.first(), "You are a context synthesis assistant for a speech-to-text pipeline.");
    EXPECT_EQ(lines.last(), "Return only two sentences, no labels, no markdown, no extra commentary.");
    EXPECT_EQ(AppContextService::defaultContextPromptDate(), "2026-02-24");
}
