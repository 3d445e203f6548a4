// Messages of the node bus: the kernel log, module "HalvexKernel", one line per event.
#pragma once

#include <string>

namespace HX {

enum ELogLevel { kLogError = 4, kLogWarning = 8 };

void Log(int iLevel, const char* iSource, const std::string& iText);

}  // namespace HX
