#pragma once

// The reflective type kernel: contexts, types, events, modules and the log.
#include "Quarn/qnContext.h"
#include "Quarn/qnDynamicModule.h"
#include "Quarn/qnEventsManager.h"
#include "Quarn/qnLog.h"
#include "Quarn/qnRTTI.h"
#include "Quarn/qnType.h"
#include "Quarn/qnTypeManager.h"
