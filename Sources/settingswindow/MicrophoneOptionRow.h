#pragma once

#include "settingswindow/SettingsOptionRow.h"

// A microphone choice: 12 points of padding, the accent tint and outline when chosen.
class MicrophoneOptionRow final : public SettingsOptionRow {
public:
    using SettingsOptionRow::SettingsOptionRow;
    QSize sizeHint() const override { return {240, fontMetrics().height() + 24}; }

protected:
    void paintEvent(QPaintEvent*) override;
};
