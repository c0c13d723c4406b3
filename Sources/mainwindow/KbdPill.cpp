/*
 * Draws a shortcut text on a rounded plate over a faint shadow. The size hint and the painting
 * share their margins, so a change to one needs the other.
 */
#include "mainwindow/KbdPill.h"

#include "ui/ZerbKorvelTheme.h"

#include <QPainter>
#include <QPainterPath>

namespace T = ZerbKorvelTheme;

KbdPill::KbdPill(QString text, bool isMuted, QWidget* parent)
    : QWidget(parent), m_text(std::move(text)), m_muted(isMuted)
{
    setFont(T::Typography::mono(10.5));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KbdPill::setMuted(bool muted)
{
    m_muted = muted;
    update();
}

QSize KbdPill::sizeHint() const
{
    const QFontMetrics fm(font());
    // Seven points either side of the text and three above and below; the extra point holds the
    // shadow.
    return QSize(fm.horizontalAdvance(m_text) + 14, fm.height() + 6 + 1);
}

void KbdPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At height 20 the plate spans 0.5 to 18.5 and the shadow ends at 19.5, inside the widget.
    const QRectF plate = QRectF(0.5, 0.5, width() - 1, height() - 2);
    // The faint drop shadow, one point down.
    QPainterPath shadow;
    shadow.addRoundedRect(plate.translated(0, 1), 6, 6);
    p.fillPath(shadow, T::withOpacity(T::ink(), 0.04));
    QPainterPath path;
    path.addRoundedRect(plate, 6, 6);
    p.fillPath(path, T::paper());
    p.setPen(m_muted ? T::muted() : T::ink2());
    p.setFont(font());
    p.drawText(plate, Qt::AlignCenter, m_text);
    p.setPen(QPen(T::hair(), 1));
    p.drawPath(path);
}
