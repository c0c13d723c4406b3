#include <QApplication>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

// One QApplication for every test executable. Widget tests run offscreen unless a test
// executable asks for a real display (the X11 tests set QT_QPA_PLATFORM=xcb themselves).
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    int status = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    // Qt Multimedia's sound-server connection is a library global whose destructor tears
    // the connection down while its event thread still runs, which now and then aborts
    // inside libpulse after every test has passed. Nothing of ours is left to destroy.
    std::fflush(nullptr);
    std::_Exit(status);
}
