/*
 * Checks the lookup from a plan code to its monthly audio minutes, its price and its shown name,
 * for codes the lookup knows and for codes it does not.
 */
#include "cloud/PlanLimits.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(PlanLimits, KnownCodesMatchWithoutRegardToCase)
{
    const struct {
        const char* code;
        int minutes;
        int price;
        const char* name;
    } rows[] = {
        {"FREE", 10, 0, "Free"},
        {"PRO_LITE", 200, 299, "Lite"},
        {"PRO", 700, 799, "Pro"},
        {"PRO_PLUS", 1500, 1490, "Pro Plus"},
        {"pro_plus", 1500, 1490, "Pro Plus"},
        {"Pro", 700, 799, "Pro"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PlanLimits::monthlyAudioMinutes(row.code), row.minutes) << row.code;
        EXPECT_EQ(PlanLimits::priceRub(row.code), row.price) << row.code;
        EXPECT_EQ(PlanLimits::displayName(row.code), row.name) << row.code;
    }
}

TEST(PlanLimits, UnlistedCodesFallBackAndKeepTheirOwnSpelling)
{
    // "PRO " has a trailing space and still counts as unlisted, so the lookup ignores case but
    // does not trim. These codes get the FREE figures, 10 minutes at price 0.
    for (const QString& code : {QString("enterprise"), QString("PRO "), QString(""), QString("про")}) {
        EXPECT_EQ(PlanLimits::monthlyAudioMinutes(code), 10) << code.toStdString();
        EXPECT_EQ(PlanLimits::priceRub(code), 0) << code.toStdString();
        EXPECT_EQ(PlanLimits::displayName(code), code) << "not upper-cased: " << code.toStdString();
    }
}

} // namespace
