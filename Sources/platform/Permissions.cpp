#include "platform/Permissions.h"
