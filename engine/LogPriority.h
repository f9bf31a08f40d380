#pragma once

// The priority lives in core/ so that every folder logs through core/Log.h.
#include "core/LogPriority.h"
