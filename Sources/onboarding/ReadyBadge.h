#pragma once

#include <QWidget>

// The ready step's badge: a checkmark in moss on a light disc, on a moss glow.
class ReadyBadge : public QWidget {
public:
    explicit ReadyBadge(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
