/*
 * Table-driven checks of the plan card's texts and progress value. Each case passes its input
 * straight to a static PlanUsage function and compares the result with the exact Russian wording.
 * The current time and zone are arguments too, so results depend on neither the machine's clock
 * nor its time zone.
 */
#include "mainwindow/PlanUsage.h"
#include "MainWindowTestSupport.h"

#include <limits>

namespace {
// Noon in mid-December: adding 21 days lands on 5 January, so the cases also cross a year
// boundary.
const QDateTime kNow(QDate(2026, 12, 15), QTime(12, 0), QTimeZone::utc());
}

TEST(PlanUsage, UsedMinutesShowOneDecimalBelowTenAndWholeNumbersAbove)
{
    // The format follows the unrounded value: 9.96 is below ten, so it keeps its decimal and reads
    // "10.0". Halves round up (10.5 gives "11"), and NaN or an absurdly large value gives a dash.
    const struct {
        double used;
        const char* text;
    } cases[] = {{0, "0.0"},   {9.94, "9.9"},    {9.96, "10.0"}, {10.4, "10"},
                 {10.5, "11"}, {1234.5, "1235"}, {12, "12"},     {std::numeric_limits<double>::quiet_NaN(), "—"},
                 {1e300, "—"}};
    for (const auto& c : cases)
        EXPECT_EQ(PlanUsage::formatUsed(c.used), QString::fromUtf8(c.text)) << c.used;
}

TEST(PlanUsage, ProgressAndAllowanceFollowThePlan)
{
    // Progress is used/allowance capped at 1, so 12 of 10 gives 1.0. A zero allowance gives 0
    // rather than a division by zero, and -1 means unlimited.
    const struct {
        double used;
        int allowance;
        double progress;
        const char* allowanceText;
    } cases[] = {{12, 10, 1.0, "из 10 минут"},
                 {0, 200, 0.0, "из 200 минут"},
                 {50, 200, 0.25, "из 200 минут"},
                 {5, 0, 0.0, "из 0 минут"},
                 {5, -1, 0.15, "минут · безлимит"}};
    for (const auto& c : cases) {
        const PlanUsage u = PlanUsage::compute("PRO", c.used, c.allowance, std::nullopt, kNow, QTimeZone::utc());
        EXPECT_DOUBLE_EQ(u.progress, c.progress) << c.used << "/" << c.allowance;
        EXPECT_EQ(u.allowanceText, QString::fromUtf8(c.allowanceText));
        // Without a renewal date there is no reset line.
        EXPECT_FALSE(u.resetLine.has_value());
    }
}

TEST(PlanUsage, ASignedOutAccountShowsTheFreePlan)
{
    const PlanUsage u = PlanUsage::compute("FREE", 0, 10, std::nullopt, kNow, QTimeZone::utc());
    EXPECT_EQ(u.planLine, QString::fromUtf8("Тариф · Free"));
    EXPECT_EQ(u.usedText + " " + u.allowanceText, QString::fromUtf8("0.0 из 10 минут"));
    // An unrecognised plan code is shown as it came.
    EXPECT_EQ(PlanUsage::compute("GOLD", 0, 10, std::nullopt, kNow, QTimeZone::utc()).planLine,
              QString::fromUtf8("Тариф · GOLD"));
}

TEST(PlanUsage, TheRenewalCountsTwentyFourHourStepsUp)
{
    // Days are elapsed seconds divided by 24 hours, rounded up: 24 h + 1 s counts as 2 although
    // the date is tomorrow's. 11 and 12 take "дней", while 21 takes "день" and 22 "дня".
    const qint64 hour = 3600;
    const struct {
        qint64 seconds;
        const char* line;
    } cases[] = {{-5 * hour, "обновится сегодня"},
                 {0, "обновится сегодня"},
                 {1, "обновится завтра"},
                 {23 * hour, "обновится завтра"},
                 {24 * hour, "обновится завтра"},
                 {24 * hour + 1, "обновится через 2 дня · 16 декабря"},
                 {48 * hour, "обновится через 2 дня · 17 декабря"},
                 {5 * 24 * hour, "обновится через 5 дней · 20 декабря"},
                 {11 * 24 * hour, "обновится через 11 дней · 26 декабря"},
                 {12 * 24 * hour, "обновится через 12 дней · 27 декабря"},
                 {21 * 24 * hour, "обновится через 21 день · 5 января"},
                 {22 * 24 * hour, "обновится через 22 дня · 6 января"}};
    for (const auto& c : cases)
        EXPECT_EQ(PlanUsage::renewalLine(kNow.addSecs(c.seconds), kNow, QTimeZone::utc()), QString::fromUtf8(c.line))
            << c.seconds;
}
