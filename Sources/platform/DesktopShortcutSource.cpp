#include "platform/DesktopShortcutSource.h"
