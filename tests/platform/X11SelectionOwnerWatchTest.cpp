/*
 * Runs one watch for each of the two selections while real xclip processes take them from outside,
 * then a watch on a display that cannot be reached. In the first test a single watch is asked
 * three times, with nothing taken, with the other selection taken and with its own taken, so the
 * order of the steps is part of the check.
 */
#include "platform/x11/X11SelectionOwnerWatch.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

X11SelectionOwnerWatch::Clock::time_point in(std::chrono::milliseconds ms)
{
    return X11SelectionOwnerWatch::Clock::now() + ms;
}

} // namespace

// Another program taking the selection after the watch began is seen; nothing taken is
// given up at the deadline; the other selection's change is not this one's.
TEST(X11SelectionOwnerWatch, SeesTheSelectionTakenAfterItBeganAndOnlyThatOne)
{
    for (const char* selection : {"CLIPBOARD", "PRIMARY"}) {
        SCOPED_TRACE(selection);
        X11SelectionOwnerWatch watch(selection, in(2s));
        ASSERT_TRUE(watch.ok());
        EXPECT_FALSE(watch.waitForNewOwner(in(100ms))) << "nothing took it yet";

        const char* other = QByteArray(selection) == "CLIPBOARD" ? "primary" : "clipboard";
        QProcess otherOwner;
        otherOwner.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QString::fromLatin1(other)});
        ASSERT_TRUE(otherOwner.waitForStarted());
        otherOwner.write("the other selection");
        otherOwner.closeWriteChannel();
        // xclip leaves a background child to serve the selection and its first process then exits,
        // so once this wait returns the selection has been taken.
        ASSERT_TRUE(otherOwner.waitForFinished(5000));
        EXPECT_FALSE(watch.waitForNewOwner(in(300ms))) << "the other selection is not this one";

        QProcess owner;
        owner.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QString::fromLatin1(selection).toLower()});
        ASSERT_TRUE(owner.waitForStarted());
        owner.write("taken");
        owner.closeWriteChannel();
        ASSERT_TRUE(owner.waitForFinished(5000));
        EXPECT_TRUE(watch.waitForNewOwner(in(5s)));
    }
}

TEST(X11SelectionOwnerWatch, WithoutAnXServerNothingIsWatched)
{
    const QByteArray display = qgetenv("DISPLAY");
    qputenv("DISPLAY", ":4093");
    X11SelectionOwnerWatch watch("CLIPBOARD", in(500ms));
    // The variable belongs to the whole process, so it is put back as soon as the watch is built;
    // later tests would otherwise connect to :4093.
    qputenv("DISPLAY", display);
    EXPECT_FALSE(watch.ok());
    EXPECT_FALSE(watch.waitForNewOwner(in(10ms)));
}
