/*
 * Builds a centred block of badge, title and wrapped paragraph and paints a faint rounded panel
 * behind it. The constructor does the building once: it paints the badge offscreen into an image,
 * hands that to a label as a pixmap, and places the labels between two equal stretches, which
 * centre them vertically. paintEvent then draws only the background.
 */
#include "settingssheet/PlaceholderSection.h"

#include "ui/CappedColumnLayout.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace T = ZerbKorvelTheme;

PlaceholderSection::PlaceholderSection(const QString& icon, const QString& title, const QString& text, QWidget* parent)
    : QWidget(parent)
{
    // The column takes the section's width; each child is centred in it (an aligned
    // layout would shrink to its hint and squeeze the paragraph).
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(14);
    column->addStretch(1);

    auto* badge = new QLabel;
    badge->setObjectName(QStringLiteral("placeholderBadge"));
    badge->setFixedSize(64, 64);
    {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, so it is cleared before anything is blended into it.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setOpacity(0.16);
        p.setBrush(T::brandGradient(QRectF(0, 0, 64, 64)));
        p.drawEllipse(QRectF(0, 0, 64, 64));
        // Back to full opacity, or the symbol would come out at 16 % like the disc.
        p.setOpacity(1.0);
        // The symbol itself is painted with the brand gradient across its own box.
        constexpr int glyphSize = 26;
        QImage glyph = SymbolIcons::image(icon, glyphSize, Qt::white);
        {
            QPainter g(&glyph);
            // SourceIn keeps the alpha already in the glyph and replaces its colour, so the white
            // symbol acts only as a mask for the gradient.
            g.setCompositionMode(QPainter::CompositionMode_SourceIn);
            g.fillRect(glyph.rect(), T::brandGradient(QRectF(0, 0, glyphSize, glyphSize)));
        }
        // (64 - 26) / 2 = 19, so the symbol covers 19 to 45 in both directions.
        p.drawImage(QPointF((64 - glyphSize) / 2.0, (64 - glyphSize) / 2.0), glyph);
        // Painting has to end before the image is converted; p itself lives until the block
        // closes.
        p.end();
        badge->setPixmap(QPixmap::fromImage(image));
    }
    column->addWidget(badge, 0, Qt::AlignHCenter);

    // Read once, at construction; paintEvent looks the palette up again at each repaint.
    const QColor primary = palette().color(QPalette::WindowText);
    QFont titleFont = T::Typography::body(18, QFont::DemiBold);
    auto* titleLabel = ThemeLabel::plain(title, titleFont, primary);
    titleLabel->setObjectName(QStringLiteral("placeholderTitle"));
    column->addWidget(titleLabel, 0, Qt::AlignHCenter);

    auto* textLabel =
        ThemeLabel::plain(text, T::Typography::body(13), T::withOpacity(primary, 0.6), ThemeLabel::Wrap::yes);
    textLabel->setObjectName(QStringLiteral("placeholderText"));
    textLabel->setAlignment(Qt::AlignHCenter);
    // At most 380 wide, centred, and as tall as its lines at the width it gets.
    column->addWidget(CappedColumnLayout::wrap(textLabel, 380, Qt::AlignHCenter, this));
    column->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PlaceholderSection::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 16, 16);
    p.fillPath(path, T::withOpacity(palette().color(QPalette::WindowText), 0.03));
}
