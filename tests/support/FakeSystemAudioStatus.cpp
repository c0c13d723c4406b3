#include "support/FakeSystemAudioStatus.h"
