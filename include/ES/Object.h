// A script object.
#pragma once

#include "ES/Value.h"

namespace ES {

class Object : public Value {
 public:
  typedef CopyablePersistent<v8::Object> ObjectHolder;

  Object(World* world = nullptr, ObjectHolder* handle = nullptr);
  Object(const Object& other) : Value(other) {}
  Object& operator=(const Object& other) {
    Value::operator=(other);
    return *this;
  }

  // Converts with ToObject; an unvalued source gives Object(nullptr, nullptr).
  static Object Cast(const Value& value);
  static Object New(World* world);
  static Object* NewPtr(World* world);
};

}  // namespace ES
