// A script function: calls with or without receiver, construction, functions made from source.
#pragma once

#include <vector>

#include "ES/ESExport.h"
#include "ES/Object.h"
#include "ES/Primitives.h"

namespace v8 {
class Function;
}

namespace ES {

// The calls are the value API's only operations that hand a script failure back: exception, when
// given, receives it (and is left untouched on success). An argument that is unvalued, or of
// another world, stops the call before the function runs; with exception given, it receives the
// TypeError "Can not call '<name>' because given argument <i> is not valued." (i zero-based).
// A receiver of another world also stops the call, without an exception.
class ES_EXPORT Function : public Object {
 public:
  typedef CopyablePersistent<v8::Function> FunctionHolder;

  Function(World* world = nullptr, FunctionHolder* handle = nullptr);
  Function(const Function& other) : Object(other) {}
  Function& operator=(const Function& other) {
    Value::operator=(other);
    return *this;
  }

  // An unvalued receiver makes `this` the world's global object.
  Value Call(const Object& receiver, const std::vector<Value>& args, Exception* exception = nullptr) const;
  Value Call(const Object& receiver, Exception* exception = nullptr) const;
  Value Call(const Object& receiver, const Value& a1, Exception* exception = nullptr) const;
  Value Call(const Object& receiver, const Value& a1, const Value& a2, Exception* exception = nullptr) const;
  Value Call(const Object& receiver, const Value& a1, const Value& a2, const Value& a3,
             Exception* exception = nullptr) const;
  Value Call(const Object& receiver, const Value& a1, const Value& a2, const Value& a3, const Value& a4,
             Exception* exception = nullptr) const;
  // With the world's global object as receiver.
  Value Call(const std::vector<Value>& args, Exception* exception = nullptr) const;
  Value Call(Exception* exception = nullptr) const;
  Value Call(const Value& a1, Exception* exception = nullptr) const;
  Value Call(const Value& a1, const Value& a2, Exception* exception = nullptr) const;
  Value Call(const Value& a1, const Value& a2, const Value& a3, Exception* exception = nullptr) const;
  Value Call(const Value& a1, const Value& a2, const Value& a3, const Value& a4, Exception* exception = nullptr) const;

  // The script `new`; the result is an object or unvalued.
  Object CallAsConstructor(const std::vector<Value>& args, Exception* exception = nullptr) const;
  Object CallAsConstructor(Exception* exception = nullptr) const;
  Object CallAsConstructor(const Value& a1, Exception* exception = nullptr) const;
  Object CallAsConstructor(const Value& a1, const Value& a2, Exception* exception = nullptr) const;
  Object CallAsConstructor(const Value& a1, const Value& a2, const Value& a3, Exception* exception = nullptr) const;
  Object CallAsConstructor(const Value& a1, const Value& a2, const Value& a3, const Value& a4,
                           Exception* exception = nullptr) const;

  // The script `new Function(p1, ..., pn, body)`: the body comes first here, last there. A
  // syntax error, or an unvalued body or parameter name, gives an unvalued handle.
  static Function New(World* world, const String& body, const std::vector<String>& parameters);
  static Function New(World* world, const String& body);
  static Function New(World* world, const String& body, const String& p1);
  static Function New(World* world, const String& body, const String& p1, const String& p2);
  static Function New(World* world, const String& body, const String& p1, const String& p2, const String& p3);
  static Function New(World* world, const String& body, const String& p1, const String& p2, const String& p3,
                      const String& p4);
  static Function* NewPtr(World* world, const String& body, const std::vector<String>& parameters);
  static Function* NewPtr(World* world, const String& body);
  static Function* NewPtr(World* world, const String& body, const String& p1);
  static Function* NewPtr(World* world, const String& body, const String& p1, const String& p2);
  static Function* NewPtr(World* world, const String& body, const String& p1, const String& p2, const String& p3);
  static Function* NewPtr(World* world, const String& body, const String& p1, const String& p2, const String& p3,
                          const String& p4);
  // Checking: the same function; otherwise unvalued, naming the value's world.
  static Function Cast(const Value& value);

  // "" for an anonymous function.
  MOXUnicodeString GetName() const;
  // An empty name is ignored.
  void SetName(const MOXUnicodeString& name);
};

}  // namespace ES
