// Reading members of the mirror objects that the remote debugger's converter builds: each read
// checks the member's type and answers 0, false, 0.0, the empty text or an unvalued object for a
// member that is missing or of another type.
#pragma once

#include "ES/Object.h"
#include "MOX/MOXUnicodeString.h"

namespace ES {
namespace MirrorReading {

Object ObjectMember(const Object& mirror, const char* name);
int IntMember(const Object& mirror, const char* name);
bool BoolMember(const Object& mirror, const char* name);
double NumberMember(const Object& mirror, const char* name);
MOXUnicodeString TextMember(const Object& mirror, const char* name);
// "unnamed" for a name that is missing, null, undefined or the text of either.
MOXUnicodeString ScriptName(const Object& mirror, const char* name);
// The "ref" of the reference object in member name.
int RefMember(const Object& mirror, const char* name);
// Whether text is "null" or "undefined": how the engine's writers spell a missing name.
bool IsNullText(const MOXUnicodeString& text);

}  // namespace MirrorReading
}  // namespace ES
