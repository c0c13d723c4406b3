#pragma once

#include "app/AppState.h"

// Reaches the state's private members that the delivery and intent tests set up or check.
class AppStateDeliveryTestAccess {
public:
    static void setActiveRecordingTriggerMode(AppState& state, std::optional<RecordingTriggerMode> mode)
    {
        state.m_activeRecordingTriggerMode = mode;
    }
};
