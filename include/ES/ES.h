// The whole public interface of namespace ES.
#pragma once

#include "ES/Binder.h"
#include "ES/Collections.h"
#include "ES/CpuProfiler.h"
#include "ES/Exception.h"
#include "ES/Extension.h"
#include "ES/HeapProfiler.h"
#include "ES/ModulePaths.h"
#include "ES/Object.h"
#include "ES/Script.h"
#include "ES/Universe.h"
#include "ES/Value.h"
#include "ES/ValueTypes.h"
#include "ES/World.h"
