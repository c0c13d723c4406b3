#include "support/FakeAudioInputDevices.h"
