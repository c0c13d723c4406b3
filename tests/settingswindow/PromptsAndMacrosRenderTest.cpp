/*
 * Renders the settings window with real data, saves each picture and checks chosen pixels and the
 * layout. Each test fills the state, selects a tab, shows the window and passes it to render(),
 * which returns the picture for the colour checks. Widget rectangles are in window coordinates
 * while the picture is in device pixels, so each pixel lookup goes through the window's device
 * pixel ratio. Expected colours are mixed from a neighbouring pixel of the same picture, which
 * spares the tests a fixed value for the card behind.
 */
#include "settingswindow/PromptEditorSection.h"
#include "settingswindow/PromptsSettingsView.h"
#include "settingswindow/SettingsView.h"
#include "settingswindow/SettingsWindow.h"
#include "settingswindow/VoiceMacrosSettingsView.h"
#include "ui/SettingsStyle.h"
#include "ui/ZerbKorvelTheme.h"

#include "SettingsWindowFixture.h"
#include "support/AppLook.h"
#include "support/LayoutCheck.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// `over` with `color` laid on it at `opacity`.
QColor blended(const QColor& over, QColor color, qreal opacity)
{
    // Linear mix per channel, rounded to the nearest integer: 200 under 100 at opacity 0.1 gives
    // 180 + 10 = 190. With an opacity from 0 to 1 the result stays between the two inputs. The
    // alpha of `color` itself is not used.
    auto mix = [&](int a, int b) { return int(std::lround(a * (1 - opacity) + b * opacity)); };
    return QColor(mix(over.red(), color.red()), mix(over.green(), color.green()), mix(over.blue(), color.blue()));
}

// Compares channel by channel and leaves alpha out. The tolerance absorbs rounding differences
// between the painter and blended(). The checks are non-fatal, so one call can report several
// channels.
void expectNear(const QColor& actual, const QColor& expected, int tolerance = 3)
{
    EXPECT_LE(std::abs(actual.red() - expected.red()), tolerance)
        << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_LE(std::abs(actual.green() - expected.green()), tolerance)
        << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_LE(std::abs(actual.blue() - expected.blue()), tolerance)
        << actual.name().toStdString() << " vs " << expected.name().toStdString();
}

// Pixels of a region (window coordinates) for which `matches` holds.
int countPixels(const QImage& image, QRect region, qreal ratio, const std::function<bool(const QColor&)>& matches)
{
    // The casts cut off fractions: x = 25 at a ratio of 1.25 is 31.25 and becomes 31. An edge can
    // therefore be off by one device pixel, which is why callers compare counts with a low
    // threshold and not with an exact number.
    const QRect scaled(int(region.x() * ratio), int(region.y() * ratio), int(region.width() * ratio),
                       int(region.height() * ratio));
    int count = 0;
    // QRect::bottom() and right() are the last row and column inside the rectangle (top 10 and
    // height 4 give 13), so the loops need <= to cover it fully.
    for (int y = scaled.top(); y <= scaled.bottom(); ++y)
        for (int x = scaled.left(); x <= scaled.right(); ++x)
            if (matches(image.pixelColor(x, y)))
                ++count;
    return count;
}

QColor pixelAt(const QImage& image, QPoint point, qreal ratio)
{
    return image.pixelColor(int(point.x() * ratio), int(point.y() * ratio));
}

// `window` must be an ancestor of `widget`, as mapTo() requires. The result matches a grab of that
// window, whose origin is the same top left corner.
QRect rectIn(const QWidget* widget, const QWidget* window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Settles first so that the grab shows the finished layout. The picture is saved before the layout
// check, so it is there to look at when that check fails. Failures here do not stop the caller,
// which still gets the image.
QImage render(SettingsWindow& window, const QString& name)
{
    settle();
    const QImage image = window.grab().toImage();
    const QString folder = QStringLiteral(ZK_RENDER_DIR);
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name));
    LayoutCheck::expectClean(window, name);
    return image;
}

TEST(PromptsAndMacrosRender, PromptsTabWithTheUpdatedDefaultBanner)
{
    const ScopedAppLook look;
    SettingsWindowFixture fixture;
    // The state belongs to the fixture and the window is given a reference to it. The window is
    // declared later and is therefore destroyed first.
    AppState& state = fixture.make();
    state.setCustomSystemPrompt(QStringLiteral("Be brief."));
    state.setCustomSystemPromptLastModified(QStringLiteral("2026-01-01"));
    state.setSelectedSettingsTab(SettingsTab::prompts);
    SettingsWindow window(state, fixture.environment());
    window.resize(860, 900);
    window.show();
    const QImage image = render(window, QStringLiteral("prompts-tab.png"));
    const qreal ratio = window.devicePixelRatioF();
    auto* page = qobject_cast<PromptsSettingsView*>(window.view()->page());
    ASSERT_TRUE(page);

    // The banner is the accent at 10 % over the card.
    const QRect banner = rectIn(page->systemPromptSection()->banner(), &window);
    ASSERT_TRUE(page->systemPromptSection()->banner()->isVisible());
    // Both points lie at the same height, one 5 pixels inside the banner's left edge and one 3
    // pixels outside it on the bare card. The outer one supplies the background for the expected
    // mix.
    const QPoint inside(banner.left() + 5, banner.center().y());
    const QPoint beside(banner.left() - 3, banner.center().y());
    expectNear(pixelAt(image, inside, ratio), blended(pixelAt(image, beside, ratio), ZerbKorvelTheme::accent(), 0.1));

    // "Using custom prompt" is drawn in the accent colour.
    const QColor accent = ZerbKorvelTheme::accent();
    const int accentPixels =
        countPixels(image, rectIn(page->systemPromptSection()->statusLabel(), &window), ratio, [&](const QColor& c) {
            // Sums the distance over the three channels: 13 off in each gives 39 and counts, 14 in
            // each gives 42 and does not. Smoothed glyph edges mostly fall out, so a handful of
            // solid pixels has to be enough.
            return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                       std::abs(c.blue() - accent.blue()) <
                   40;
        });
    EXPECT_GT(accentPixels, 10);
}

TEST(PromptsAndMacrosRender, MacrosTabWithTwoMacros)
{
    const ScopedAppLook look;
    SettingsWindowFixture fixture;
    AppState& state = fixture.make();
    state.setVoiceMacros({VoiceMacro{QUuid::createUuid(), "sign off", "Best regards,\nAnna"},
                          VoiceMacro{QUuid::createUuid(), "address", "Main Street 1\n12345 Town\nCountry"}});
    state.setSelectedSettingsTab(SettingsTab::macros);
    SettingsWindow window(state, fixture.environment());
    window.resize(860, 700);
    window.show();
    const QImage image = render(window, QStringLiteral("macros-tab.png"));
    const qreal ratio = window.devicePixelRatioF();
    auto* page = qobject_cast<VoiceMacrosSettingsView*>(window.view()->page());
    ASSERT_TRUE(page);
    // Fatal on purpose, because the checks below take the first row.
    ASSERT_EQ(page->rows().size(), 2);

    // A row lies on the control background at 80 % over the card.
    const QRect list = rectIn(page->list(), &window);
    const QRect row = rectIn(page->rows().first(), &window);
    // The card colour is read 4 pixels left of the list, outside the rows, so it is not already
    // mixed with the row's own background.
    const QColor card = pixelAt(image, QPoint(list.left() - 4, row.top() + 4), ratio);
    expectNear(pixelAt(image, QPoint(row.left() + 4, row.top() + 6), ratio),
               blended(card, SettingsStyle::controlBackground(window.palette()), 0.8));

    // "Delete" is written in red.
    const QWidget* remove = page->rows().first()->findChild<QPushButton*>(QStringLiteral("deleteMacroButton"));
    // Grey text cannot pass: its three channels are about equal, so it is never above 170 in red
    // and below 140 in the other two.
    const int redPixels = countPixels(image, rectIn(remove, &window), ratio, [](const QColor& c) {
        return c.red() > 170 && c.green() < 140 && c.blue() < 140;
    });
    EXPECT_GT(redPixels, 5);
}

} // namespace
