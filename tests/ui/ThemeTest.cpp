/*
 * Pins the theme's colours, fonts, palette and motion to expected values, then checks that the
 * known symbols can be drawn. The theme tests call its functions directly and compare what they
 * return, with tolerances for fractional values. The symbol test depends on the installed icon
 * font and stops at once without it, since its later checks would say nothing about the symbol
 * table.
 */
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QFontMetrics>

#include <QTextLayout>

#include <gtest/gtest.h>

namespace T = ZerbKorvelTheme;

namespace {

// These names share one colour on purpose; giving an alias a value of its own has to be matched
// here.
TEST(ZerbKorvelTheme, AliasesResolveToTheirBaseColours)
{
    EXPECT_EQ(T::accent(), T::terracottaDeep());
    EXPECT_EQ(T::grad1(), T::terracottaDeep());
    EXPECT_EQ(T::recording(), T::terracottaDeep());
    EXPECT_EQ(T::surfaceElevated(), T::paper());
    EXPECT_EQ(T::cream(), T::paper());
    EXPECT_EQ(T::warning(), T::gold());
    EXPECT_EQ(T::success(), T::moss());
}

TEST(ZerbKorvelTheme, TranslucentTokensKeepTheirBaseAndScaleOpacity)
{
    struct Case {
        QColor token, base;
        float opacity;
    } cases[] = {
        {T::border(), T::ink(), 0.1f},
        {T::hairline(), T::ink(), 0.06f},
        {T::accentSoft(), T::terracottaDeep(), 0.1f},
        {T::coralSoft(), T::terracotta(), 0.12f},
    };
    for (const Case& c : cases) {
        // rgb() leaves the opacity out, so this compares the base colour alone.
        EXPECT_EQ(c.token.rgb(), c.base.rgb());
        // The tolerance is tighter than an 8-bit alpha: 0.1 rounded to 26/255 is about 0.102 and
        // would fail.
        EXPECT_NEAR(c.token.alphaF(), c.opacity, 1e-3);
    }
    EXPECT_NEAR(T::terracotta().redF(), 0.761, 1e-3);
    EXPECT_NEAR(T::terracotta().greenF(), 0.404, 1e-3);
}

TEST(ZerbKorvelTheme, FontFactories)
{
    const QFont d = T::Typography::display(30);
    EXPECT_EQ(d.pixelSize(), 30) << "the sizes are pixels at scale 1, not points";
    EXPECT_EQ(d.weight(), QFont::Normal);
    EXPECT_FALSE(d.italic());
    const QFont di = T::Typography::display(30, QFont::DemiBold, true);
    EXPECT_EQ(di.weight(), QFont::DemiBold);
    EXPECT_TRUE(di.italic());

    const QFont m = T::Typography::mono();
    EXPECT_EQ(m.family(), "JetBrains Mono");
    EXPECT_EQ(m.pixelSize(), 11);
    EXPECT_EQ(m.weight(), QFont::Medium);
    EXPECT_EQ(T::Typography::body().pixelSize(), 14);
    // A fractional size becomes a whole pixel size, halves rounded down.
    EXPECT_EQ(T::Typography::body(14.5).pixelSize(), 14);
    // Past the half it goes up; plain truncation would give 12.
    EXPECT_EQ(T::Typography::body(12.6).pixelSize(), 13);
}

// Disabled controls must look disabled: the palette's Disabled group has colours of its own.
TEST(ZerbKorvelTheme, LightPaletteFadesDisabledControls)
{
    const QPalette p = T::lightPalette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::Button}) {
        SCOPED_TRACE(int(role));
        EXPECT_NE(p.color(QPalette::Disabled, role), p.color(QPalette::Active, role));
        // A window that loses the focus keeps its colours, so only the Disabled group may differ.
        EXPECT_EQ(p.color(QPalette::Active, role), p.color(QPalette::Inactive, role));
    }
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Window), T::paper());
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Text), T::ink());
}

TEST(ZerbKorvelTheme, SnapSpringStartsAtRestAndSettles)
{
    const auto snap = T::Motion::snap();
    EXPECT_NEAR(snap.curve.valueForProgress(0), 0, 1e-9);
    // A damped spring only approaches its rest value, so the end may be off by 0.002 while the
    // start has to be practically exact.
    EXPECT_NEAR(snap.curve.valueForProgress(1), 1, 2e-3);
    // Under-damped: it overshoots a little on the way.
    qreal peak = 0;
    // Takes 101 samples, 0.01 apart; the peak has to lie above 1 but less than a tenth past it.
    for (int i = 0; i <= 100; ++i)
        peak = std::max(peak, snap.curve.valueForProgress(i / 100.0));
    EXPECT_GT(peak, 1.0);
    EXPECT_LT(peak, 1.1);
    EXPECT_EQ(T::Motion::smooth().durationMs, 200);
}

TEST(SymbolIcons, EverySymbolInTheTableDrawsOneGlyph)
{
    ASSERT_TRUE(SymbolIcons::fontAvailable()) << "the Material Icons font is not installed";
    for (const QString& name : SymbolIcons::knownSymbols()) {
        const QString ligature = SymbolIcons::ligature(name);
        // A known ligature shapes into one square glyph; an unknown word stays a row of letters.
        QTextLayout layout(ligature);
        // A raw font bypasses font matching and fallback, so the letters can't be drawn from
        // another font. It has to be set before the layout begins.
        layout.setRawFont(SymbolIcons::font(24));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        EXPECT_LE(layout.lineAt(0).naturalTextWidth(), 30) << name.toStdString() << " -> " << ligature.toStdString();
        const QImage img = SymbolIcons::image(name, 24, Qt::black);
        int opaque = 0;
        // Counts pixels more than half opaque, so faint edges don't pass for a drawn symbol.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                opaque += qAlpha(img.pixel(x, y)) > 128;
        EXPECT_GT(opaque, 10) << name.toStdString();
    }
    // An unknown name gives an empty ligature instead of coming back as text to draw.
    EXPECT_TRUE(SymbolIcons::ligature("no.such.symbol").isEmpty());
}

} // namespace
