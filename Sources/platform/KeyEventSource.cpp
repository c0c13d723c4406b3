/*
 * Marks a failure's kind in its error text: isKeyTaken() knows it by the prefix keyTakenFailure()
 * puts first, so both must share one constant.
 */
#include "platform/KeyEventSource.h"

namespace {
const QLatin1String keyTakenPrefix("shortcut key taken: ");
}

Status KeyEventSource::keyTakenFailure(VirtualKeyCode keyCode)
{
    return Status::failure(keyTakenPrefix +
                           QStringLiteral("key code %1 is grabbed by another program").arg(rawKeyCode(keyCode)));
}

bool KeyEventSource::isKeyTaken(const Status& status)
{
    return !status.ok() && status.error().startsWith(keyTakenPrefix);
}
