// Where the panel goes, which look the preference picks, and when it takes clicks.
#include "overlay/OverlayPlacement.h"

#include <gtest/gtest.h>

using namespace OverlayPlacement;

TEST(OverlayCompactPreference, OnlyAStoredBoolDecides)
{
    struct Row {
        const char* name;
        QVariant stored;
        bool compact;
    };
    const Row rows[] = {
        {"absent", QVariant(), true},
        {"false", QVariant(false), false},
        {"true", QVariant(true), true},
        {"number 0", QVariant(0), true},
        {"string false", QVariant(QStringLiteral("false")), true},
        {"double 0", QVariant(0.0), true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(compactFromStoredValue(row.stored), row.compact) << row.name;
}

TEST(OverlayMouseRule, ClicksOnlyForTheStopButtonAndTheUpdatePill)
{
    using M = RecordingTriggerMode;
    using P = OverlayPhase;
    struct Row {
        P phase;
        M mode;
        bool accepts;
    };
    const Row rows[] = {
        {P::initializing, M::hold, false},   {P::initializing, M::toggle, false}, {P::recording, M::hold, false},
        {P::recording, M::toggle, true},     {P::transcribing, M::hold, false},   {P::transcribing, M::toggle, false},
        {P::feedback, M::hold, false},       {P::feedback, M::toggle, false},     {P::updateAvailable, M::hold, true},
        {P::updateAvailable, M::toggle, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(acceptsMouseEvents(row.phase, row.mode), row.accepts) << int(row.phase) << " " << int(row.mode);
}

TEST(OverlayPanelFrames, UnderTheTopPanelOrAboveTheBottomOne)
{
    struct Row {
        const char* name;
        QRectF screen;
        QRectF available;
        QSizeF size;
        QRectF finalFrame;
        QRectF slideStart;
    };
    const Row rows[] = {
        // A 25 px top bar: the top edge 8 px under it; the slide starts wholly above the
        // screen with its bottom edge 8 px above the top.
        {"top bar, compact", {0, 0, 1440, 900}, {0, 25, 1440, 875}, {220, 38}, {610, 33, 220, 38}, {610, -46, 220, 38}},
        {"top bar, card", {0, 0, 1440, 900}, {0, 25, 1440, 875}, {380, 92}, {530, 33, 380, 92}, {530, -100, 380, 92}},
        // No panel at all: 8 px under the screen's top.
        {"no panel", {0, 0, 800, 600}, {0, 0, 800, 600}, {220, 38}, {290, 8, 220, 38}, {290, -46, 220, 38}},
        // Only a bottom panel (the tray is there): 8 px above it, sliding up from below.
        {"bottom panel", {0, 0, 1440, 900}, {0, 0, 1440, 860}, {220, 38}, {610, 814, 220, 38}, {610, 908, 220, 38}},
        // A second screen to the right, with a side dock taking room on its left.
        {"second screen", {1440, 0, 1920, 1080}, {1500, 30, 1860, 1050}, {220, 38}, {2290, 38, 220, 38},
         {2290, -46, 220, 38}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Frames f = frames(row.screen, row.available, row.size);
        EXPECT_EQ(f.finalFrame, row.finalFrame);
        EXPECT_EQ(f.slideStart, row.slideStart);
    }
}

TEST(OverlayPanelScreen, TheScreenHoldingMostOfTheActiveWindow)
{
    const QList<QRect> sideBySide{{0, 0, 1440, 900}, {1440, 0, 1920, 1080}};
    const struct {
        const char* name;
        QList<QRect> screens;
        QRect window;
        int screen;
    } rows[] = {
        {"inside the second", sideBySide, {1600, 100, 800, 600}, 1},
        {"inside the first", sideBySide, {10, 10, 300, 200}, 0},
        {"across the edge, mostly on the second", sideBySide, {1300, 100, 800, 600}, 1},
        {"across the edge, mostly on the first", sideBySide, {900, 100, 800, 600}, 0},
        {"half and half: the first of equal ones", sideBySide, {1340, 0, 200, 100}, 0},
        {"off every screen", sideBySide, {4000, 100, 300, 200}, -1},
        {"an empty frame", sideBySide, {1600, 100, 0, 0}, -1},
        {"no screens", {}, {0, 0, 100, 100}, -1},
        {"a screen above another", {{0, 0, 1920, 1080}, {0, -900, 1440, 900}}, {100, -700, 400, 300}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(screenOfWindow(row.screens, row.window), row.screen);
    }
}
