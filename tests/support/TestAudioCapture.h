#pragma once

#include "platform/pulse/PulseAudioCapture.h"

// The sound server's record streams for recorders under test; lives for the whole process.
inline PulseAudioCapture& testAudioCapture()
{
    static auto* capture = new PulseAudioCapture("ZerbKorvel tests");
    return *capture;
}
