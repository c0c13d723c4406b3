#include "mainwindow/SidebarLayout.h"
#include "MainWindowTestSupport.h"
#include "app/AppState.h"
#include "mainwindow/MainWindowView.h"
#include "support/AppLook.h"
#include "support/AppStateFixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// The sidebar's parts at the window's sizes: 7 tab rows, 2 footer rows, 6 gaps, and what
// the brand, the label, the card, the divider and the rows' contents take (422 px).
constexpr int kFixed = 422;
constexpr int kTabRows = 7;
constexpr int kFooterRows = 2;
constexpr int kGaps = 6;

SidebarFit fitFor(int height)
{
    return SidebarFit::forHeight(height, kFixed, kTabRows, kFooterRows, kGaps);
}

} // namespace

// A tall column keeps the full padding and gaps and gives the rest to the flexible gap; a
// shorter one draws padding and gaps in together, never below their floors, and fills its
// height without running past it as long as the floors allow.
TEST(SidebarFitTest, ShareAShortColumnDownToTheFloors)
{
    const int full = kFixed + 2 * kTabRows * 11 + 2 * kFooterRows * 9 + kGaps * 18; // 720
    struct Case {
        const char* name;
        int height;
        SidebarFit expected;
    };
    const Case cases[] = {
        {"taller than the full column", full + 200, {11, 9, 18, 200}},
        {"exactly the full column", full, {11, 9, 18, 0}},
        {"the smallest window's 596 px", 596, {6, 5, 11, 4}},
        {"shorter than the floors", 400, {5, 4, 8, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SidebarFit fit = fitFor(c.height);
        EXPECT_EQ(fit.tabRowPadding, c.expected.tabRowPadding);
        EXPECT_EQ(fit.footerRowPadding, c.expected.footerRowPadding);
        EXPECT_EQ(fit.gap, c.expected.gap);
        EXPECT_EQ(fit.flexible, c.expected.flexible);
    }
    const int floors = kFixed + 2 * kTabRows * 5 + 2 * kFooterRows * 4 + kGaps * 8;
    SidebarFit taller = fitFor(full);
    for (int height = full - 1; height >= floors; --height) {
        SCOPED_TRACE(height);
        const SidebarFit fit = fitFor(height);
        EXPECT_EQ(fit.used(kFixed, kTabRows, kFooterRows, kGaps), height) << "the column fills its height";
        EXPECT_LE(fit.flexible, kGaps) << "the flexible gap keeps only what rounding leaves";
        EXPECT_GE(fit.tabRowPadding, SidebarFit::tabRowPaddingFloor);
        EXPECT_GE(fit.footerRowPadding, SidebarFit::footerRowPaddingFloor);
        EXPECT_GE(fit.gap, SidebarFit::gapFloor);
        EXPECT_LE(fit.tabRowPadding, taller.tabRowPadding) << "a shorter column never pads more";
        EXPECT_LE(fit.footerRowPadding, taller.footerRowPadding);
        taller = fit;
    }
}

// In the window: the rows keep their full height at the default size; at the smallest the
// blocks stay apart and the footer keeps its bottom margin; a taller window only widens the
// gap above the plan card.
TEST(SidebarLayoutTest, TheColumnFitsEveryWindowHeightWithoutLayingBlocksOverEachOther)
{
    const ScopedAppLook look;
    AppStateFixture fixture;
    auto state = fixture.makeState();
    MainWindowTests::RecordingEnvironment env;
    env.clock = &fixture.scheduler;
    const auto geometryAt = [&](QSize size) {
        MainWindowView view(*state, env);
        view.resize(size);
        view.show();
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        EXPECT_EQ(view.size(), size) << "the sidebar does not raise the window's minimum";
        const QWidget* sidebar = view.findChild<QWidget*>(QStringLiteral("sidebar"));
        struct Shown {
            QRect sidebar, home, help, card, divider, settings, footerHelp;
        };
        const auto at = [&](const char* name) {
            const QWidget* w = view.findChild<QWidget*>(QString::fromLatin1(name));
            return w ? w->geometry() : QRect();
        };
        return Shown{sidebar->geometry(),  at("tab_home"),          at("tab_help"),  at("planUsageCard"),
                     at("sidebarDivider"), at("openSettingsSheet"), at("footerHelp")};
    };

    const auto full = geometryAt(QSize(1180, 760));
    EXPECT_EQ(full.home.height(), 44);
    EXPECT_EQ(full.settings.height(), 40);

    const auto smallest = geometryAt(QSize(980, 640));
    EXPECT_GE(smallest.home.height(), 32);
    EXPECT_GE(smallest.card.top() - smallest.help.bottom() - 1, 2 * SidebarFit::gapFloor);
    EXPECT_GE(smallest.divider.top() - smallest.card.bottom() - 1, SidebarFit::gapFloor);
    EXPECT_GE(smallest.settings.top() - smallest.divider.bottom() - 1, SidebarFit::gapFloor);
    EXPECT_EQ(smallest.sidebar.height() - 1 - smallest.footerHelp.bottom(), 14);

    // Past the height the column needs whole, more height only widens the flexible gap.
    const auto tall = geometryAt(QSize(1180, 900));
    const auto taller = geometryAt(QSize(1180, 1100));
    EXPECT_EQ(taller.home, tall.home);
    EXPECT_EQ(taller.help, tall.help);
    EXPECT_EQ(taller.sidebar.height() - taller.footerHelp.bottom(), tall.sidebar.height() - tall.footerHelp.bottom());
    EXPECT_EQ(taller.footerHelp.top() - taller.card.top(), tall.footerHelp.top() - tall.card.top());
    EXPECT_EQ(taller.card.top() - taller.help.bottom(), tall.card.top() - tall.help.bottom() + 200);
}
