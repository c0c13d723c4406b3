/*
 * Gives tests a General settings page built when they call open(), so that they can prepare the
 * fixture first; find() needs that page to exist.
 */
#pragma once

// The General settings page over the settings window's fakes, built on demand.
#include "settingswindow/GeneralSettingsView.h"

#include "SettingsWindowFixture.h"
#include "support/EventLoopWait.h"

#include <gtest/gtest.h>

#include <memory>

struct PageTest : ::testing::Test {
    SettingsWindowFixture fixture;
    AppState* state = nullptr;
    // Declared last, so the page is destroyed before the fixture it was built from.
    std::unique_ptr<GeneralSettingsView> page;

    void open()
    {
        // A state that is already set is kept when the page is opened again.
        if (!state)
            state = &fixture.make();
        page = std::make_unique<GeneralSettingsView>(*state, fixture.environment());
        page->resize(820, 900);
        page->show();
        settle();
    }
    template <typename T = QWidget> T* find(const QString& name) { return child<T>(page.get(), name); }
};
