/*
 * Checks that a style preset is parsed only from its exact stored spelling and that its prompt
 * text still equals a kept copy.
 */
#include "processing/StylePreset.h"

#include "KeptPromptTexts.h"

#include <gtest/gtest.h>

TEST(StylePreset, RawValuesAreExact)
{
    EXPECT_EQ(StylePresets::fromRawValue(QStringLiteral("very_casual")), StylePreset::veryCasual);
    // The enumerator's own spelling is refused, as is a capitalised one below: matching is exact,
    // with no case folding.
    EXPECT_FALSE(StylePresets::fromRawValue(QStringLiteral("veryCasual")).has_value());
    EXPECT_FALSE(StylePresets::fromRawValue(QStringLiteral("Formal")).has_value());
    EXPECT_EQ(StylePresets::allCases(),
              (QList<StylePreset>{StylePreset::formal, StylePreset::casual, StylePreset::veryCasual}));
}

TEST(StylePreset, PromptModifiersHaveTheirFixedShape)
{
    struct Case {
        StylePreset preset;
        const char* keptText;
        qsizetype characters;
    };
    for (const Case& c :
         {Case{StylePreset::casual, "casual.txt", 1339}, Case{StylePreset::veryCasual, "very_casual.txt", 1175},
          Case{StylePreset::formal, "formal.txt", 2145}}) {
        const QString kept = keptPromptText(c.keptText);
        // The length is pinned in UTF-16 units, so a cut or edited kept copy fails here by name.
        EXPECT_EQ(kept.size(), c.characters) << "the kept copy " << c.keptText;
        EXPECT_TRUE(sameAsKept(StylePresets::promptModifier(c.preset), c.keptText));
    }
}
