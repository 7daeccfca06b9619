#pragma once
// The socket steps live in the rules library now, shared with the launcher.
#include "Support/SocketIO.h"
