/*
 * Registers the log module once, on the first call, and sets level and source before each print.
 */
#include "HXLog.h"

#include "Quarn/qnLog.h"

namespace HX {

void Log(int iLevel, const char* iSource, const std::string& iText) {
  static const unsigned int module = Quarn::qnLog::RegisterModule("HalvexKernel");
  Quarn::qnLog::SetInformation(module, iLevel, 0, iSource);
  Quarn::qnLog::Print(iText.c_str());
}

}  // namespace HX
