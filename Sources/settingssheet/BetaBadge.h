#pragma once

#include <QLabel>

// The accent capsule next to the lab heading.
class BetaBadge : public QLabel {
public:
    BetaBadge();

protected:
    void paintEvent(QPaintEvent* event) override;
};
