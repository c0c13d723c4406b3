#include "processing/StylePreset.h"

#include <gtest/gtest.h>

TEST(StylePreset, RawValuesAreExact)
{
    EXPECT_EQ(StylePresets::fromRawValue(QStringLiteral("very_casual")), StylePreset::veryCasual);
    EXPECT_FALSE(StylePresets::fromRawValue(QStringLiteral("veryCasual")).has_value());
    EXPECT_FALSE(StylePresets::fromRawValue(QStringLiteral("Formal")).has_value());
    EXPECT_EQ(StylePresets::allCases(),
              (QList<StylePreset>{StylePreset::formal, StylePreset::casual, StylePreset::veryCasual}));
}

TEST(StylePreset, PromptModifiersHaveTheirFixedShape)
{
    struct Case {
        StylePreset preset;
        qsizetype characters;
        qsizetype lines;
        const char* firstLine;
    };
    for (const Case& c : {Case{StylePreset::casual, 1339, 24, "Style: casual."},
                          Case{StylePreset::veryCasual, 1175, 19, "Style: very casual (texting / quick chat)."},
                          Case{StylePreset::formal, 2145, 37, "Style: formal."}}) {
        const QString text = StylePresets::promptModifier(c.preset);
        const QStringList lines = text.split(QLatin1Char('\n'));
        EXPECT_EQ(text.size(), c.characters) << c.firstLine;
        EXPECT_EQ(lines.size(), c.lines) << c.firstLine;
        EXPECT_EQ(lines.first(), QString::fromLatin1(c.firstLine));
        EXPECT_FALSE(text.contains(QLatin1Char('\\'))) << c.firstLine;
        EXPECT_FALSE(text.contains(QLatin1Char('\r'))) << c.firstLine;
        EXPECT_EQ(text, text.trimmed());
    }
    // The blank-line rule quotes two real line breaks.
    EXPECT_TRUE(StylePresets::promptModifier(StylePreset::casual)
                    .contains(QStringLiteral("- Insert a blank line between paragraphs (\"\n\n\").")));
    EXPECT_TRUE(StylePresets::promptModifier(StylePreset::formal)
                    .endsWith(QStringLiteral(
                        "- Polite, complete sentences. Avoid filler. Expand contractions where appropriate.")));
}
