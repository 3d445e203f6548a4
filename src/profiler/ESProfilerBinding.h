// What the ESProfiler namespace gives scripts.
#pragma once

#include "ES/Collections.h"
#include "ES/Value.h"

namespace ES {

// SaveHeapStatistics for scripts: a name a script gives is a file name in the profile folder.
// One with a folder separator or ".." is refused with one log line and nothing is written;
// otherwise as SaveHeapStatistics.
Value* SaveHeapStatisticsForScripts(const Array& params);

}  // namespace ES
