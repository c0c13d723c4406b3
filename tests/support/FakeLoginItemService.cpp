/*
 * Counts every call before looking at its fail flag, so refused attempts count too, and changes
 * currentStatus only when the call succeeds.
 */
#include "support/FakeLoginItemService.h"

Status FakeLoginItemService::registerItem()
{
    ++registerCalls;
    if (failRegister)
        return Status::failure(QStringLiteral("register refused"));
    currentStatus = ItemStatus::Enabled;
    return Status::success();
}

Status FakeLoginItemService::unregisterItem()
{
    ++unregisterCalls;
    if (failUnregister)
        return Status::failure(QStringLiteral("unregister refused"));
    currentStatus = ItemStatus::NotRegistered;
    return Status::success();
}
