#include <v8.h>

#include <cstdio>
#include <string>
#include <type_traits>

#include "ES/Exception.h"
#include "ES/Function.h"
#include "ES/V8Universe.h"
#include "ES/V8World.h"
#include "common/ESTryCatch.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"

namespace ES {

namespace {

// Most calls pass few arguments: their local handles stay on the stack.
const size_t kInlineArguments = 4;

// Local handles on the call's arguments, in order; stops at the first argument that may not reach
// the engine (unvalued, or of another world) and reports its position. The arguments are read in
// place: the fixed-arity forms pass their handles without copying them, and the engine reads
// each one's global handle (which it copies as the call begins). An argument of the
// function's own life (the world's, which stands while the scope holds the lock) needs no
// further test.
class ArgumentList {
 public:
  template <class At>
  ArgumentList(v8::Isolate* isolate, World* world, const WorldLife* life, size_t count, At at) : count_(count) {
    if (count_ > kInlineArguments) heap_.resize(count_);
    v8::Local<v8::Value>* slots = Data();
    for (size_t i = 0; i < count_; ++i) {
      const Value& argument = at(i);
      if (!IsCellOfLife(argument.GetInternalValue(), life) && !IsOfWorld(argument, world)) {
        refused_ = static_cast<int>(i);
        return;
      }
      slots[i] = HeldValueInPlace(argument, isolate);
    }
  }

  // The position of the first refused argument, or -1.
  int Refused() const { return refused_; }
  int Count() const { return static_cast<int>(count_); }
  v8::Local<v8::Value>* Data() {
    if (count_ == 0) return nullptr;
    return count_ > kInlineArguments ? heap_.data() : inline_;
  }

 private:
  size_t count_;
  int refused_ = -1;
  v8::Local<v8::Value> inline_[kInlineArguments];
  std::vector<v8::Local<v8::Value>> heap_;
};

// The message text as a double-quoted script literal: quotes, backslashes and every character
// outside printable ASCII are escaped, so no function name can end the literal early.
std::u16string QuotedLiteral(const std::u16string& text) {
  std::u16string literal(u"\"");
  for (char16_t c : text) {
    if (c == u'"' || c == u'\\') {
      literal += u'\\';
      literal += c;
    } else if (c < 0x20 || c > 0x7E) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
      for (const char* e = escape; *e; ++e) literal += static_cast<char16_t>(*e);
    } else {
      literal += c;
    }
  }
  literal += u'"';
  return literal;
}

// Raises, through a one-statement script of the world, the TypeError of a call stopped at an
// unvalued argument; exception receives it as for any failed script.
void RaiseUnvaluedArgument(World* world, const MOXUnicodeString& functionName, int position, Exception* exception) {
  MOXUnicodeString message("Can not call '");
  message.Append(functionName);
  message.Append("' because given argument ");
  MOXUnicodeString number;
  number.BuildFromNum(static_cast<long long>(position), "%lld");
  message.Append(number);
  message.Append(" is not valued.");
  MOXUnicodeString source("throw new TypeError(");
  MOXUnicodeString literal;
  literal.BuildFromWChar(QuotedLiteral(message.GetText()).c_str());
  source.Append(literal);
  source.Append(");");
  world->Evaluate(source, exception);
}

std::vector<String> List(std::initializer_list<const String*> values) {
  std::vector<String> list;
  list.reserve(values.size());
  for (const String* value : values) list.push_back(*value);
  return list;
}

// The arguments of the fixed-arity forms, read through pointers to the caller's handles.
struct Pointers {
  std::initializer_list<const Value*> values;
  size_t Count() const { return values.size(); }
  const Value& operator()(size_t i) const { return *values.begin()[i]; }
};

struct Vector {
  const std::vector<Value>& values;
  size_t Count() const { return values.size(); }
  const Value& operator()(size_t i) const { return values[i]; }
};

// A host call consumes the universe's break-on-start request before any script runs.
void BreakBeforeRunning(World* world) { static_cast<V8World*>(world)->GetV8Universe()->BreakBeforeRunning(); }

// What `this` is: a receiver the host gave, the world's global object (the forms without a
// receiver, as for an unvalued one), or a new object (a construction).
struct CallOn {
  const Object* receiver;
};
struct CallOnGlobal {};
struct Construct {};

inline const Object* ReceiverOf(const CallOn& call) { return call.receiver; }
inline const Object* ReceiverOf(CallOnGlobal) { return nullptr; }
inline const Object* ReceiverOf(Construct) { return nullptr; }

// The call and the construction share everything but the engine call.
template <class Result, class Form, class Arguments>
Result Invoke(const Function& self, Form form, const Arguments& args, Exception* exception) {
  World* world = self.GetWorld();
  const Value::Holder* holder = self.GetInternalValue();
  const Object* receiver = ReceiverOf(form);
  if (!holder || holder->IsEmpty() || (receiver && receiver->IsValued() && receiver->GetWorld() != world))
    return Result(world, nullptr);
  // Inside a batch of the function's world the batch already knows that the world stands.
  const WorldLife* life = CellOf(holder)->life;
  const OpenBatch* batch = BatchHolding(world);
  if (!(batch && batch->life.get() == life) && (!life || !life->IsAlive())) {
    self.IsValued();  // reports the dead world
    return Result(world, nullptr);
  }
  WorldScope scope(batch, world, life);
  if (!scope.IsUsable()) return Result(world, nullptr);
  v8::Isolate* isolate = scope.GetIsolate();
  v8::Local<v8::Value> held = HeldValueInPlace(self, isolate);
  if (!held->IsFunction()) return Result(world, nullptr);
  v8::Local<v8::Function> function = held.As<v8::Function>();
  v8::Local<v8::Context> context = scope.GetContext();
  BreakBeforeRunning(world);

  v8::TryCatch tryCatch(isolate);
  tryCatch.SetVerbose(true);
  tryCatch.SetCaptureMessage(true);
  v8::Local<v8::Object> thisObject;
  if (!std::is_same<Form, Construct>::value) {
    if (receiver && receiver->IsValued())
      thisObject = HeldObject(scope, *receiver);
    else
      thisObject = batch ? batch->global : context->Global();
    if (thisObject.IsEmpty()) {
      FillException(world, isolate, tryCatch, exception);
      return Result(world, nullptr);
    }
  }
  ArgumentList argv(isolate, world, life, args.Count(), args);
  if (argv.Refused() >= 0) {
    if (exception) RaiseUnvaluedArgument(world, FromV8String(isolate, function->GetName()), argv.Refused(), exception);
    return Result(world, nullptr);
  }
  v8::MaybeLocal<v8::Value> result;
  if (std::is_same<Form, Construct>::value)
    result = function->NewInstance(context, argv.Count(), argv.Data()).FromMaybe(v8::Local<v8::Object>());
  else
    result = function->Call(context, thisObject, argv.Count(), argv.Data());
  v8::Local<v8::Value> value;
  if (!result.ToLocal(&value)) {
    FillException(world, isolate, tryCatch, exception);
    return Result(world, nullptr);
  }
  return FillHandle<Result>(world, isolate, value);
}

}  // namespace

Function::Function(World* world, FunctionHolder* handle) : Object(world, reinterpret_cast<ObjectHolder*>(handle)) {}

Value Function::Call(const Object& receiver, const std::vector<Value>& args, Exception* exception) const {
  return Invoke<Value>(*this, CallOn{&receiver}, Vector{args}, exception);
}
Value Function::Call(const Object& receiver, Exception* exception) const {
  return Invoke<Value>(*this, CallOn{&receiver}, Pointers{{}}, exception);
}
Value Function::Call(const Object& receiver, const Value& a1, Exception* exception) const {
  return Invoke<Value>(*this, CallOn{&receiver}, Pointers{{&a1}}, exception);
}
Value Function::Call(const Object& receiver, const Value& a1, const Value& a2, Exception* exception) const {
  return Invoke<Value>(*this, CallOn{&receiver}, Pointers{{&a1, &a2}}, exception);
}
Value Function::Call(const Object& receiver, const Value& a1, const Value& a2, const Value& a3,
                     Exception* exception) const {
  return Invoke<Value>(*this, CallOn{&receiver}, Pointers{{&a1, &a2, &a3}}, exception);
}
Value Function::Call(const Object& receiver, const Value& a1, const Value& a2, const Value& a3, const Value& a4,
                     Exception* exception) const {
  return Invoke<Value>(*this, CallOn{&receiver}, Pointers{{&a1, &a2, &a3, &a4}}, exception);
}
Value Function::Call(const std::vector<Value>& args, Exception* exception) const {
  return Invoke<Value>(*this, CallOnGlobal(), Vector{args}, exception);
}
Value Function::Call(Exception* exception) const {
  return Invoke<Value>(*this, CallOnGlobal(), Pointers{{}}, exception);
}
Value Function::Call(const Value& a1, Exception* exception) const {
  return Invoke<Value>(*this, CallOnGlobal(), Pointers{{&a1}}, exception);
}
Value Function::Call(const Value& a1, const Value& a2, Exception* exception) const {
  return Invoke<Value>(*this, CallOnGlobal(), Pointers{{&a1, &a2}}, exception);
}
Value Function::Call(const Value& a1, const Value& a2, const Value& a3, Exception* exception) const {
  return Invoke<Value>(*this, CallOnGlobal(), Pointers{{&a1, &a2, &a3}}, exception);
}
Value Function::Call(const Value& a1, const Value& a2, const Value& a3, const Value& a4, Exception* exception) const {
  return Invoke<Value>(*this, CallOnGlobal(), Pointers{{&a1, &a2, &a3, &a4}}, exception);
}

Object Function::CallAsConstructor(const std::vector<Value>& args, Exception* exception) const {
  return Invoke<Object>(*this, Construct(), Vector{args}, exception);
}
Object Function::CallAsConstructor(Exception* exception) const {
  return Invoke<Object>(*this, Construct(), Pointers{{}}, exception);
}
Object Function::CallAsConstructor(const Value& a1, Exception* exception) const {
  return Invoke<Object>(*this, Construct(), Pointers{{&a1}}, exception);
}
Object Function::CallAsConstructor(const Value& a1, const Value& a2, Exception* exception) const {
  return Invoke<Object>(*this, Construct(), Pointers{{&a1, &a2}}, exception);
}
Object Function::CallAsConstructor(const Value& a1, const Value& a2, const Value& a3, Exception* exception) const {
  return Invoke<Object>(*this, Construct(), Pointers{{&a1, &a2, &a3}}, exception);
}
Object Function::CallAsConstructor(const Value& a1, const Value& a2, const Value& a3, const Value& a4,
                                   Exception* exception) const {
  return Invoke<Object>(*this, Construct(), Pointers{{&a1, &a2, &a3, &a4}}, exception);
}

Function Function::New(World* world, const String& body, const std::vector<String>& parameters) {
  Function result(world, nullptr);
  if (!world || !IsOfWorld(body, world)) return result;
  for (const String& parameter : parameters)
    if (!IsOfWorld(parameter, world)) return result;
  WorldScope scope(world);
  if (!scope.IsUsable()) return result;
  v8::Isolate* isolate = scope.GetIsolate();
  v8::Local<v8::Context> context = scope.GetContext();
  v8::Local<v8::Function> constructor = static_cast<V8World*>(world)->GetFunctionConstructor(isolate);
  if (constructor.IsEmpty()) return result;
  // The script constructor takes the parameter names first and the body last.
  std::vector<v8::Local<v8::Value>> argv;
  argv.reserve(parameters.size() + 1);
  for (const String& parameter : parameters) argv.push_back(HeldValue(parameter, isolate));
  argv.push_back(HeldValue(body, isolate));
  v8::Local<v8::Object> made;
  if (!constructor->NewInstance(context, static_cast<int>(argv.size()), argv.data()).ToLocal(&made) ||
      !made->IsFunction())
    return result;
  return FillHandle<Function>(world, isolate, made);
}

Function Function::New(World* world, const String& body) { return New(world, body, std::vector<String>()); }
Function Function::New(World* world, const String& body, const String& p1) { return New(world, body, List({&p1})); }
Function Function::New(World* world, const String& body, const String& p1, const String& p2) {
  return New(world, body, List({&p1, &p2}));
}
Function Function::New(World* world, const String& body, const String& p1, const String& p2, const String& p3) {
  return New(world, body, List({&p1, &p2, &p3}));
}
Function Function::New(World* world, const String& body, const String& p1, const String& p2, const String& p3,
                       const String& p4) {
  return New(world, body, List({&p1, &p2, &p3, &p4}));
}

Function* Function::NewPtr(World* world, const String& body, const std::vector<String>& parameters) {
  return new Function(New(world, body, parameters));
}
Function* Function::NewPtr(World* world, const String& body) { return new Function(New(world, body)); }
Function* Function::NewPtr(World* world, const String& body, const String& p1) {
  return new Function(New(world, body, p1));
}
Function* Function::NewPtr(World* world, const String& body, const String& p1, const String& p2) {
  return new Function(New(world, body, p1, p2));
}
Function* Function::NewPtr(World* world, const String& body, const String& p1, const String& p2, const String& p3) {
  return new Function(New(world, body, p1, p2, p3));
}
Function* Function::NewPtr(World* world, const String& body, const String& p1, const String& p2, const String& p3,
                           const String& p4) {
  return new Function(New(world, body, p1, p2, p3, p4));
}

Function Function::Cast(const Value& value) { return CheckedCast<Function>(value, &Value::IsFunction, true); }

MOXUnicodeString Function::GetName() const {
  if (!IsValued()) return MOXUnicodeString();
  WorldScope scope(world_, holder_);
  v8::Local<v8::Value> held = HeldValue(*this, isolate_);
  if (!held->IsFunction()) return MOXUnicodeString();
  return FromV8String(isolate_, held.As<v8::Function>()->GetName());
}

void Function::SetName(const MOXUnicodeString& name) {
  if (!IsValued() || name.IsEmpty()) return;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Value> held = HeldValue(*this, isolate_);
  v8::Local<v8::String> text;
  if (!held->IsFunction() || !ToV8Name(isolate_, name, &text)) return;
  held.As<v8::Function>()->SetName(text);
}

}  // namespace ES
