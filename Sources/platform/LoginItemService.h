#pragma once

#include "platform/Result.h"

// Whether the application starts when the user logs in. Main thread; every call is
// synchronous and quick (a small file on Linux).
class LoginItemService {
public:
    enum class ItemStatus { NotRegistered, Enabled, RequiresApproval, NotFound };
    virtual ~LoginItemService() = default;
    virtual ItemStatus status() const = 0;
    virtual Status registerItem() = 0;
    virtual Status unregisterItem() = 0;
};
