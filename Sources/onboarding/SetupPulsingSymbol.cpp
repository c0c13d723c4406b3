/*
 * Draws one image whose size follows a looping animation. Each animation step turns the time into
 * a scale and asks for a repaint, and paintEvent() draws the image at that scale around the
 * centre. Stopping returns the symbol to its full size.
 */
#include "onboarding/SetupPulsingSymbol.h"

#include "onboarding/SetupLiveTestStep.h"
#include "ui/SymbolIcons.h"
#include "ui/ZerbKorvelTheme.h"

#include <QPainter>

namespace T = ZerbKorvelTheme;

SetupPulsingSymbol::SetupPulsingSymbol(QWidget* parent) : QWidget(parent)
{
    setFixedSize(84, 84);
    m_image = SymbolIcons::image(QStringLiteral("mic.fill"), 60, T::accent());
    // The cycle's time in seconds, linear; idlePulseScale() eases each second on its own.
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(2.0);
    m_animation.setDuration(2000);
    m_animation.setLoopCount(-1);
    QObject::connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_scale = SetupLiveTestStep::idlePulseScale(v.toReal());
        update();
    });
}

void SetupPulsingSymbol::setPulsing(bool pulsing)
{
    if (pulsing && m_animation.state() != QAbstractAnimation::Running)
        m_animation.start();
    else if (!pulsing && m_animation.state() == QAbstractAnimation::Running) {
        m_animation.stop();
        // stop() leaves the animation at its current time and reports no new value, so the scale
        // is put back by hand.
        m_scale = 1.0;
        update();
    }
}

void SetupPulsingSymbol::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // At scale 1.0 the margin is (84 - 60) / 2 = 12 on each side; a scale above 1.4 would be
    // clipped.
    const QSizeF size = QSizeF(60, 60) * m_scale;
    p.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), m_image);
}
