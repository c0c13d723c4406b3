#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStringList>

// System symbol names ("waveform", "mic.fill", ...) drawn with glyphs of the Material
// Icons font. Every symbol the interface uses must be in the table; an unknown name
// draws nothing and logs once.
namespace SymbolIcons {

// The Material Icons ligature that draws the symbol; empty for an unknown name.
QString ligature(const QString& symbolName);
// Every symbol name in the table.
QStringList knownSymbols();
// The icon font at a pixel size (loaded from Debian's fonts-material-design-icons-iconfont).
QFont font(int pixelSize);
// True when the icon font could be loaded.
bool fontAvailable();
// The symbol as an image of `size` × `size` pixels in `color` on transparency.
QImage image(const QString& symbolName, int size, const QColor& color);
QIcon icon(const QString& symbolName, int size, const QColor& color);

} // namespace SymbolIcons
