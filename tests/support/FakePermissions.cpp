#include "support/FakePermissions.h"
