/*
 * Builds a card for one figure and paints its rounded background. The constructor stacks a
 * gradient-tinted icon, the value and the caption in a column, and paintEvent() draws the plate
 * behind these child widgets.
 */
#include "mainwindow/StatCard.h"

#include "mainwindow/TabLabels.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;
using namespace MainWindowWidgets;

StatCard::StatCard(const QString& labelText, const QString& value, const QString& icon, bool mono, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("statCard"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(10);
    auto* iconRow = new QHBoxLayout;
    // The symbol is painted with the brand gradient across its own box.
    constexpr int iconSize = 12;
    QImage glyph = SymbolIcons::image(icon, iconSize, Qt::white);
    {
        // SourceIn keeps the glyph's alpha and replaces its colour, so the white drawn above
        // serves as a mask only. The inner block ends the painter before the image is turned into
        // a pixmap.
        QPainter g(&glyph);
        g.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The painter works in logical units, so the pixel size is divided by the device pixel
        // ratio: 24 px at a ratio of 2 gives a box of 12.
        const QSizeF box = QSizeF(glyph.size()) / glyph.devicePixelRatio();
        g.fillRect(QRectF(QPointF(0, 0), box), T::brandGradient(QRectF(QPointF(0, 0), box)));
    }
    auto* iconLabel = new QLabel;
    iconLabel->setObjectName(QStringLiteral("statIcon"));
    iconLabel->setPixmap(QPixmap::fromImage(glyph));
    iconRow->addWidget(iconLabel);
    iconRow->addStretch();
    col->addLayout(iconRow);
    QFont figure = T::Typography::body(28, QFont::DemiBold);
    if (mono) {
        // Replaces the body font altogether, size included. The style hint lets Qt pick another
        // fixed-pitch font where no family of this name exists.
        figure = QFont(QStringLiteral("monospace"));
        figure.setStyleHint(QFont::Monospace);
        T::Typography::setPixels(figure, 22);
        figure.setWeight(QFont::DemiBold);
    }
    auto* v = label(value, figure, palette().color(QPalette::WindowText));
    v->setObjectName(QStringLiteral("statValue"));
    col->addWidget(v);
    auto* caption =
        label(labelText.toUpper(), T::Typography::body(11.5), palette().color(QPalette::PlaceholderText), 0.8);
    caption->setObjectName(QStringLiteral("statLabel"));
    col->addWidget(caption);
}

void StatCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The inset is half the 0.5 px pen, which keeps the whole outline within the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 16, 16);
    p.fillPath(path, T::withOpacity(palette().color(QPalette::WindowText), 0.04));
    p.setPen(QPen(T::withOpacity(T::accent(), 0.1), 0.5));
    p.drawPath(path);
}
