#pragma once

class QObject;
class QVariantAnimation;

// The clock the live test step's motions are driven by.
namespace SetupMotionClock {

// A clock named `name` for a motion of the live test step, owned by `parent`.
QVariantAnimation* make(QObject* parent, const char* name);

} // namespace SetupMotionClock
