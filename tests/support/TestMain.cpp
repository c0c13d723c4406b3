#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// One QApplication for every test executable. Widget tests run offscreen unless a test
// executable asks for a real display (the X11 tests set QT_QPA_PLATFORM=xcb themselves).
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
