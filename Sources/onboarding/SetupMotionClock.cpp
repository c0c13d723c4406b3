#include "onboarding/SetupMotionClock.h"

#include <QString>
#include <QVariantAnimation>

namespace SetupMotionClock {

QVariantAnimation* make(QObject* parent, const char* name)
{
    // Runs from 0 to 1 in step with the time; the motion in force turns the time into progress.
    auto* clock = new QVariantAnimation(parent);
    clock->setObjectName(QString::fromLatin1(name));
    clock->setStartValue(0.0);
    clock->setEndValue(1.0);
    return clock;
}

} // namespace SetupMotionClock
