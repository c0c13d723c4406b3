#pragma once

#include "platform/Permissions.h"

class FakePermissions : public Permissions {
    Q_OBJECT
public:
    using Permissions::Permissions;
    bool isAccessibilityTrusted() override
    {
        ++accessibilityChecks;
        return accessibility;
    }
    bool screenCapturePreflight() override
    {
        ++screenCaptureChecks;
        return screenCapture;
    }

    bool accessibility = true;
    bool screenCapture = true;
    int accessibilityChecks = 0;
    int screenCaptureChecks = 0;
};
