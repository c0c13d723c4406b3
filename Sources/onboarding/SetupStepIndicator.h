#pragma once

#include <QWidget>

// The dots and the counter of the bottom bar.
class SetupStepIndicator : public QWidget {
    Q_OBJECT
public:
    explicit SetupStepIndicator(QWidget* parent = nullptr);
    void setCurrent(int index, int count);
    int current() const { return m_current; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_current = 0;
    int m_count = 6;
};
