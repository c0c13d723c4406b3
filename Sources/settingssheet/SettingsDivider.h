#pragma once

#include <QWidget>

// The hairline between two rows of a card, 20 short of each side.
class SettingsDivider : public QWidget {
    Q_OBJECT
public:
    explicit SettingsDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
