#include "app/OwnWindowKeyboard.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

// An open popup of the app's own, and its active window, count as having the keyboard;
// each change is reported once.
TEST(OwnWindowKeyboard, FollowsPopupsAndTheActiveWindow)
{
    QList<bool> reports;
    OwnWindowKeyboard own([&reports](bool has) { reports << has; });
    ASSERT_EQ(reports, QList<bool>{false});

    {
        QWidget popup(nullptr, Qt::Popup);
        popup.resize(100, 60);
        popup.show();
        EXPECT_TRUE(own.hasKeyboard());
        popup.hide();
        EXPECT_FALSE(own.hasKeyboard());
        // Deleted while open: the next turn of the loop forgets it.
        popup.show();
        EXPECT_TRUE(own.hasKeyboard());
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(own.hasKeyboard());

    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(own.hasKeyboard());
    EXPECT_EQ(reports, (QList<bool>{false, true, false, true, false, true}));
}
