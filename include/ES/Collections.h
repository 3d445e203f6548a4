// Script arrays and the Map and Set collections. Their kind-specific operations hide the property
// operations of ES::Object of the same name; those stay reachable through an ES::Object&.
#pragma once

#include "ES/ESExport.h"
#include "ES/Object.h"

namespace v8 {
class Array;
class Map;
class Set;
}  // namespace v8

namespace ES {

// Elements are read and written with the index operations of ES::Object.
class ES_EXPORT Array : public Object {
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

// Operations taking a value need it valued and of this handle's world; otherwise they answer
// their empty result without the engine.
class ES_EXPORT Map : public Object {
 public:
  typedef CopyablePersistent<v8::Map> MapHolder;

  Map(World* world = nullptr, MapHolder* handle = nullptr);
  Map(const Map& other) : Object(other) {}
  // Assignment only releases or replaces the handle: the script map keeps its entries.
  Map& operator=(const Map& other) {
    Value::operator=(other);
    return *this;
  }

  static Map New(World* world);
  static Map* NewPtr(World* world);
  // Checking: the same map; otherwise unvalued without world.
  static Map Cast(const Value& value);

  // undefined for an absent key.
  Value Get(const Value& key);
  // This same map, or unvalued (naming this world) when refused.
  Map Set(const Value& key, const Value& value);
  bool Has(const Value& key);
  // true when the key was present.
  bool Delete(const Value& key);
  unsigned int Size() const;
  // Empties the script map; the handle stays valued.
  void Clear() override;
  // key, value, key, value ... in insertion order.
  Array AsArray() const;
};

class ES_EXPORT Set : public Object {
 public:
  typedef CopyablePersistent<v8::Set> SetHolder;

  Set(World* world = nullptr, SetHolder* handle = nullptr);
  Set(const Set& other) : Object(other) {}
  // Assignment only releases or replaces the handle: the script set keeps its values.
  Set& operator=(const Set& other) {
    Value::operator=(other);
    return *this;
  }

  static Set New(World* world);
  static Set* NewPtr(World* world);
  // Checking: the same set; otherwise unvalued without world.
  static Set Cast(const Value& value);

  // This same set, or unvalued (naming this world) when refused.
  Set Add(const Value& value);
  bool Has(const Value& value);
  bool Delete(const Value& value);
  unsigned int Size() const;
  // Empties the script set; the handle stays valued.
  void Clear() override;
  // The values in insertion order.
  Array AsArray() const;
};

}  // namespace ES
