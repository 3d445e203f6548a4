#include "debugger/client/MirrorReading.h"

namespace ES {
namespace MirrorReading {

Object ObjectMember(const Object& mirror, const char* name) {
  if (!mirror.IsValued()) return Object();
  Value member = mirror.Get(MOXUnicodeString(name));
  if (!member.IsObject()) return Object();
  return Object::Cast(member);
}

int IntMember(const Object& mirror, const char* name) {
  if (!mirror.IsValued()) return 0;
  Value member = mirror.Get(MOXUnicodeString(name));
  return member.IsNumber() ? member.ToInt32() : 0;
}

bool BoolMember(const Object& mirror, const char* name) {
  if (!mirror.IsValued()) return false;
  return mirror.Get(MOXUnicodeString(name)).IsTrue();
}

double NumberMember(const Object& mirror, const char* name) {
  if (!mirror.IsValued()) return 0.0;
  Value member = mirror.Get(MOXUnicodeString(name));
  return member.IsNumber() ? member.ToNumber() : 0.0;
}

MOXUnicodeString TextMember(const Object& mirror, const char* name) {
  if (!mirror.IsValued()) return MOXUnicodeString();
  Value member = mirror.Get(MOXUnicodeString(name));
  return member.IsString() ? member.ToString() : MOXUnicodeString();
}

bool IsNullText(const MOXUnicodeString& text) { return text == "null" || text == "undefined"; }

MOXUnicodeString ScriptName(const Object& mirror, const char* name) {
  Value member = mirror.IsValued() ? mirror.Get(MOXUnicodeString(name)) : Value();
  if (!member.IsString() || IsNullText(member.ToString())) return "unnamed";
  return member.ToString();
}

int RefMember(const Object& mirror, const char* name) { return IntMember(ObjectMember(mirror, name), "ref"); }

}  // namespace MirrorReading
}  // namespace ES
