#pragma once

#include <QWidget>

// The accent circle of the listening face, with the level meter on top.
class ListeningDisc final : public QWidget {
public:
    explicit ListeningDisc(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
