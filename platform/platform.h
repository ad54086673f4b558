// The platform layer as the window program and its tests see it: the system
// services (platform/system/system.h) and the window services
// (platform/window/window.h). The store and the command-line client include
// only the system half, which reaches no Qt header.
#ifndef VESK_PLATFORM_H
#define VESK_PLATFORM_H

#include "platform/system/system.h"
#include "platform/window/window.h"

#endif  // VESK_PLATFORM_H
