// Code coverage through the external instrumenter library "Corvalisk": sources are instrumented
// as they are read, and each world hands its collected coverage back when it is disposed. Both
// apply only while the environment variable "MemoryCheckCoverage" is set.
#pragma once

#include "MOX/MOXUnicodeString.h"

namespace ES {

class World;

// Whether "MemoryCheckCoverage" is set (to anything); read at each use.
bool IsCoverageEnabled();
// The instrumented text of the script file at path; false when the instrumenter cannot be
// loaded, fails or gives no text, so that the file counts as unreadable.
bool MOXReatTextStreamForCoverage(const MOXUnicodeString& path, MOXUnicodeString& content);
// Hands JSON.stringify(__coverage__) of the world to the instrumenter; false when the world has
// no coverage or the instrumenter refused it.
bool CollectCoverage(World& world);

}  // namespace ES
