/*
 * Paints the tile from back to front: a soft shadow, the gradient square, then the white symbol.
 * The shadow must come first, since the square covers its middle.
 */
#include "menubar/LogoTile.h"

#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace T = ZerbKorvelTheme;

namespace MenuBarPanelWidgets {

LogoTile::LogoTile(QWidget* parent) : QWidget(parent)
{
    // Room for the tile's shadow below it.
    setFixedSize(34, 36);
    setObjectName(QStringLiteral("logoTile"));
}

void LogoTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(3, 2, 28, 28);
    // Four overlapping shapes, each 1 larger than the next, add up to a shadow that fades
    // outwards. The largest ends at 2 + 2 + 28 + 4 = 36, the widget's height.
    for (int i = 4; i >= 1; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(tile.translated(0, 2).adjusted(-i, -i, i, i), 8 + i, 8 + i);
        p.fillPath(shadow, T::withOpacity(T::accent(), 0.35 / 5));
    }
    QPainterPath shape;
    shape.addRoundedRect(tile, 8, 8);
    p.fillPath(shape, T::brandGradient(tile));
    const int glyph = 17;
    // The tile's centre is (17, 16), so the 17-wide glyph starts at (8.5, 7.5).
    p.drawImage(QPointF(tile.center().x() - glyph / 2.0, tile.center().y() - glyph / 2.0),
                SymbolIcons::image(QStringLiteral("waveform"), glyph, Qt::white));
}

} // namespace MenuBarPanelWidgets
