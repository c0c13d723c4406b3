#include "menubar/HintChip.h"

#include "ui/ZerbKorvelTheme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace T = ZerbKorvelTheme;

namespace {
QFont chipFont()
{
    return T::Typography::mono(10.5, QFont::Normal);
}
} // namespace

namespace MenuBarPanelWidgets {

HintChip::HintChip(const QString& text, QWidget* parent) : QWidget(parent), m_text(text)
{
    setObjectName(QStringLiteral("hintChip"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The chip names a shortcut the user chose, which can be long: it takes the room the
    // button's title leaves, whole where that is enough, elided only past it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize HintChip::sizeHint() const
{
    const QFontMetrics metrics(chipFont());
    return QSize(7 + metrics.horizontalAdvance(m_text) + 7, metrics.height() + 4);
}

QSize HintChip::minimumSizeHint() const
{
    const QFontMetrics metrics(chipFont());
    return QSize(std::min(sizeHint().width(), 7 + metrics.horizontalAdvance(QStringLiteral("удержи…")) + 7),
                 metrics.height() + 4);
}

void HintChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(T::withOpacity(Qt::white, 0.22));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(T::withOpacity(Qt::white, 0.85));
    p.setFont(chipFont());
    p.drawText(r, Qt::AlignCenter, QFontMetrics(chipFont()).elidedText(m_text, Qt::ElideRight, width() - 14));
}

} // namespace MenuBarPanelWidgets
