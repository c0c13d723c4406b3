#pragma once

#include "settingswindow/SettingsOptionRow.h"

#include <QString>

// An overlay style choice with a miniature of the compact pill or the full card.
class OverlayStyleChoiceRow final : public SettingsOptionRow {
public:
    OverlayStyleChoiceRow(const QString& title, const QString& subtitle, bool isMinimalist, QWidget* parent);
    bool isMinimalist() const { return m_isMinimalist; }
    QSize sizeHint() const override { return {480, 76}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_subtitle;
    bool m_isMinimalist;
};
