#include "app/FirstWindowShown.h"

#include "support/EventLoopWait.h"

#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

// The deferred work waits for a window of the app: a popup shown first does not count,
// and the work runs after the window's expose has been handled, in the order added.
TEST(FirstWindowShown, WorkWaitsForTheFirstAppWindowAndRunsInOrder)
{
    std::vector<int> ran;
    FirstWindowShown first(60000);
    first.then([&] { ran.push_back(1); });
    first.then([&] { ran.push_back(2); });
    QMenu popup;
    popup.addAction(QStringLiteral("Пункт"));
    popup.popup(QPoint(10, 10));
    spinFor(300);
    EXPECT_TRUE(ran.empty()) << "a popup is not the first window";
    popup.close();

    QWidget window;
    window.resize(200, 100);
    window.show();
    EXPECT_TRUE(ran.empty()) << "nothing runs within the show";
    ASSERT_TRUE(waitFor([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    // Work added later runs on the next turn, once.
    first.then([&] { ran.push_back(3); });
    EXPECT_EQ(ran.size(), 2u);
    ASSERT_TRUE(waitFor([&] { return ran.size() == 3; }));
    spinFor(100);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// A start that shows no window (the tray alone) runs the work after the fallback.
TEST(FirstWindowShown, WithoutAWindowTheWorkRunsAfterTheFallback)
{
    int ran = 0;
    FirstWindowShown first(200);
    first.then([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    ASSERT_TRUE(waitFor([&] { return ran == 1; }));
    spinFor(300);
    EXPECT_EQ(ran, 1);
}

} // namespace
