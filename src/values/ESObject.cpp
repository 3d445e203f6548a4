#include <v8.h>

#include "ES/Object.h"
#include "ES/V8World.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"

namespace ES {

namespace {

// Native values as script values, by the conversion table of Set. An empty result (a refused
// text, an unvalued or foreign handle) makes the Set answer false without reaching the engine.
v8::Local<v8::Value> ToScript(v8::Isolate* isolate, World*, const MOXUnicodeString& value) {
  v8::Local<v8::String> text;
  // A refused text must come back as an empty handle, not as an empty string, since the callers
  // test IsEmpty to stop the store.
  if (!ToV8Text(isolate, value, &text)) return v8::Local<v8::Value>();
  return text;
}
v8::Local<v8::Value> ToScript(v8::Isolate* isolate, World* world, const Value& value) {
  // A handle of another world must not be turned into a local one here, so the world is tested
  // before the handle is read.
  if (!IsOfWorld(value, world)) return v8::Local<v8::Value>();
  return HeldValue(value, isolate);
}
v8::Local<v8::Value> ToScript(v8::Isolate* isolate, World*, int value) { return v8::Integer::New(isolate, value); }
v8::Local<v8::Value> ToScript(v8::Isolate* isolate, World*, unsigned int value) {
  // A separate overload keeps values above 2147483647 positive: 3000000000 through the signed one
  // would turn negative.
  return v8::Integer::NewFromUnsigned(isolate, value);
}
v8::Local<v8::Value> ToScript(v8::Isolate* isolate, World*, double value) { return v8::Number::New(isolate, value); }
v8::Local<v8::Value> ToScript(v8::Isolate* isolate, World*, long long value) {
  // Script numbers are doubles, exact for whole numbers only up to 2^53: 9007199254740993 is
  // stored as 9007199254740992.
  return v8::Number::New(isolate, static_cast<double>(value));
}
// Converted as unsigned, so values at or above 2^63 stay positive.
v8::Local<v8::Value> ToScript(v8::Isolate* isolate, World*, unsigned long long value) {
  // Large values are rounded as well: 18446744073709551615 is stored as 18446744073709551616.
  return v8::Number::New(isolate, static_cast<double>(value));
}
v8::Local<v8::Value> ToScript(v8::Isolate* isolate, World*, bool value) { return v8::Boolean::New(isolate, value); }
// Without this overload a text literal would pick the bool one, because pointer to bool is a
// built-in conversion and ranks before the one to MOXUnicodeString: "abc" would be stored as true.
v8::Local<v8::Value> ToScript(v8::Isolate* isolate, World* world, const char* value) {
  return ToScript(isolate, world, MOXUnicodeString(value));
}

// The attribute rule: an assignment for None, an own data property definition otherwise.
bool Store(const WorldScope& scope, v8::Local<v8::Object> object, v8::Local<v8::Name> key, v8::Local<v8::Value> value,
           Object::EPropertyAttribute attributes) {
  if (attributes == Object::None) return object->Set(scope.GetContext(), key, value).FromMaybe(false);
  return object->DefineOwnProperty(scope.GetContext(), key, value, static_cast<v8::PropertyAttribute>(attributes))
      .FromMaybe(false);
}

// Shared body of the Set overloads by name. T keeps the caller's exact type, and that type alone
// picks the ToScript overload, so a new native type needs an overload there as well as a Set.
template <class T>
bool SetByName(const Object& self, const MOXUnicodeString& name, const T& value,
               Object::EPropertyAttribute attributes) {
  if (!self.IsValued()) return false;
  WorldScope scope(self.GetWorld(), self.GetInternalValue());
  v8::Local<v8::Object> object = HeldObject(scope, self);
  v8::Local<v8::String> key;
  // The object is tested and the name converted before the value, so a refused name ends the call
  // with nothing converted or stored.
  if (object.IsEmpty() || !ToV8Name(scope.GetIsolate(), name, &key)) return false;
  v8::Local<v8::Value> converted = ToScript(scope.GetIsolate(), self.GetWorld(), value);
  if (converted.IsEmpty()) return false;
  return Store(scope, object, key, converted, attributes);
}

// The indexed twin of SetByName. It takes no attributes, so it is an assignment in each case and
// can run setters. Index 5 and the name "5" mean the same property.
template <class T>
bool SetByIndex(const Object& self, unsigned int index, const T& value) {
  if (!self.IsValued()) return false;
  WorldScope scope(self.GetWorld(), self.GetInternalValue());
  v8::Local<v8::Object> object = HeldObject(scope, self);
  if (object.IsEmpty()) return false;
  v8::Local<v8::Value> converted = ToScript(scope.GetIsolate(), self.GetWorld(), value);
  if (converted.IsEmpty()) return false;
  return object->Set(scope.GetContext(), index, converted).FromMaybe(false);
}

// Reverse of the cast in Store, with the same need for matching bits. A failed query turns into
// None, which a plain property without attributes gives too.
Object::EPropertyAttribute ToAttributes(v8::Maybe<v8::PropertyAttribute> attributes) {
  return static_cast<Object::EPropertyAttribute>(attributes.FromMaybe(v8::None));
}

}  // namespace

// The pointer is only relabelled for the base class and no script type is tested. Derived classes
// such as Date and Map pass their handles up through here in the same way, so the holder types
// must stay interchangeable.
Object::Object(World* world, ObjectHolder* handle) : Value(world, reinterpret_cast<Holder*>(handle)) {}

Object Object::Cast(const Value& value) {
  // An unvalued input returns a default Object before its world is asked for; the failures in New
  // instead keep the world they were given.
  if (!value.IsValued()) return Object();
  World* world = value.GetWorld();
  WorldScope scope(world);
  return FillHandle<Object>(world, scope.GetIsolate(), HeldObject(scope, value));
}

Object Object::New(World* world) {
  Object result(world, nullptr);
  if (!world) return result;
  WorldScope scope(world);
  if (!scope.IsUsable()) return result;
  return FillHandle<Object>(world, scope.GetIsolate(), v8::Object::New(scope.GetIsolate()));
}

// The caller owns the result and must delete it. A failed New still gives a pointer that is not
// null, to an unvalued object, so test IsValued and not the pointer.
Object* Object::NewPtr(World* world) { return new Object(New(world)); }

Value Object::Get(const Value& key) const {
  if (!IsValued() || !IsOfWorld(key, world_)) return Value(world_, nullptr);
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  v8::Local<v8::Value> result;
  // The key goes to the engine as it is, so a symbol works here, unlike in the form that takes a
  // name. Reading may run a getter; if it throws, the result is unvalued.
  if (object.IsEmpty() || !object->Get(scope.GetContext(), HeldValue(key, isolate_)).ToLocal(&result))
    return Value(world_, nullptr);
  return FillHandle<Value>(world_, isolate_, result);
}

Value Object::Get(const MOXUnicodeString& name) const {
  if (!IsValued()) return Value(world_, nullptr);
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  v8::Local<v8::String> key;
  v8::Local<v8::Value> result;
  // The tests run left to right and each fills what the next one needs: the object, then the key,
  // then the result. A property that does not exist is no failure and yields script undefined.
  if (object.IsEmpty() || !ToV8Name(isolate_, name, &key) || !object->Get(scope.GetContext(), key).ToLocal(&result))
    return Value(world_, nullptr);
  return FillHandle<Value>(world_, isolate_, result);
}

Value Object::Get(unsigned int index) const {
  if (!IsValued()) return Value(world_, nullptr);
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  v8::Local<v8::Value> result;
  if (object.IsEmpty() || !object->Get(scope.GetContext(), index).ToLocal(&result)) return Value(world_, nullptr);
  return FillHandle<Value>(world_, isolate_, result);
}

bool Object::Has(const MOXUnicodeString& name) const {
  if (!IsValued()) return false;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  v8::Local<v8::String> key;
  if (object.IsEmpty() || !ToV8Name(isolate_, name, &key)) return false;
  // Inherited properties count: for a plain object Has("toString") is true, while
  // HasOwnProperty("toString") is false.
  return object->Has(scope.GetContext(), key).FromMaybe(false);
}

bool Object::Has(unsigned int index) const {
  if (!IsValued()) return false;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  return !object.IsEmpty() && object->Has(scope.GetContext(), index).FromMaybe(false);
}

bool Object::HasOwnProperty(const MOXUnicodeString& name) const {
  if (!IsValued()) return false;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  v8::Local<v8::String> key;
  if (object.IsEmpty() || !ToV8Name(isolate_, name, &key)) return false;
  // Looks at the object alone and not at its prototype chain.
  return object->HasOwnProperty(scope.GetContext(), key).FromMaybe(false);
}

Object::EPropertyAttribute Object::GetPropertyAttributes(const MOXUnicodeString& name) const {
  if (!IsValued()) return None;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  v8::Local<v8::String> key;
  if (object.IsEmpty() || !ToV8Name(isolate_, name, &key)) return None;
  // A property that does not exist also gives None, so ask Has first when the difference matters.
  return ToAttributes(object->GetPropertyAttributes(scope.GetContext(), key));
}

Object::EPropertyAttribute Object::GetPropertyAttributes(const Value& key) const {
  if (!IsValued() || !IsOfWorld(key, world_)) return None;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  if (object.IsEmpty()) return None;
  return ToAttributes(object->GetPropertyAttributes(scope.GetContext(), HeldValue(key, isolate_)));
}

Value Object::GetPropertyNames() const {
  if (!IsValued()) return Value(world_, nullptr);
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  v8::Local<v8::Array> names;
  // Lists enumerable text and index keys, inherited ones included, and leaves out symbols. The
  // array is returned as a plain Value, so the caller has to cast it to use it as one.
  if (object.IsEmpty() || !object->GetPropertyNames(scope.GetContext()).ToLocal(&names)) return Value(world_, nullptr);
  return FillHandle<Value>(world_, isolate_, names);
}

Value Object::GetOwnPropertyNames() const {
  if (!IsValued()) return Value(world_, nullptr);
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  v8::Local<v8::Array> names;
  // Same listing without the prototype chain: for an object {a: 1} whose prototype has an
  // enumerable b, this gives only a, and GetPropertyNames gives both.
  if (object.IsEmpty() || !object->GetOwnPropertyNames(scope.GetContext()).ToLocal(&names))
    return Value(world_, nullptr);
  return FillHandle<Value>(world_, isolate_, names);
}

Value Object::GetPrototype() {
  if (!IsValued()) return Value(world_, nullptr);
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  if (object.IsEmpty()) return Value(world_, nullptr);
  // At the end of the chain the engine answers script null, which is passed on as a value; the
  // null handle above is kept for failure.
  return FillHandle<Value>(world_, isolate_, object->GetPrototype());
}

MOXUnicodeString Object::GetConstructorName() {
  if (!IsValued()) return MOXUnicodeString();
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  if (object.IsEmpty()) return MOXUnicodeString();
  return FromV8String(isolate_, object->GetConstructorName());
}

bool Object::Set(const MOXUnicodeString& name, const MOXUnicodeString& value, EPropertyAttribute attributes) {
  return SetByName(*this, name, value, attributes);
}
bool Object::Set(const MOXUnicodeString& name, const Value& value, EPropertyAttribute attributes) {
  return SetByName(*this, name, value, attributes);
}
bool Object::Set(const MOXUnicodeString& name, int value, EPropertyAttribute attributes) {
  return SetByName(*this, name, value, attributes);
}
bool Object::Set(const MOXUnicodeString& name, unsigned int value, EPropertyAttribute attributes) {
  return SetByName(*this, name, value, attributes);
}
bool Object::Set(const MOXUnicodeString& name, double value, EPropertyAttribute attributes) {
  return SetByName(*this, name, value, attributes);
}
bool Object::Set(const MOXUnicodeString& name, long long value, EPropertyAttribute attributes) {
  return SetByName(*this, name, value, attributes);
}
bool Object::Set(const MOXUnicodeString& name, unsigned long long value, EPropertyAttribute attributes) {
  return SetByName(*this, name, value, attributes);
}
bool Object::Set(const MOXUnicodeString& name, bool value, EPropertyAttribute attributes) {
  return SetByName(*this, name, value, attributes);
}
bool Object::Set(const MOXUnicodeString& name, const char* value, EPropertyAttribute attributes) {
  return SetByName(*this, name, value, attributes);
}

bool Object::Set(const Value& key, const Value& value, EPropertyAttribute attributes) {
  // Both handles are tested before the scope opens, because each is read further down as a local
  // handle of this world.
  if (!IsValued() || !IsOfWorld(key, world_) || !IsOfWorld(value, world_)) return false;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  if (object.IsEmpty()) return false;
  v8::Local<v8::Value> keyValue = HeldValue(key, isolate_);
  // With None the key needs no conversion, so symbols are accepted as keys on this path only.
  if (attributes == None) return object->Set(scope.GetContext(), keyValue, HeldValue(value, isolate_)).FromMaybe(false);
  // A definition takes a property name; a symbol has no string form and cannot be one here.
  v8::Local<v8::String> name;
  // The symbol test comes first because converting a symbol to text throws. Other keys become
  // names, so the number 5 defines "5"; an object key may run its own toString, and if that throws
  // the answer is false.
  if (keyValue->IsSymbol() || !keyValue->ToString(scope.GetContext()).ToLocal(&name)) return false;
  return Store(scope, object, name, HeldValue(value, isolate_), attributes);
}

bool Object::Set(unsigned int index, const MOXUnicodeString& value) { return SetByIndex(*this, index, value); }
bool Object::Set(unsigned int index, const Value& value) { return SetByIndex(*this, index, value); }
bool Object::Set(unsigned int index, int value) { return SetByIndex(*this, index, value); }
bool Object::Set(unsigned int index, unsigned int value) { return SetByIndex(*this, index, value); }
bool Object::Set(unsigned int index, double value) { return SetByIndex(*this, index, value); }
bool Object::Set(unsigned int index, long long value) { return SetByIndex(*this, index, value); }
bool Object::Set(unsigned int index, unsigned long long value) { return SetByIndex(*this, index, value); }
bool Object::Set(unsigned int index, bool value) { return SetByIndex(*this, index, value); }
bool Object::Set(unsigned int index, const char* value) { return SetByIndex(*this, index, value); }

bool Object::Remove(const MOXUnicodeString& name) {
  if (!IsValued()) return false;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  v8::Local<v8::String> key;
  if (object.IsEmpty() || !ToV8Name(isolate_, name, &key)) return false;
  // True means that the property is gone, not that it was there: removing an unknown name also
  // succeeds. A property that may not be deleted gives false. Map::Delete differs, answering false
  // for an absent key.
  return object->Delete(scope.GetContext(), key).FromMaybe(false);
}

bool Object::Remove(unsigned int index) {
  if (!IsValued()) return false;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  return !object.IsEmpty() && object->Delete(scope.GetContext(), index).FromMaybe(false);
}

bool Object::SetPrototype(const Value& prototype) {
  // To take the prototype away, pass script null; an unvalued handle is refused here.
  if (!IsValued() || !IsOfWorld(prototype, world_)) return false;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> object = HeldObject(scope, *this);
  v8::Local<v8::Value> value = HeldValue(prototype, isolate_);
  // The engine takes only an object or null here; anything else would reach it unchecked.
  if (object.IsEmpty() || !(value->IsObject() || value->IsNull())) return false;
  // The engine can still refuse, for example when the new prototype would close a loop in the
  // chain, and that ends as false.
  return object->SetPrototype(scope.GetContext(), value).FromMaybe(false);
}

}  // namespace ES
