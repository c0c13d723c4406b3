#include "support/FakeUserDefaultsStorage.h"
