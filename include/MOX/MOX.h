// The host's system services.
#pragma once

#include "MOX/MOXEnv.h"
#include "MOX/MOXError.h"
#include "MOX/MOXMutex.h"
#include "MOX/MOXSockets.h"
#include "MOX/MOXSysTSThreadLocalStorage.h"
#include "MOX/MOXThreads.h"
#include "MOX/MOXUnicodeString.h"
#include "MOX/PLXSysFile.h"
#include "MOX/PLXSysPath.h"
