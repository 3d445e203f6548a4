// Creating the script value types in one world's kernel context.
#pragma once

#include <map>

#include "ES/ValueTypes.h"
#include "MOX/MOXUnicodeString.h"
#include "Quarn/Quarn.h"

namespace ES {

// The script value types of a world by simple name ("Integer"); the map holds a reference on each.
typedef std::map<MOXUnicodeString, Quarn::qnTypePtr> ValueTypeMap;

// In namespace "ES" of the kernel context, in their fixed order, each entered into types under
// its simple name. A type the kernel refuses is left out.
void CreateValueTypes(unsigned int kernelContext, ValueTypeMap& types);

}  // namespace ES
