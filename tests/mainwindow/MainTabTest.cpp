/*
 * Checks that tabs convert to their raw texts and back, in a fixed order, and that other texts
 * give no tab.
 */
#include "mainwindow/MainTab.h"

#include <gtest/gtest.h>

TEST(MainTab, RawValuesRoundTripAndUnknownTextsGiveNoTab)
{
    const QStringList raws{"home", "scratchpad", "insights", "dictionary", "style", "history", "help"};
    QStringList seen;
    for (MainTab t : MainTabs::allCases())
        seen << MainTabs::rawValue(t);
    EXPECT_EQ(seen, raws);
    for (const QString& r : raws)
        EXPECT_EQ(MainTabs::rawValue(MainTabs::fromRawValue(r).value()), r);
    // Matching is exact: a capital letter or a leading space is enough to be refused.
    for (const char* bad : {"Home", " home", "", "settings"})
        EXPECT_FALSE(MainTabs::fromRawValue(QString::fromLatin1(bad)).has_value()) << bad;
    EXPECT_EQ(MainTabs::title(MainTab::history), QStringLiteral("История"));
}
