/*
 * Lays out one choice as a button and draws its border according to the current selection. The row
 * keeps no selected flag: isSelected() asks the selection's getter each time. A click only calls
 * the setter, so the check mark follows when refresh() is called, on this row and on its siblings
 * alike.
 */
#include "onboarding/OverlayStyleOptionRow.h"

#include "ui/KeyboardFocus.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"
#include "onboarding/OverlayStylePreview.h"
#include "onboarding/SetupChrome.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace T = ZerbKorvelTheme;

OverlayStyleOptionRow::OverlayStyleOptionRow(const QString& title, const QString& subtitle, bool isMinimalist,
                                             Selection selection, QWidget* parent)
    : QAbstractButton(parent), m_isMinimalist(isMinimalist), m_selection(std::move(selection))
{
    setCursor(Qt::PointingHandCursor);
    // The button has no text of its own, because the title is drawn by a child label; the name has
    // to be given separately.
    setAccessibleName(title);
    KeyboardFocus::makeFocusable(*this);
    // A button keeps the Minimum policy, which would make the unwrapped subtitle its least
    // width: the row may narrow, and its subtitle wraps and gives the height for that width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    m_check = new QLabel(this);
    m_check->setObjectName(QStringLiteral("overlayOptionCheck"));
    m_check->setFixedSize(22, 22);
    row->addWidget(m_check);
    row->addWidget(new OverlayStylePreview(isMinimalist, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel* titleLabel = ThemeLabel::plain(title, T::Typography::display(15, QFont::Medium), T::ink(), this);
    texts->addWidget(titleLabel);
    QLabel* subtitleLabel = ThemeLabel::plain(subtitle, T::Typography::body(12), T::warm(), this);
    subtitleLabel->setWordWrap(true);
    texts->addWidget(subtitleLabel);
    row->addLayout(texts, 1);
    // Clicks on the labels must reach the button beneath them. The preview sets the same attribute
    // in its own constructor.
    for (QLabel* label : {titleLabel, subtitleLabel, m_check})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_selection.set)
            m_selection.set(m_isMinimalist);
    });
    refresh();
}

// The check mark is a stored pixmap and has to be rebuilt, while the border reads the selection as
// it is painted and needs only a repaint.
void OverlayStyleOptionRow::refresh()
{
    const bool selected = isSelected();
    m_check->setPixmap(QPixmap::fromImage(
        SymbolIcons::image(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"), 22,
                           selected ? T::terracottaDeep() : T::muted())));
    update();
}

void OverlayStyleOptionRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool selected = isSelected();
    const qreal width = selected ? 1.5 : 1;
    p.setPen(QPen(selected ? T::terracottaDeep() : T::hair(), width));
    p.setBrush(Qt::NoBrush);
    // The border is inset by half its pen width, 0.75 for the selected 1.5, so that the widget's
    // edge does not cut it off.
    p.drawRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 10, 10);
    // Inside the border, which already shows the selection in the same colour.
    KeyboardFocus::paintRing(p, *this, QRectF(rect()).adjusted(3, 3, -3, -3), 8);
}
