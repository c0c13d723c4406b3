// The overlay's X shape on a monitor Qt scales by 2: run by on-two-monitors.sh, which
// gives the X server two monitors and Qt the factors 1 and 2.
#include "overlay/GlassOverlayView.h"
#include "overlay/OverlayPanel.h"
#include "overlay/RecordingOverlayState.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// The window's bounding shape as the X server has it; an empty rectangle without one.
QRect boundingShape(WId window)
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"),
                   {QStringLiteral("-shape"), QStringLiteral("-id"), QStringLiteral("0x%1").arg(window, 0, 16)});
    if (!xwininfo.waitForFinished(5000))
        return {};
    const QString out = QString::fromLocal8Bit(xwininfo.readAllStandardOutput());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Window shape extents:\\s+(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)")).match(out);
    if (!m.hasMatch())
        return {};
    return QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(1).toInt(), m.captured(2).toInt());
}

} // namespace

// The opaque overlay (no compositor) is clipped to its card: on the scaled monitor the
// shape is the card in device pixels, twice its logical size, not the logical size.
TEST(OverlayX11Scale, TheShapeIsTheCardsOnEitherMonitor)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "the X server's two monitors are not Qt's screens";
    ASSERT_EQ(screens.at(0)->devicePixelRatio(), 1.0);
    ASSERT_EQ(screens.at(1)->devicePixelRatio(), 2.0);

    // One panel for every dictation, as the app keeps it: shown on one monitor, then on the other.
    for (const bool compact : {true, false}) {
        RecordingOverlayState state;
        state.setIsCompact(compact);
        state.setPhase(OverlayPhase::recording);
        OverlayPanel panel(false);
        panel.setContent(new GlassOverlayView(
            state, [] {}, [] {}));
        const QSize size = GlassOverlayView::panelSize(compact);
        panel.resize(size);
        for (QScreen* screen : {screens.at(0), screens.at(1), screens.at(0), screens.at(1)}) {
            SCOPED_TRACE(
                QStringLiteral("%1 card on %2").arg(compact ? "compact" : "full", screen->name()).toStdString());
            panel.move(screen->geometry().center() - QPoint(size.width() / 2, size.height() / 2));
            panel.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
            ASSERT_TRUE(QTest::qWaitFor([&] { return panel.screen() == screen; }, 5000));
            const qreal ratio = screen->devicePixelRatio();
            const QRect card = panel.content()->cardMask().boundingRect();
            const QRect expected(QPointF(card.topLeft()).toPoint() * ratio, card.size() * ratio);
            QRect shape;
            // The shape follows the window onto its screen.
            const bool settled = QTest::qWaitFor(
                [&] {
                    shape = boundingShape(panel.winId());
                    return qAbs(shape.width() - expected.width()) <= 2 * ratio &&
                           qAbs(shape.height() - expected.height()) <= 2 * ratio;
                },
                3000);
            EXPECT_TRUE(settled) << "shape " << shape.width() << "x" << shape.height() << " for a card of "
                                 << expected.width() << "x" << expected.height() << " device pixels";
            panel.hide();
        }
    }
}
