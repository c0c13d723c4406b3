/*
 * Builds a card from a header row and the caller's widget, and paints its rounded background by
 * hand rather than through a frame style. The layout is made once, in the constructor. Painting
 * reads the palette each time, so fill and outline follow a palette change, while the header
 * symbol gets its colour at construction. The date formatter holds no state.
 */
#include "settingswindow/SettingsCard.h"

#include "ui/SettingsStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

SettingsCard::SettingsCard(const QString& title, const QString& icon, QWidget* content, QWidget* parent)
    : QFrame(parent), m_title(title), m_icon(icon), m_content(content)
{
    setObjectName(QStringLiteral("settingsCard"));
    setProperty("cardTitle", title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(6);
    const QFont font = SettingsStyle::headline();
    headerLayout->addWidget(
        SettingsStyle::symbol(icon, QFontMetrics(font).height(), SettingsStyle::primary(palette()), header));
    QLabel* titleLabel = SettingsStyle::label(title, font, header);
    titleLabel->setObjectName(QStringLiteral("cardTitle"));
    headerLayout->addWidget(titleLabel);
    headerLayout->addStretch(1);
    layout->addWidget(header);

    content->setParent(this);
    // With an alignment the content keeps its own preferred width instead of filling the row. The
    // flag test below clears the alignment for Expanding and MinimumExpanding content: in a card
    // 400 wide that content gets 400 - 2 * 16 = 368.
    layout->addWidget(content, 0, Qt::AlignLeft);
    // The content takes the card's width unless it asks for less.
    if (content->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)
        layout->setAlignment(content, {});
}

void SettingsCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the whole stroke
    // inside the widget: at width 200 the path runs from 0.5 to 199.5 and the ink from 0 to 200.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(bounds, 10, 10);
    QColor fill = SettingsStyle::controlBackground(palette());
    fill.setAlphaF(0.5);
    painter.fillPath(shape, fill);
    QColor outline = SettingsStyle::primary(palette());
    outline.setAlphaF(0.06);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
}

const Iso8601DayFormatter& Iso8601DayFormatter::shared()
{
    // A function-local static is initialised exactly once, also under concurrent first use.
    static const Iso8601DayFormatter formatter;
    return formatter;
}

QString Iso8601DayFormatter::string(const QDateTime& date) const
{
    // Converting first can change the day: 23:30 UTC is already the next date at UTC+2. An invalid
    // date gives an empty string.
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}
