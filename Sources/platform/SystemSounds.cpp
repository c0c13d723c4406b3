#include "platform/SystemSounds.h"
