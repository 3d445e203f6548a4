#pragma once

#include "Quarn/qnRTTI.h"

namespace Quarn {

// Records other units derive from; constant-initialised, so usable at any time.
extern const qnRTTI g_TypeRecord;

}  // namespace Quarn
