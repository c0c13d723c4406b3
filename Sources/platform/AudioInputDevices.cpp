#include "platform/AudioInputDevices.h"
