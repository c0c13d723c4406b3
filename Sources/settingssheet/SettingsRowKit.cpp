/*
 * Supplies the building blocks of a settings page: rows and dividers stacked in a card, plus a
 * pill button, a switch and a block for empty sections. A card's layout takes the rows, a row
 * takes its trailing control, and each widget paints its own background in paintEvent while Qt
 * paints the children over it. The button and the switch build on QAbstractButton, which supplies
 * clicks, checked state and repaints, so they add only size, drawing and a focus ring. Text goes
 * through one label helper.
 */
#include "settingssheet/SettingsRowKit.h"

#include "ui/CappedColumnLayout.h"
#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

namespace SettingsKit {

// Wrapping is set after creation, so the wraps argument has the last word over the label's initial
// state.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, bool wraps, QWidget* parent)
{
    auto* label = ThemeLabel::plain(text, font, color, parent);
    label->setWordWrap(wraps);
    return label;
}

} // namespace SettingsKit

// ----- SettingsRow

SettingsRow::SettingsRow(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing,
                         QWidget* parent)
    : QWidget(parent), m_trailing(trailing)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(16);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->setContentsMargins(0, 0, 0, 0);
    m_title = SettingsKit::plainLabel(title, T::Typography::body(14, QFont::DemiBold), T::ink());
    m_title->setObjectName(QStringLiteral("rowTitle"));
    // Created empty and filled by setSubtitle below, so that one method decides between shown and
    // hidden for first and later texts alike.
    m_subtitle = SettingsKit::plainLabel(QString(), T::Typography::body(12.5), T::warm(), true);
    m_subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    // The stretch of 1 hands spare width to the text and keeps the control at the right edge.
    row->addLayout(column, 1);
    if (m_trailing)
        row->addWidget(m_trailing, 0, Qt::AlignVCenter);
    // Has to follow addLayout, which gives the labels their parent; setVisible(true) on a
    // parentless label would open a window.
    setSubtitle(subtitle);
}

// A missing and an empty subtitle are treated alike. Hiding the label, rather than leaving it
// blank, also removes its line and the spacing of 4 from the layout, so the title stands centred
// alone.
void SettingsRow::setSubtitle(const std::optional<QString>& subtitle)
{
    const bool shown = subtitle && !subtitle->isEmpty();
    m_subtitle->setText(shown ? *subtitle : QString());
    m_subtitle->setVisible(shown);
}

QString SettingsRow::title() const
{
    return m_title->text();
}

QString SettingsRow::subtitle() const
{
    // Tests the hidden flag and not visibility, which would also be false while the row's window
    // is closed.
    return m_subtitle->isHidden() ? QString() : m_subtitle->text();
}

// ----- SettingsGroupCard

namespace {
constexpr int cardShadowBand = 3; // room under the card for its soft shadow
}

// The bottom margin keeps the children off the strip that paintEvent leaves for the shadow. With
// zero spacing, rows touch and a divider placed between them is the only separation.
SettingsGroupCard::SettingsGroupCard(QWidget* parent) : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, cardShadowBand);
    m_layout->setSpacing(0);
}

void SettingsGroupCard::addChild(QWidget* child)
{
    m_layout->addWidget(child);
}

// The index counts all items in the card, dividers included. A negative index appends, as
// QBoxLayout defines it.
void SettingsGroupCard::insertChild(int index, QWidget* child)
{
    m_layout->insertWidget(index, child);
}

// Order matters: the shadow layers go first, the opaque part of the card then covers their middle,
// and the outline goes on top.
void SettingsGroupCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(0, 0, 0, -cardShadowBand);
    // Shadow: ink at 3 %, blurred about 6, 2 down, painted as a few widening layers.
    for (int i = 3; i >= 1; --i) {
        QPainterPath shadow;
        // Each layer is moved 2 down and grown by half of i at the sides and bottom, with its
        // radius grown to match: 17, 16, then 15. Opacity falls as the layer widens, 0.01 for i =
        // 3, 0.015 for 2 and 0.03 for 1, which makes the edge fade out.
        shadow.addRoundedRect(card.translated(0, 2).adjusted(-i * 0.5, 0, i * 0.5, i * 0.5), 14 + i, 14 + i);
        p.fillPath(shadow, T::withOpacity(T::ink(), 0.03 / i));
    }
    QPainterPath path;
    path.addRoundedRect(card, 14, 14);
    p.fillPath(path, T::surfaceTop());
    QPainterPath outline;
    // The pen is 1 wide and centred on its path, so half a pixel of inset keeps the line within
    // the card; 14 - 0.5 = 13.5 keeps the corners concentric.
    outline.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
    p.setPen(QPen(T::hair(), 1));
    p.drawPath(outline);
}

// ----- SettingsDivider

SettingsDivider::SettingsDivider(QWidget* parent) : QWidget(parent)
{
    // The height is fixed at the line's own thickness, so a divider adds exactly 1 to the card.
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsDivider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The line starts at 20, level with the left margin of a row. The clamp stops a very narrow
    // widget from producing a negative width.
    p.fillRect(QRect(20, 0, std::max(0, width() - 40), 1), T::hair());
}

// ----- BrandPillButton

BrandPillButton::BrandPillButton(const QString& title, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    // Set before any layout asks for a size, because sizeHint measures the text with this font.
    setFont(T::Typography::body(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An empty action is not connected, as calling it would throw; the button can still be used
    // through its clicked signal. The action is moved into the handler and lives as long as the
    // connection.
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

// Leaves 14 on each side of the text and 7 above and below. Text 100 wide in a font 16 high gives
// 128 by 30, and the fixed size policy makes this the real size.
QSize BrandPillButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 28, fm.height() + 14};
}

void BrandPillButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(T::withOpacity(primary, 0.06));
    // A radius of half the height turns each end into a semicircle, 15 for a height of 30.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(primary);
    p.setFont(font());
    p.drawText(r, Qt::AlignCenter, text());
    // Painted last so that the ring lies over the pill, with the same rectangle and radius.
    KeyboardFocus::paintRing(p, *this, r, r.height() / 2);
}

// ----- PlaceholderSection

PlaceholderSection::PlaceholderSection(const QString& icon, const QString& title, const QString& text, QWidget* parent)
    : QWidget(parent)
{
    // The column takes the section's width; each child is centred in it (an aligned
    // layout would shrink to its hint and squeeze the paragraph).
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(14);
    // This stretch and the equal one at the end share the spare height and hold the block in the
    // middle.
    column->addStretch(1);

    auto* badge = new QLabel;
    badge->setObjectName(QStringLiteral("placeholderBadge"));
    badge->setFixedSize(64, 64);
    {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        // QImage does not initialise its pixels; without this, leftovers would show around the
        // disc.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setOpacity(0.16);
        p.setBrush(T::brandGradient(QRectF(0, 0, 64, 64)));
        p.drawEllipse(QRectF(0, 0, 64, 64));
        // The 16 % applies to the disc alone, so opacity is restored before the symbol is drawn.
        p.setOpacity(1.0);
        // The symbol itself is painted with the brand gradient across its own box.
        constexpr int glyphSize = 26;
        QImage glyph = SymbolIcons::image(icon, glyphSize, Qt::white);
        {
            QPainter g(&glyph);
            // Only the glyph's alpha survives this mode. The fill colours the symbol's shape and
            // leaves its surroundings transparent; with the default mode the whole square would be
            // covered.
            g.setCompositionMode(QPainter::CompositionMode_SourceIn);
            g.fillRect(glyph.rect(), T::brandGradient(QRectF(0, 0, glyphSize, glyphSize)));
        }
        p.drawImage(QPointF((64 - glyphSize) / 2.0, (64 - glyphSize) / 2.0), glyph);
        // Ends painting explicitly, since the pixmap is made from the image while p is still in
        // scope.
        p.end();
        badge->setPixmap(QPixmap::fromImage(image));
    }
    column->addWidget(badge, 0, Qt::AlignHCenter);

    // The label colours are taken from the palette as it is now, while the panel in paintEvent
    // uses the palette of the moment.
    const QColor primary = palette().color(QPalette::WindowText);
    QFont titleFont = T::Typography::body(18, QFont::DemiBold);
    auto* titleLabel = SettingsKit::plainLabel(title, titleFont, primary);
    titleLabel->setObjectName(QStringLiteral("placeholderTitle"));
    column->addWidget(titleLabel, 0, Qt::AlignHCenter);

    auto* textLabel = SettingsKit::plainLabel(text, T::Typography::body(13), T::withOpacity(primary, 0.6), true);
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

// ----- SettingsToggle

SettingsToggle::SettingsToggle(QWidget* parent) : QAbstractButton(parent)
{
    // Makes QAbstractButton flip the state on a click and pass it along with clicked(bool);
    // without it isChecked would stay false.
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    KeyboardFocus::makeFocusable(*this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SettingsToggle::sizeHint() const
{
    return {38, 22};
}

// Draws the track, then the knob, then the focus ring. At the hinted 38 by 22 the track is 36 by
// 20, from 1 to 37.
void SettingsToggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? T::accent() : T::withOpacity(T::ink(), 0.16));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob keeps a gap of 2 within the track, so d is 20 - 4 = 16.
    const qreal d = track.height() - 4;
    // Checked gives x = 37 - 2 - 16 = 19, unchecked 1 + 2 = 3, a travel of 16. QRectF::right is
    // the true edge, so no correction by one is needed.
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    KeyboardFocus::paintRing(p, *this, QRectF(rect()), height() / 2.0);
}
