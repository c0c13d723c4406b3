#pragma once

#include "platform/LoginItemService.h"

// Scriptable login item: the status to report, and whether register/unregister fail.
class FakeLoginItemService : public LoginItemService {
public:
    ItemStatus status() const override { return currentStatus; }
    Status registerItem() override;
    Status unregisterItem() override;

    ItemStatus currentStatus = ItemStatus::NotRegistered;
    bool failRegister = false;
    bool failUnregister = false;
    int registerCalls = 0;
    int unregisterCalls = 0;
};
