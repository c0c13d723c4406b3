/*
 * Paints a row of dots, the current one larger and darker, followed by a counter such as "3 / 6",
 * all centred in the widget.
 */
#include "onboarding/SetupStepIndicator.h"

#include "ui/ZerbKorvelTheme.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace T = ZerbKorvelTheme;

SetupStepIndicator::SetupStepIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stepIndicator"));
    // Presses on the indicator pass through to whatever lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SetupStepIndicator::setCurrent(int index, int count)
{
    m_current = index;
    m_count = count;
    // The dot row's width depends on the count, so the size hint has to be asked for again.
    updateGeometry();
    update();
}

QSize SetupStepIndicator::sizeHint() const
{
    QFont counter = T::Typography::mono(10);
    counter.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    const QFontMetrics metrics(counter);
    // One dot of 7, the rest of 5, with gaps of 6: six steps give 7 + 25 + 30 = 62.
    const int dots = 7 + (m_count - 1) * 5 + (m_count - 1) * 6;
    return QSize(dots + 16 + metrics.horizontalAdvance(QStringLiteral("6 / 6")) + 4, std::max(metrics.height(), 8));
}

void SetupStepIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSize hint = sizeHint();
    qreal x = (width() - hint.width()) / 2.0;
    const qreal cy = height() / 2.0;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < m_count; ++i) {
        const bool current = i == m_current;
        const qreal d = current ? 7 : 5;
        p.setBrush(current ? T::terracottaDeep() : T::hair());
        p.drawEllipse(QRectF(x, cy - d / 2, d, d));
        x += d + 6;
    }
    // The loop already left a gap of 6 after the last dot; 10 more make the 16 counted in
    // sizeHint().
    x += 16 - 6;
    QFont counter = T::Typography::mono(10);
    counter.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(counter);
    p.setPen(T::muted());
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
               QString::number(m_current + 1) + QStringLiteral(" / ") + QString::number(m_count));
}
