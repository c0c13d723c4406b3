#pragma once

#include <QWidget>

// One square of the heat map.
class HeatCell : public QWidget {
    Q_OBJECT
public:
    explicit HeatCell(int count, QWidget* parent = nullptr);
    int count() const { return m_count; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_count;
};
