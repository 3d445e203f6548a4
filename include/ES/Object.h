// A script object: properties by name, index or any script key, their attributes, the name
// lists, the prototype and the constructor name.
#pragma once

#include "ES/ESExport.h"
#include "ES/Value.h"

namespace ES {

// Every operation enters the handle's world for its V8 calls and answers its empty result (an
// unvalued value naming this world, false, None, empty text) when the handle is unvalued, when a
// handle argument is unvalued or of another world, or when the engine raised an exception. The
// exception itself is left to the engine (reported to the world's message listeners, or passed
// on to the calling script inside a native callback).
class ES_EXPORT Object : public Value {
 public:
  typedef CopyablePersistent<v8::Object> ObjectHolder;

  // Passed unchanged to and from the engine's property attributes.
  enum EPropertyAttribute { None = 0, ReadOnly = 1, DontEnum = 2, DontDelete = 4 };

  Object(World* world = nullptr, ObjectHolder* handle = nullptr);
  Object(const Object& other) : Value(other) {}
  Object& operator=(const Object& other) {
    Value::operator=(other);
    return *this;
  }

  // Converts with ToObject: a primitive gives its wrapper object. An unvalued source gives
  // Object(nullptr, nullptr); undefined and null give an unvalued handle naming the world.
  static Object Cast(const Value& value);
  static Object New(World* world);
  static Object* NewPtr(World* world);

  Value Get(const Value& key) const;
  Value Get(const MOXUnicodeString& name) const;
  Value Get(unsigned int index) const;
  // The script `in` test: own or inherited.
  bool Has(const MOXUnicodeString& name) const;
  bool Has(unsigned int index) const;
  bool HasOwnProperty(const MOXUnicodeString& name) const;
  // None for an absent property.
  EPropertyAttribute GetPropertyAttributes(const MOXUnicodeString& name) const;
  EPropertyAttribute GetPropertyAttributes(const Value& key) const;
  // Enumerable names, as a value holding a script array (ES::Array::Cast indexes it).
  Value GetPropertyNames() const;
  Value GetOwnPropertyNames() const;
  // A valued handle on null when the object has no prototype.
  Value GetPrototype();
  MOXUnicodeString GetConstructorName();

  // With None the value is assigned (setters run, inherited read-only properties refuse it);
  // with any other attributes it is defined as an own data property with exactly those
  // attributes (an accessor is replaced, no setter runs). Names end at their first NUL.
  bool Set(const MOXUnicodeString& name, const MOXUnicodeString& value, EPropertyAttribute attributes = None);
  bool Set(const MOXUnicodeString& name, const Value& value, EPropertyAttribute attributes = None);
  bool Set(const MOXUnicodeString& name, int value, EPropertyAttribute attributes = None);
  bool Set(const MOXUnicodeString& name, unsigned int value, EPropertyAttribute attributes = None);
  bool Set(const MOXUnicodeString& name, double value, EPropertyAttribute attributes = None);
  bool Set(const MOXUnicodeString& name, long long value, EPropertyAttribute attributes = None);
  bool Set(const MOXUnicodeString& name, unsigned long long value, EPropertyAttribute attributes = None);
  bool Set(const MOXUnicodeString& name, bool value, EPropertyAttribute attributes = None);
  // Text literals are stored as strings; without this overload they would convert to bool.
  bool Set(const MOXUnicodeString& name, const char* value, EPropertyAttribute attributes = None);
  // With attributes the key is converted to a property name first; a symbol key cannot be
  // defined that way and gives false.
  bool Set(const Value& key, const Value& value, EPropertyAttribute attributes = None);
  bool Set(unsigned int index, const MOXUnicodeString& value);
  bool Set(unsigned int index, const Value& value);
  bool Set(unsigned int index, int value);
  bool Set(unsigned int index, unsigned int value);
  bool Set(unsigned int index, double value);
  bool Set(unsigned int index, long long value);
  bool Set(unsigned int index, unsigned long long value);
  bool Set(unsigned int index, bool value);
  bool Set(unsigned int index, const char* value);
  bool Remove(const MOXUnicodeString& name);
  bool Remove(unsigned int index);
  // The prototype must be an object or null.
  bool SetPrototype(const Value& prototype);
};

}  // namespace ES
