#include "platform/SyntheticKeyboard.h"
