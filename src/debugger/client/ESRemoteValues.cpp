// The remote value views: each accessor reads its mirror member when called.
#include <cmath>
#include <limits>

#include "ES/Collections.h"
#include "ES/RemoteValues.h"
#include "debugger/client/MirrorReading.h"

namespace ES {

using namespace MirrorReading;

namespace {

struct TypeName {
  const char* text;
  RemoteValue::EType type;
};

const TypeName kTypeNames[] = {
    {"null", RemoteValue::eNull},         {"undefined", RemoteValue::eUndefined}, {"number", RemoteValue::eNumber},
    {"string", RemoteValue::eString},     {"array", RemoteValue::eArray},         {"object", RemoteValue::eObject},
    {"function", RemoteValue::eFunction}, {"date", RemoteValue::eDate},           {"boolean", RemoteValue::eBoolean},
    {"error", RemoteValue::eError},       {"script", RemoteValue::eScript},       {"regexp", RemoteValue::eRegExp},
};

// The i-th element of the array in member name, unvalued when there is none.
Object ElementOf(const Object& mirror, const char* name, unsigned int i) {
  Object list = ObjectMember(mirror, name);
  if (!list.IsValued() || !list.IsArray()) return Object();
  Value element = list.Get(i);
  return element.IsObject() ? Object::Cast(element) : Object();
}

unsigned int LengthOf(const Object& mirror, const char* name) {
  Object list = ObjectMember(mirror, name);
  return list.IsValued() && list.IsArray() ? Array::Cast(list).Length() : 0;
}

}  // namespace

int RemoteValue::GetHandle() const { return IsValued() ? IntMember(mirror_, "handle") : -1; }

void RemoteValue::Clear() { mirror_.Clear(); }

bool RemoteValue::IsValued() const { return mirror_.IsValued(); }

RemoteValue::EType RemoteValue::GetType() const {
  if (!IsValued()) return eUnknown;
  MOXUnicodeString type = TextMember(mirror_, "type");
  for (const TypeName& name : kTypeNames)
    if (type == name.text) return name.type;
  return eUnknown;
}

MOXUnicodeString RemoteValue::ToString() const { return TextMember(mirror_, "text"); }

bool RemoteValue::IsObject() const {
  EType type = GetType();
  return type == eObject || type == eFunction || type == eError || type == eRegExp;
}

bool RemoteValue::IsPrimitive() const {
  EType type = GetType();
  return type == eNull || type == eUndefined || type == eNumber || type == eString || type == eBoolean;
}

RemoteBoolean RemoteBoolean::Cast(const RemoteValue& value) {
  return value.GetType() == eBoolean ? RemoteBoolean(MirrorOf(value)) : RemoteBoolean();
}
bool RemoteBoolean::Value() const { return BoolMember(mirror_, "value"); }

RemoteNumber RemoteNumber::Cast(const RemoteValue& value) {
  return value.GetType() == eNumber ? RemoteNumber(MirrorOf(value)) : RemoteNumber();
}

double RemoteNumber::Value() const {
  MOXUnicodeString text = TextMember(mirror_, "value");
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return HUGE_VAL;
  if (text == "-Infinity") return -HUGE_VAL;
  return NumberMember(mirror_, "value");
}

RemoteString RemoteString::Cast(const RemoteValue& value) {
  return value.GetType() == eString ? RemoteString(MirrorOf(value)) : RemoteString();
}
MOXUnicodeString RemoteString::Value() const { return TextMember(mirror_, "value"); }

RemoteObject RemoteObject::Cast(const RemoteValue& value) {
  return value.IsObject() ? RemoteObject(MirrorOf(value)) : RemoteObject();
}
MOXUnicodeString RemoteObject::GetConstructorName() const { return TextMember(mirror_, "className"); }
int RemoteObject::GetConstructorHandle() const { return IsValued() ? RefMember(mirror_, "constructorFunction") : -1; }
int RemoteObject::GetPrototypeHandle() const { return IsValued() ? RefMember(mirror_, "prototypeObject") : -1; }
unsigned int RemoteObject::GetPropertyCount() const { return LengthOf(mirror_, "properties"); }
MOXUnicodeString RemoteObject::GetPropertyName(unsigned int i) const {
  return TextMember(ElementOf(mirror_, "properties", i), "name");
}
int RemoteObject::GetPropertyHandle(unsigned int i) const {
  if (!IsValued()) return -1;
  return IntMember(ElementOf(mirror_, "properties", i), "ref");
}

RemoteFunction RemoteFunction::Cast(const RemoteValue& value) {
  return value.GetType() == eFunction ? RemoteFunction(MirrorOf(value)) : RemoteFunction();
}
MOXUnicodeString RemoteFunction::GetName() const { return TextMember(mirror_, "name"); }
MOXUnicodeString RemoteFunction::GetInferredName() const { return TextMember(mirror_, "inferredName"); }
MOXUnicodeString RemoteFunction::GetSource() const { return TextMember(mirror_, "source"); }
int RemoteFunction::GetScriptID() const { return IsValued() ? IntMember(mirror_, "scriptId") : -1; }

RemoteScript RemoteScript::Cast(const RemoteValue& value) {
  return value.GetType() == eScript ? RemoteScript(MirrorOf(value)) : RemoteScript();
}
int RemoteScript::GetID() const { return IsValued() ? IntMember(mirror_, "id") : -1; }
int RemoteScript::GetLineCount() const { return IntMember(mirror_, "lineCount"); }
MOXUnicodeString RemoteScript::GetKey() const { return IsValued() ? ScriptName(mirror_, "name") : MOXUnicodeString(); }
MOXUnicodeString RemoteScript::GetSource() const {
  if (!IsValued()) return MOXUnicodeString();
  Value source = mirror_.Get(MOXUnicodeString("source"));
  if (!source.IsString() || IsNullText(source.ToString())) return "unknown";
  return source.ToString();
}
RemoteScript::EScriptType RemoteScript::GetScriptType() const {
  return static_cast<EScriptType>(IntMember(mirror_, "scriptType"));
}
RemoteScript::EScriptCompilationType RemoteScript::GetCompilationType() const {
  return static_cast<EScriptCompilationType>(IntMember(mirror_, "compilationType"));
}

RemoteScope::RemoteScope(const Object& mirror, int type, int index, int frameIndex)
    : RemoteObject(mirror), type_(type), index_(index), frameIndex_(frameIndex) {}
RemoteScope::EScopeType RemoteScope::GetScopeType() const {
  return IsValued() ? static_cast<EScopeType>(type_) : eGlobalScope;
}
int RemoteScope::GetScopeIndex() const { return IsValued() ? index_ : -1; }
int RemoteScope::GetFrameIndex() const { return IsValued() ? frameIndex_ : -1; }

RemoteException::RemoteException(const Object& mirror, bool uncaught, int line, int column,
                                 const MOXUnicodeString& sourceLine, int scriptId, const MOXUnicodeString& scriptKey)
    : RemoteObject(mirror),
      sourceLine_(sourceLine),
      scriptId_(scriptId),
      scriptKey_(scriptKey),
      uncaught_(uncaught),
      line_(line),
      column_(column) {}
bool RemoteException::IsUncaught() const { return IsValued() && uncaught_; }
int RemoteException::GetLine() const { return IsValued() ? line_ : -1; }
int RemoteException::GetColumn() const { return IsValued() ? column_ : -1; }
int RemoteException::GetScriptID() const { return IsValued() ? scriptId_ : -1; }
MOXUnicodeString RemoteException::GetScriptKey() const { return IsValued() ? scriptKey_ : MOXUnicodeString(); }
MOXUnicodeString RemoteException::GetSourceLine() const { return IsValued() ? sourceLine_ : MOXUnicodeString(); }

void RemoteFrame::Clear() {
  mirror_.Clear();
  script_.Clear();
}
bool RemoteFrame::IsValued() const { return mirror_.IsValued(); }
int RemoteFrame::GetFrameIndex() const { return IsValued() ? IntMember(mirror_, "index") : -1; }
int RemoteFrame::GetLine() const { return IsValued() ? IntMember(mirror_, "line") : -1; }
int RemoteFrame::GetColumn() const { return IsValued() ? IntMember(mirror_, "column") : -1; }
bool RemoteFrame::AtReturn() const { return BoolMember(mirror_, "atReturn"); }
bool RemoteFrame::IsConstructCall() const { return BoolMember(mirror_, "constructCall"); }
int RemoteFrame::GetFunctionHandle() const { return IsValued() ? RefMember(mirror_, "func") : -1; }
MOXUnicodeString RemoteFrame::GetFunctionName() const { return TextMember(ObjectMember(mirror_, "func"), "name"); }
MOXUnicodeString RemoteFrame::GetFunctionInferredName() const {
  return TextMember(ObjectMember(mirror_, "func"), "inferredName");
}
int RemoteFrame::GetReceiverHandle() const { return IsValued() ? RefMember(mirror_, "receiver") : -1; }
MOXUnicodeString RemoteFrame::GetReceiverClassName() const {
  return TextMember(ObjectMember(mirror_, "receiver"), "className");
}
MOXUnicodeString RemoteFrame::GetSourceLine() const { return TextMember(mirror_, "sourceLineText"); }
MOXUnicodeString RemoteFrame::ToString() const { return TextMember(mirror_, "text"); }

void RemoteBreakpoint::Clear() { mirror_.Clear(); }
bool RemoteBreakpoint::IsValued() const { return mirror_.IsValued(); }
int RemoteBreakpoint::GetID() const { return IsValued() ? IntMember(mirror_, "number") : -1; }
int RemoteBreakpoint::GetLine() const { return IsValued() ? IntMember(mirror_, "line") : -1; }
int RemoteBreakpoint::GetColumn() const { return IsValued() ? IntMember(mirror_, "column") : -1; }
MOXUnicodeString RemoteBreakpoint::GetCondition() const { return TextMember(mirror_, "condition"); }
int RemoteBreakpoint::GetHitCount() const { return IsValued() ? IntMember(mirror_, "hit_count") : -1; }
bool RemoteBreakpoint::IsActive() const { return BoolMember(mirror_, "active"); }
MOXUnicodeString RemoteBreakpoint::GetScriptKey() const {
  return IsValued() ? ScriptName(mirror_, "script_name") : MOXUnicodeString();
}
std::vector<RemoteBreakpoint::Location> RemoteBreakpoint::GetLocations() const {
  std::vector<Location> locations;
  unsigned int count = LengthOf(mirror_, "actual_locations");
  for (unsigned int i = 0; i < count; ++i) {
    Object location = ElementOf(mirror_, "actual_locations", i);
    locations.push_back({IntMember(location, "line"), IntMember(location, "column"), IntMember(location, "script_id")});
  }
  return locations;
}

}  // namespace ES
