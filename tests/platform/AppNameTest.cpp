/*
 * Checks how bundle properties become the display name and the dev-build flag, how settings tabs
 * map to raw strings and back, and how an image is decoded from a data URL. Bundles are built in
 * memory from key and value pairs, so apart from the test that reads the running program's own
 * bundle no result depends on packaging. The image cases encode a tiny PNG on the spot and decode
 * it again, which needs no image file on disk.
 */
#include "platform/AppName.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Values are QVariants so that a case can put a number where a string is expected; if a key is
// repeated, the last value stays.
BundleInfo bundle(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QVariantMap m;
    for (const auto& [k, v] : values)
        m.insert(QString::fromLatin1(k), v);
    return BundleInfo(m);
}

TEST(AppName, DisplayNameFallsBackFromDisplayNameToNameToTheFixedName)
{
    EXPECT_EQ(AppName::displayName(bundle({{"CFBundleDisplayName", "ZerbKorvel"}, {"CFBundleName", "ZerbKorvel"}})),
              "ZerbKorvel");
    // An empty display name counts as a missing one, so the bundle name is taken.
    EXPECT_EQ(AppName::displayName(bundle({{"CFBundleDisplayName", ""}, {"CFBundleName", "ZerbKorvel Dev"}})),
              "ZerbKorvel Dev");
    EXPECT_EQ(AppName::displayName(bundle({})), QStringLiteral("ЗербКорвел"));
    EXPECT_EQ(AppName::displayName(bundle({{"CFBundleDisplayName", 42}, {"CFBundleName", "N"}})), "N")
        << "a display name that is not a string is skipped";
    EXPECT_EQ(AppName::displayName(bundle({{"CFBundleDisplayName", "  "}})), "  ") << "only emptiness is tested";
}

TEST(AppName, ThisBuildUsesOneFolderName)
{
    // Display name and bundle name agree, so every data folder is the same one.
    EXPECT_EQ(AppName::displayName(), BundleInfo::main().stringValue("CFBundleName").value());
}

TEST(AppBuild, DevBundleNeedsTheExactName)
{
    EXPECT_TRUE(AppBuild::isDevBundle(bundle({{"CFBundleName", "ZerbKorvel Dev"}})));
    // The comparison is case-sensitive: a spelling that differs only in case is not the dev
    // bundle.
    EXPECT_FALSE(AppBuild::isDevBundle(bundle({{"CFBundleName", "zerbkorvel dev"}})));
    EXPECT_FALSE(AppBuild::isDevBundle(bundle({{"CFBundleName", "ZerbKorvel"}})));
    EXPECT_FALSE(AppBuild::isDevBundle(bundle({})));
    EXPECT_FALSE(AppBuild::isDevBundle(bundle({{"CFBundleName", 1}})));
}

TEST(SettingsTab, RawValuesTitlesAndVisibility)
{
    EXPECT_EQ(SettingsTabs::fromRawValue("runLog"), SettingsTab::runLog);
    EXPECT_FALSE(SettingsTabs::fromRawValue("runlog").has_value());
    EXPECT_FALSE(SettingsTabs::fromRawValue("").has_value());
    EXPECT_EQ(SettingsTabs::title(SettingsTab::runLog), QStringLiteral("Журнал запусков"));
    EXPECT_EQ(SettingsTabs::icon(SettingsTab::debug), "wrench.and.screwdriver");
    // Every tab listed by allCases() has to survive the round trip, so two listed tabs sharing a
    // raw value fail here.
    for (SettingsTab t : SettingsTabs::allCases())
        EXPECT_EQ(SettingsTabs::fromRawValue(SettingsTabs::rawValue(t)), t);

    // QList equality includes the order, so this also fixes the order in which tabs are shown,
    // with debug last.
    const QList<SettingsTab> release{SettingsTab::general, SettingsTab::prompts, SettingsTab::macros,
                                     SettingsTab::runLog};
    EXPECT_EQ(SettingsTabs::visibleCases(false), release);
    EXPECT_EQ(SettingsTabs::visibleCases(true), release + QList<SettingsTab>{SettingsTab::debug});
}

QString pngDataURL(const QString& prefix, bool breakLines)
{
    QImage img(3, 2, QImage::Format_ARGB32);
    img.fill(QColor(10, 20, 30));
    // One pixel in the far corner differs from the fill, so a flipped or blank image is noticed;
    // PNG is lossless, so the colour can be compared exactly.
    img.setPixelColor(2, 1, QColor(200, 100, 50));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    QString b64 = QString::fromLatin1(png.toBase64());
    // Works from the end to the start, because an insertion shifts only what follows it: in 40
    // characters the breaks go in at 30, 20 and 10, and no position has to be corrected.
    if (breakLines)
        for (int i = b64.size() - 10; i > 0; i -= 10)
            b64.insert(i, i % 20 == 0 ? QStringLiteral("\r\n") : QStringLiteral(" "));
    return prefix + b64;
}

TEST(ImageFromDataURL, DecodesThePayloadAfterTheLastComma)
{
    const auto plain = imageFromDataURL(pngDataURL("data:image/png;base64,", false));
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(plain->size(), QSize(3, 2));
    EXPECT_EQ(plain->pixelColor(2, 1), QColor(200, 100, 50));

    const auto broken = imageFromDataURL(pngDataURL("data:image/png;base64,", true));
    ASSERT_TRUE(broken.has_value());
    EXPECT_EQ(broken->pixelColor(2, 1), QColor(200, 100, 50));

    // Base64 has no comma, so the last one ends the prefix whatever the prefix holds.
    EXPECT_TRUE(imageFromDataURL(pngDataURL("any,thing,at,all,", false)).has_value());
}

TEST(ImageFromDataURL, NoImageForMissingCommaEmptyOrNonImagePayload)
{
    const QString bare = pngDataURL("", false);
    EXPECT_FALSE(imageFromDataURL(bare).has_value()) << "valid Base64 without a comma";
    EXPECT_FALSE(imageFromDataURL("data:image/png;base64,").has_value());
    // This payload is valid Base64, but the five bytes it gives are not an image.
    EXPECT_FALSE(imageFromDataURL("data:text/plain;base64," + QString::fromLatin1(QByteArray("hello").toBase64()))
                     .has_value());
}

} // namespace
