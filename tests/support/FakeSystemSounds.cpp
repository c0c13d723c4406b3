#include "support/FakeSystemSounds.h"
