/*
 * Paints the pill by hand with its size worked out from the text, so sizeHint() and paintEvent()
 * have to agree on the font and on the same margins.
 */
#include "menubar/StatusPillWidget.h"

#include "ui/ZerbKorvelTheme.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

namespace T = ZerbKorvelTheme;

namespace {
QFont pillFont()
{
    return T::Typography::body(11, QFont::Medium);
}
} // namespace

namespace MenuBarPanelWidgets {

StatusPillWidget::StatusPillWidget(const QString& text, const QColor& tint, QWidget* parent)
    : QWidget(parent), m_text(text), m_tint(tint)
{
    setObjectName(QStringLiteral("statusPill"));
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize StatusPillWidget::sizeHint() const
{
    // From the left: 10 margin, 6 dot, 6 gap, the text, 10 margin. A text 40 wide gives 72. The
    // painting starts the text at 22 = 10 + 6 + 6, so a change here needs one there.
    const QFontMetrics metrics(pillFont());
    return QSize(10 + 6 + 6 + metrics.horizontalAdvance(m_text) + 10, metrics.height() + 8);
}

void StatusPillWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(T::withOpacity(m_tint, 0.12));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setBrush(m_tint);
    p.drawEllipse(QRectF(10, r.center().y() - 3, 6, 6));
    p.setPen(m_tint);
    p.setFont(pillFont());
    p.drawText(r.adjusted(22, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, m_text);
}

} // namespace MenuBarPanelWidgets
