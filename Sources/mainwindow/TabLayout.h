#pragma once

#include <QColor>

class QLayout;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;
class QWidget;

// How the main window's tabs lay out and scroll their content.
namespace MainWindowWidgets {

// Removes and deletes (later) everything in a layout, nested layouts included.
void clearLayout(QLayout* layout);
// A vertical scroll area without frame whose content is `content`.
QScrollArea* scrollArea(QWidget* content);
// Gives a page's vertical bar the slim look of the window's pages.
void slimScrollBar(QScrollBar* bar);
// A widget filled with one colour.
QWidget* filled(const QColor& color, int width = -1, int height = -1);

// The scrolling column a tab lays its content in (margins 40/32/40/40), filling `tab`.
QVBoxLayout* scrollingColumn(QWidget* tab, int spacing);

} // namespace MainWindowWidgets
