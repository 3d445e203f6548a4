// Script arrays and the Map and Set collections.
#pragma once

#include "ES/Object.h"

namespace v8 {
class Array;
}

namespace ES {

// Elements are read and written with the index operations of ES::Object.
class Array : public Object {
 public:
  typedef CopyablePersistent<v8::Array> ArrayHolder;

  Array(World* world = nullptr, ArrayHolder* handle = nullptr);
  Array(const Array& other) : Object(other) {}
  Array& operator=(const Array& other) {
    Value::operator=(other);
    return *this;
  }

  // An empty array (length 0).
  static Array New(World* world);
  static Array* NewPtr(World* world);
  // Checking: the same array when the value is one; otherwise unvalued, naming the value's world.
  static Array Cast(const Value& value);

  // 0 when unvalued (or when the handle was built on something that is not an array).
  unsigned int Length() const;
};

}  // namespace ES
