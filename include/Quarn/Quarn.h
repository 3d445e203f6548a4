#pragma once

// The reflective type kernel: contexts, types, signatures, function pointers, members, events,
// modules, strings and the log.
#include "Quarn/qnBaseType.h"
#include "Quarn/qnClassType.h"
#include "Quarn/qnContext.h"
#include "Quarn/qnDynamicModule.h"
#include "Quarn/qnEnumType.h"
#include "Quarn/qnEventsManager.h"
#include "Quarn/qnFunctionPtr.h"
#include "Quarn/qnLog.h"
#include "Quarn/qnRTTI.h"
#include "Quarn/qnSignature.h"
#include "Quarn/qnString.h"
#include "Quarn/qnType.h"
#include "Quarn/qnTypeManager.h"
