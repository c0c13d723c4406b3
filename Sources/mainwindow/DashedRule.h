#pragma once

#include <QWidget>

// A row of hair dashes 4 wide, 1 high, 4 apart (vertical: 1 wide, 4 high).
class DashedRule : public QWidget {
public:
    DashedRule(int count, bool vertical);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_count;
    bool m_vertical;
};

namespace MainWindowWidgets {

// A row of `count` hair dashes 4 wide, 1 high, 4 apart (vertical: 1 wide, 4 high).
QWidget* dashedRule(int count, bool vertical = false);

} // namespace MainWindowWidgets
