#pragma once

#include <QColor>
#include <QImage>
#include <QString>

class QWidget;

// What a text really looks like on screen, read from the pixels of a grabbed window rather
// than from a palette that may never be painted.
namespace PaintedText {

// `colour` drawn over `background` (its alpha composited), as the screen shows it.
QColor over(const QColor& colour, const QColor& background);
// The colour `widget`'s text is painted in: among its pixels in `image` (the grab of
// `root`), the one farthest from its background (the widget's top-left pixel). Glyph
// stems reach the text's full colour; anti-aliased edges lie between it and the background.
QColor inkOf(const QImage& image, const QWidget& root, const QWidget& widget);
// The background that inkOf measures against.
QColor backgroundOf(const QImage& image, const QWidget& root, const QWidget& widget);
// The largest difference of one channel.
int distance(const QColor& a, const QColor& b);

} // namespace PaintedText
