/*
 * Checks how DictationSurfaces sorts an application into a surface from its optional bundle
 * identifier and name, and that the raw values convert back. Detection runs over a table in which
 * the two inputs agree, conflict or are absent.
 */
#include "processing/DictationSurface.h"

#include <gtest/gtest.h>

TEST(DictationSurface, DetectsByBundleIdentifierThenByName)
{
    using S = DictationSurface;
    struct Case {
        std::optional<QString> bundleId;
        std::optional<QString> appName;
        S expected;
    };
    // Where both inputs are known, the identifier wins: the second row gives email although its
    // name alone would give personal. An identifier that is unknown, absent or empty leaves the
    // choice to the name, and with no match there either the result is other.
    const Case cases[] = {
        {QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Whatever"), S::work},
        {QStringLiteral("com.apple.mail"), QStringLiteral("Telegram"), S::email},
        {QStringLiteral("org.whispersystems.signal-desktop"), std::nullopt, S::personal},
        {QStringLiteral("com.apple.Mail"), QStringLiteral("Xcode"), S::other}, // case-sensitive key
        {QStringLiteral("com.apple.Mail"), QStringLiteral("Mail"), S::email},
        {std::nullopt, QStringLiteral("Telegram Desktop"), S::personal},
        {std::nullopt, QStringLiteral("microsoft outlook"), S::email},
        {std::nullopt, QStringLiteral("Mail for Teams"), S::work}, // "Teams" comes before "Mail"
        {std::nullopt, QStringLiteral("Xcode"), S::other},
        {std::nullopt, std::nullopt, S::other},
        {QString(), QStringLiteral("Discord"), S::personal},
        {QStringLiteral("ru.keepcoder.Telegram"), std::nullopt, S::personal},
    };
    for (const Case& c : cases) {
        // An absent value prints as "-" on failure, which tells it apart from an empty one.
        EXPECT_EQ(DictationSurfaces::detect(c.bundleId, c.appName), c.expected)
            << c.bundleId.value_or("-").toStdString() << " / " << c.appName.value_or("-").toStdString();
    }
}

TEST(DictationSurface, RawValuesAreExact)
{
    for (const DictationSurface s : DictationSurfaces::allCases())
        EXPECT_EQ(DictationSurfaces::fromRawValue(DictationSurfaces::rawValue(s)), s);
    EXPECT_EQ(DictationSurfaces::allCases().size(), 4);
    // Raw values are matched exactly, so a capital first letter gives no surface.
    EXPECT_FALSE(DictationSurfaces::fromRawValue(QStringLiteral("Personal")).has_value());
    EXPECT_EQ(DictationSurfaces::title(DictationSurface::email), QString::fromUtf8("Почта"));
    EXPECT_EQ(DictationSurfaces::icon(DictationSurface::work), "person.2.fill");
}
