#include "platform/NetworkReachability.h"
