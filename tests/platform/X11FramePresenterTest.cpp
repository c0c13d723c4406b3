#include "platform/x11/X11FramePresenter.h"
#include "support/EventLoopWait.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Frames go to a real X server, which only Qt's xcb platform talks to. The test main
// reads this before it makes the application.
const bool usesXcb = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The window's pixels as the X server holds them, read back with GetImage.
QImage serverPixels(const QWidget& window, const QRect& rect)
{
    xcb_connection_t* c = connection();
    const auto cookie =
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(window.windowHandle()->winId()), int16_t(rect.x()),
                      int16_t(rect.y()), uint16_t(rect.width()), uint16_t(rect.height()), ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(xcb_get_image_reply(c, cookie, nullptr),
                                                                       &std::free);
    if (!reply || xcb_get_image_data_length(reply.get()) < rect.width() * rect.height() * 4)
        return {};
    QImage image(xcb_get_image_data(reply.get()), rect.width(), rect.height(), rect.width() * 4, QImage::Format_RGB32);
    return image.copy();
}

// A frame with a different colour in each quarter, so that a misplaced or flipped upload shows.
QImage quarteredFrame(const QSize& size)
{
    QImage frame(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&frame);
    const int w = size.width() / 2, h = size.height() / 2;
    p.fillRect(0, 0, w, h, QColor(200, 30, 40));
    p.fillRect(w, 0, size.width() - w, h, QColor(20, 160, 60));
    p.fillRect(0, h, w, size.height() - h, QColor(30, 50, 210));
    p.fillRect(w, h, size.width() - w, size.height() - h, QColor(240, 220, 20));
    return frame;
}

class X11FramePresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run inside with-test-servers.sh)";
        window.resize(200, 150);
        // The pixels are read back from the screen, so the window keeps to a corner where
        // the windows of other tests on this server do not open (and its cases take a lock).
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        window.move(screen.right() - 210, screen.top() + 10);
        window.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        child = new QWidget(&window);
        child->setGeometry(40, 30, 60, 50);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        settle();
    }
    static void settle()
    {
        QCoreApplication::processEvents();
        roundTrip();
    }
    static void roundTrip()
    {
        free(xcb_get_input_focus_reply(connection(), xcb_get_input_focus(connection()), nullptr));
    }

    QWidget window;
    QWidget* child = nullptr;
};

TEST_F(X11FramePresenterTest, AFrameLandsOnScreenWhereTheWidgetIs)
{
    X11FramePresenter presenter;
    const QImage frame = quarteredFrame(QSize(24, 16));
    ASSERT_TRUE(presenter.present(*child, frame, QPoint(10, 6)));
    presenter.flush();
    roundTrip();
    // 40 + 10, 30 + 6 in the window.
    const QImage shown = serverPixels(window, QRect(50, 36, 24, 16));
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown, frame.convertToFormat(QImage::Format_RGB32));
    // Beside it the window's own drawing stays.
    EXPECT_EQ(serverPixels(window, QRect(49, 36, 1, 1)).pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(serverPixels(window, QRect(74, 52, 1, 1)).pixelColor(0, 0), QColor(Qt::white));
}

// A frame is uploaded the first time it is shown; later showings copy the server's pixmap,
// so that copy must hold the frame's pixels as they are now.
TEST_F(X11FramePresenterTest, AFrameShownAgainIsDrawnFromTheServersCopy)
{
    X11FramePresenter presenter;
    const QRect place(50, 36, 24, 16);
    const auto shows = [&](const QImage& frame) {
        if (!presenter.present(*child, frame, QPoint(10, 6)))
            return false;
        presenter.flush();
        roundTrip();
        return serverPixels(window, place) == frame.convertToFormat(QImage::Format_RGB32);
    };
    QImage first = quarteredFrame(place.size());
    const QImage second = first.mirrored(true, true);
    EXPECT_TRUE(shows(first));
    EXPECT_TRUE(shows(second));
    EXPECT_TRUE(shows(first));
    EXPECT_EQ(presenter.storedFrames(), 2);
    EXPECT_EQ(presenter.storedBytes(), 2 * first.sizeInBytes());
    // New pixels in the same image are a new frame.
    first.fill(QColor(10, 20, 30));
    EXPECT_TRUE(shows(first));
    EXPECT_EQ(presenter.storedFrames(), 3);
}

// Once the windows are gone the server keeps nothing of their frames; a frame shown after
// that is uploaded anew.
TEST_F(X11FramePresenterTest, ForgottenFramesLeaveNothingStoredAndShowAgain)
{
    X11FramePresenter presenter;
    const QRect place(50, 36, 24, 16);
    const QImage frame = quarteredFrame(place.size());
    ASSERT_TRUE(presenter.present(*child, frame, QPoint(10, 6)));
    ASSERT_TRUE(presenter.present(*child, frame.mirrored(true, true), QPoint(10, 6)));
    ASSERT_EQ(presenter.storedFrames(), 2);

    presenter.forgetFrames();
    EXPECT_EQ(presenter.storedFrames(), 0);
    EXPECT_EQ(presenter.storedBytes(), 0);
    EXPECT_FALSE(presenter.holds(frame));

    ASSERT_TRUE(presenter.present(*child, frame, QPoint(10, 6)));
    presenter.flush();
    roundTrip();
    EXPECT_EQ(serverPixels(window, place), frame.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(presenter.storedFrames(), 1);
}

// The server holds at most the store's bytes; the frame shown longest ago goes first, and
// a frame that went is uploaded again when it comes back.
TEST_F(X11FramePresenterTest, TheStoreKeepsTheFramesShownLast)
{
    const QSize size(24, 16);
    const qsizetype frameBytes = qsizetype(size.width()) * size.height() * 4;
    X11FramePresenter presenter(2 * frameBytes);
    const QImage a = quarteredFrame(size), b = a.mirrored(true, false), c = a.mirrored(false, true);
    const auto shows = [&](const QImage& frame) {
        if (!presenter.present(*child, frame, QPoint(0, 0)))
            return false;
        presenter.flush();
        roundTrip();
        return serverPixels(window, QRect(QPoint(40, 30), size)) == frame.convertToFormat(QImage::Format_RGB32);
    };
    EXPECT_TRUE(shows(a));
    EXPECT_TRUE(shows(b));
    EXPECT_TRUE(shows(a));
    EXPECT_TRUE(shows(c));
    EXPECT_TRUE(presenter.holds(a));
    EXPECT_FALSE(presenter.holds(b));
    EXPECT_TRUE(presenter.holds(c));
    EXPECT_EQ(presenter.storedFrames(), 2);
    EXPECT_EQ(presenter.storedBytes(), 2 * frameBytes);
    EXPECT_TRUE(shows(a));
    EXPECT_TRUE(shows(b));
    EXPECT_FALSE(presenter.holds(c));
    EXPECT_TRUE(shows(a));
    EXPECT_TRUE(shows(c));
    EXPECT_LE(presenter.storedBytes(), 2 * frameBytes);

    // A frame larger than the whole store is sent as it is.
    X11FramePresenter small(frameBytes - 1);
    ASSERT_TRUE(small.present(*child, a, QPoint(0, 0)));
    small.flush();
    roundTrip();
    EXPECT_EQ(serverPixels(window, QRect(QPoint(40, 30), size)), a.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(small.storedFrames(), 0);
}

TEST_F(X11FramePresenterTest, WhatItCannotShowInFullIsLeftToTheRepaint)
{
    X11FramePresenter presenter;
    const QImage frame = quarteredFrame(QSize(24, 16));
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QImage frame;
        QPoint at;
    };
    QWidget* cover = nullptr;
    const std::vector<Case> cases = {
        {"past the widget's edge", [] {}, frame, QPoint(50, 6)},
        {"a hidden widget", [&] { child->hide(); }, frame, QPoint(0, 0)},
        {"under an opaque sibling",
         [&] {
             cover = new QWidget(&window);
             cover->setAutoFillBackground(true);
             cover->setGeometry(45, 35, 20, 20);
             cover->show();
         },
         frame, QPoint(0, 0)},
        {"under a translucent sibling (a dim layer over the window)",
         [&] {
             cover = new QWidget(&window);
             cover->setGeometry(0, 0, 200, 150);
             cover->show();
             cover->raise();
         },
         frame, QPoint(0, 0)},
        {"under a translucent sibling of an ancestor",
         [&] {
             auto* holder = new QWidget(&window);
             holder->setGeometry(0, 0, 200, 150);
             holder->lower();
             holder->show();
             child->setParent(holder);
             child->setGeometry(40, 30, 60, 50);
             child->show();
             cover = new QWidget(&window);
             cover->setGeometry(60, 40, 10, 10);
             cover->show();
         },
         frame, QPoint(0, 0)},
        {"drawn for another pixel ratio", [] {},
         [&] {
             QImage doubled = quarteredFrame(QSize(48, 32));
             doubled.setDevicePixelRatio(2);
             return doubled;
         }(),
         QPoint(0, 0)},
        {"not 32-bit pixels", [] {}, frame.convertToFormat(QImage::Format_RGB16), QPoint(0, 0)},
        {"no frame", [] {}, QImage(), QPoint(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        settle();
        EXPECT_FALSE(presenter.present(*child, c.frame, c.at));
        child->show();
        delete cover;
        cover = nullptr;
    }
}

TEST_F(X11FramePresenterTest, AWindowNotOnScreenTakesNoFrame)
{
    X11FramePresenter presenter;
    window.hide();
    settle();
    EXPECT_FALSE(presenter.present(*child, quarteredFrame(QSize(8, 8)), QPoint(0, 0)));
}

} // namespace
