#pragma once

class QLabel;

namespace MainWindowWidgets {

// Sets `unit` on the baseline of `figure`, the two standing bottom-aligned in one row: the
// figure's text sits at its label's bottom and the unit is raised by the difference of
// their descents, also after the figure shrinks its font to fit.
void alignUnitToFigure(QLabel* figure, QLabel* unit);

} // namespace MainWindowWidgets
