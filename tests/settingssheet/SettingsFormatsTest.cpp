/*
 * Pins down the exact texts the settings sheet shows for used minutes, plans, dates and renewal
 * prices, together with the rule for showing a renewal and the plan table. The functions are
 * called directly with plain values, so no window or app state is needed. Minutes and long dates
 * keep one form under the locales tried here, whereas the renewal price takes its digit grouping
 * from the default locale. That default belongs to the whole process, so the tests that change it
 * keep a copy first and put it back at their end.
 */
#include "settingssheet/SettingsFormats.h"
#include "settingssheet/PlansSection.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// The form is chosen by the value before rounding: 9.96 is below ten, so it keeps its decimal and
// reads "10.0", while 10 itself reads "10". Halves go up, so 12.5 gives "13" and not the even 12.
TEST(SettingsFormats, UsedMinutesHaveOneDecimalBelowTenAndRoundHalvesAwayAbove)
{
    const struct {
        double minutes;
        const char* text;
    } cases[] = {
        {0, "0.0"},   {2.5, "2.5"}, {9.94, "9.9"}, {9.96, "10.0"}, {10, "10"},
        {10.4, "10"}, {10.5, "11"}, {12.5, "13"},  {250, "250"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsFormats::usedMinutes(c.minutes).toStdString(), c.text) << c.minutes;
}

TEST(SettingsFormats, UsedMinutesThatAreNoNumberOrTooLargeDoNotStopTheProgram)
{
    // None of these can be turned into an integer: the first two have no integer value, and 1e300
    // is beyond the range of every built-in integer type. They have to be caught before any
    // conversion, and a dash stands in for the number.
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300})
        EXPECT_EQ(SettingsFormats::usedMinutes(v), QStringLiteral("—")) << v;
}

TEST(SettingsFormats, TheDecimalPointIgnoresTheLocale)
{
    // A default-constructed QLocale is a copy of the current default, which is what gets restored
    // below. Russian is chosen because it writes 3.5 with a comma, so a locale-aware conversion
    // would show up at once.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_EQ(SettingsFormats::usageText(3.5, 10), QStringLiteral("3.5 из 10 минут"));
    EXPECT_EQ(SettingsFormats::usageText(250, 200), QStringLiteral("250 из 200 минут")) << "not clamped";
    QLocale::setDefault(saved);
}

TEST(SettingsFormats, PlanTextUsesThePlanTableInAnyLetterCase)
{
    // Known plans are found in any letter case and shown under their table title. An unknown one
    // such as Team_X keeps its own spelling and gets the 10 minutes of the Free plan.
    EXPECT_EQ(SettingsFormats::humanPlan("PRO_PLUS"), QStringLiteral("Pro Plus · 1500 минут в месяц"));
    EXPECT_EQ(SettingsFormats::humanPlan("pro"), QStringLiteral("Pro · 700 минут в месяц"));
    EXPECT_EQ(SettingsFormats::humanPlan("FREE"), QStringLiteral("Free · 10 минут в месяц"));
    EXPECT_EQ(SettingsFormats::humanPlan("Team_X"), QStringLiteral("Team_X · 10 минут в месяц"));
}

TEST(SettingsFormats, UsageSentenceOfThePlanCard)
{
    EXPECT_EQ(SettingsFormats::currentUsageDescription(0, 10),
              QStringLiteral("Использовано 0.0 из 10 минут диктовки в этом месяце. Тарификация по реальной длине аудио "
                             "— короткие фразы расходуют мало, длинные монологи — больше."));
}

TEST(SettingsFormats, LongDateIsTheRussianFormWithTheGenitiveMonth)
{
    // Noon UTC: the same calendar day in every time zone of a test machine. CLDR puts a
    // narrow no-break space before the year's abbreviation.
    const QDateTime date(QDate(2026, 3, 8), QTime(12, 0), Qt::UTC);
    // The day carries no leading zero: 8, not 08.
    EXPECT_EQ(SettingsFormats::fullDate(date), QStringLiteral("8 марта 2026\u202Fг."));
    const QDateTime december(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(SettingsFormats::fullDate(december), QStringLiteral("15 декабря 2026\u202Fг."));
}

TEST(SettingsFormats, PriceOfTheRenewalIsGroupedInTheCurrentLocale)
{
    const QLocale saved;
    const QDateTime end(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The price 1490 is grouped with a no-break space (U+00A0) in Russian and with a comma in US
    // English, while the date before it stays Russian under both.
    EXPECT_EQ(PlansSection::renewalLine("PRO_PLUS", end, false),
              QStringLiteral("15 декабря 2026\u202Fг. · 1") + QChar(0x00A0) + QStringLiteral("490 ₽"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(PlansSection::renewalLine("pro_plus", end, false),
              QStringLiteral("15 декабря 2026\u202Fг. · 1,490 ₽"));
    EXPECT_EQ(PlansSection::renewalLine("PRO", end, false),
              QStringLiteral("15 декабря 2026\u202Fг. · 799 ₽"));
    EXPECT_EQ(PlansSection::renewalLine("free", end, false),
              QStringLiteral("15 декабря 2026\u202Fг. · 0 ₽"));
    // With the last argument true the line names no price; it says instead that the account moves
    // to Free after the end date.
    EXPECT_EQ(
        PlansSection::renewalLine("PRO", end, true),
        QStringLiteral("После 15 декабря 2026\u202Fг. аккаунт перейдёт на Free. Доступ сохраняется до этой даты."));
    QLocale::setDefault(saved);
}

TEST(SettingsFormats, RenewalIsShownOnlyForAnActivePaidPlanWithAnEnd)
{
    const QDateTime end(QDate(2026, 12, 15), QTime(12, 0), Qt::UTC);
    // Builds one subscription for the table below; without withEnd the end of the period is left
    // as SubscriptionInfo creates it.
    auto sub = [&](const QString& plan, const QString& status, bool withEnd) {
        SubscriptionInfo s;
        s.plan = plan;
        s.status = status;
        if (withEnd)
            s.currentPeriodEnd = end;
        return std::optional<SubscriptionInfo>(s);
    };
    // Each refused subscription differs from the accepted PRO / ACTIVE / with end in a single
    // field, so a failure points to one condition. The status is compared exactly too: "active" in
    // small letters does not count.
    const struct {
        std::optional<SubscriptionInfo> subscription;
        bool shown;
    } cases[] = {
        {std::nullopt, false},
        {sub("PRO", "ACTIVE", true), true},
        {sub("FREE", "ACTIVE", true), false},
        {sub("free", "ACTIVE", true), true}, // the FREE test is exact
        {sub("PRO", "active", true), false},
        {sub("PRO", "PAST_DUE", true), false},
        {sub("PRO", "ACTIVE", false), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlansSection::showsRenewal(c.subscription), c.shown)
            << (c.subscription ? (c.subscription->plan + "/" + c.subscription->status).toStdString() : "none");
}

TEST(SettingsFormats, PlanTableIsFixed)
{
    // The order matters as well as the content, since the checks go by position. The price label
    // is a fixed text with a plain space, unlike the renewal line, whose separator follows the
    // locale.
    const QList<PlansSection::PlanCard> plans = PlansSection::plans();
    ASSERT_EQ(plans.size(), 4);
    EXPECT_EQ(plans[0].key, "FREE");
    EXPECT_EQ(plans[0].priceLabel, QStringLiteral("0 ₽"));
    EXPECT_EQ(plans[3].priceLabel, QStringLiteral("1 490 ₽ / мес")) << "a plain ASCII space";
    EXPECT_EQ(plans[3].bullets.size(), 3);
    EXPECT_EQ(plans[1].title, "Lite");
}

} // namespace
