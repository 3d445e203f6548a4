/*
 * Answers type tests, conversions and comparisons on a script value held in a cell, and makes
 * values from JSON, null and undefined. What needs only the value opens an IsolateScope; what
 * needs a context, often because it can run script, opens a WorldScope and gives up when that is
 * not usable. The plain conversions swallow a script's exception and answer zero or an empty text,
 * while the JSON functions pass it to the caller. A new result is turned into a handle by
 * MakeHandle before the scope ends.
 */
#include <v8.h>

#include "ES/Exception.h"
#include "ES/V8Universe.h"
#include "ES/V8World.h"
#include "ES/Value.h"
#include "common/ESLayout.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "common/ESTryCatch.h"
#include "engine/ESHandles.h"
#include "engine/ESScopes.h"

namespace ES {

namespace {
const char* const kSource = "ESValue";
}  // namespace

void ReportDeadWorld(const char* source, std::atomic<bool>& reported) {
  // The exchange lets one caller per flag through, even when threads race: the first gets false
  // and logs, later ones get true and return.
  if (reported.exchange(true)) return;
  ES_LOG_ERROR(source, messages::kAHandleOfADisposedWorldOrUniverseWasUsed);
}

Value::Value(World* world, Holder* handle) : world_(world), holder_(nullptr), isolate_(nullptr) {
  if (!world && !handle) return;
  isolate_ = WorldIsolate(world);
  holder_ = NewCellFrom(world, isolate_, handle);
}

Value::Value(const Value& other) : world_(other.world_), holder_(nullptr), isolate_(other.isolate_) {
  if (other.IsValued()) AssignCell(holder_, isolate_, other.holder_);
}

Value& Value::operator=(const Value& other) {
  if (this == &other) return *this;
  // Assigning an unvalued handle empties this one and leaves world_ null; the other's world is not
  // taken over.
  if (!other.IsValued()) {
    ReleaseHandle();
    return *this;
  }
  // A handle of another isolate must be reset before isolate_ changes, because ReleaseHandle locks
  // the isolate that isolate_ names.
  if (holder_ && !holder_->IsEmpty() && isolate_ != other.isolate_) ReleaseHandle();
  world_ = other.world_;
  isolate_ = other.isolate_;
  AssignCell(holder_, isolate_, other.holder_);
  return *this;
}

Value::~Value() {
  // Outside the isolate's lock the release waits for the next scope on the isolate.
  if (holder_ && !ReleaseCell(isolate_, holder_)) ES_LOG_WARNING(kSource, messages::kValueDestructorAfterItsUniverse);
}

void Value::ReleaseHandle() {
  if (!IsValued()) return;
  IsolateScope scope(isolate_);
  holder_->Reset();
  world_ = nullptr;
}

void Value::Clear() { ReleaseHandle(); }

bool Value::IsValued() const { return IsCellValued(holder_, kSource); }

// These tests look at the value alone and run no script, so they need neither a context nor a
// TryCatch. An unvalued handle answers false to each of them, IsUndefined and IsNull included:
// holding nothing is not the same as holding undefined.
#define ES_PLAIN_TEST(Name)                \
  bool Value::Name() const {               \
    if (!IsValued()) return false;         \
    IsolateScope scope(isolate_);          \
    return holder_->Get(isolate_)->Name(); \
  }
ES_PLAIN_TEST(IsArgumentsObject)
ES_PLAIN_TEST(IsArray)
ES_PLAIN_TEST(IsArrayBuffer)
ES_PLAIN_TEST(IsArrayBufferView)
ES_PLAIN_TEST(IsAsyncFunction)
ES_PLAIN_TEST(IsDate)
ES_PLAIN_TEST(IsFalse)
ES_PLAIN_TEST(IsFloat32Array)
ES_PLAIN_TEST(IsFloat64Array)
ES_PLAIN_TEST(IsFunction)
ES_PLAIN_TEST(IsGeneratorFunction)
ES_PLAIN_TEST(IsInt16Array)
ES_PLAIN_TEST(IsInt32)
ES_PLAIN_TEST(IsInt32Array)
ES_PLAIN_TEST(IsInt8Array)
ES_PLAIN_TEST(IsMap)
ES_PLAIN_TEST(IsMapIterator)
ES_PLAIN_TEST(IsName)
ES_PLAIN_TEST(IsNativeError)
ES_PLAIN_TEST(IsNull)
ES_PLAIN_TEST(IsObject)
ES_PLAIN_TEST(IsPromise)
ES_PLAIN_TEST(IsProxy)
ES_PLAIN_TEST(IsRegExp)
ES_PLAIN_TEST(IsSet)
ES_PLAIN_TEST(IsSetIterator)
ES_PLAIN_TEST(IsSymbol)
ES_PLAIN_TEST(IsTrue)
ES_PLAIN_TEST(IsUint16Array)
ES_PLAIN_TEST(IsUint32)
ES_PLAIN_TEST(IsUint32Array)
ES_PLAIN_TEST(IsUint8Array)
ES_PLAIN_TEST(IsUint8ClampedArray)
ES_PLAIN_TEST(IsUndefined)
ES_PLAIN_TEST(IsWeakMap)
ES_PLAIN_TEST(IsWeakSet)
#undef ES_PLAIN_TEST

bool Value::IsBoolean() const {
  if (!IsValued()) return false;
  IsolateScope scope(isolate_);
  v8::Local<v8::Value> value = holder_->Get(isolate_);
  // Wrapper objects count too: new Boolean(false) is a boolean here, although IsFalse says no to
  // it. IsNumber and IsString follow the same rule.
  return value->IsBoolean() || value->IsBooleanObject();
}

bool Value::IsNumber() const {
  if (!IsValued()) return false;
  IsolateScope scope(isolate_);
  v8::Local<v8::Value> value = holder_->Get(isolate_);
  return value->IsNumber() || value->IsNumberObject();
}

bool Value::IsString() const {
  if (!IsValued()) return false;
  IsolateScope scope(isolate_);
  v8::Local<v8::Value> value = holder_->Get(isolate_);
  return value->IsString() || value->IsStringObject();
}

bool Value::IsDerivedFromObject() const { return IsObject(); }

bool Value::IsNativeObject() const {
  if (!IsValued()) return false;
  IsolateScope scope(isolate_);
  v8::Local<v8::Value> value = holder_->Get(isolate_);
  // The object test must come first, as the cast is valid only for objects. The field count must
  // match exactly; an object with more or fewer internal fields is not taken for a wrapper.
  return value->IsObject() && value.As<v8::Object>()->InternalFieldCount() == kWrapperFieldCount;
}

bool Value::IsNativeFunction() const {
  if (!IsValued()) return false;
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return false;
  v8::Local<v8::Value> value = holder_->Get(isolate_);
  if (!value->IsFunction()) return false;
  v8::Local<v8::Private> key = NativeSignatureKey(isolate_);
  if (key.IsEmpty()) return false;
  v8::Local<v8::Value> signature;
  // The mark is a private property, which scripts cannot see or forge by name. A function without
  // it reads as undefined, which is not an External, so the answer is false.
  return value.As<v8::Object>()->GetPrivate(scope.GetContext(), key).ToLocal(&signature) && signature->IsExternal();
}

// Only the primitive true gives true. The language's truthiness is not applied: 1, a non-empty
// string and new Boolean(true) all give false.
bool Value::ToBoolean() const { return IsTrue(); }

int Value::ToInt32() const {
  if (!IsValued()) return 0;
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return 0;
  v8::TryCatch tryCatch(isolate_);
  // The conversion can call a script's valueOf; if that throws, the TryCatch keeps the exception
  // from the host and 0 is returned. Large numbers wrap modulo 2^32, so 4294967297 gives 1.
  return holder_->Get(isolate_)->Int32Value(scope.GetContext()).FromMaybe(0);
}

unsigned Value::ToUint32() const {
  if (!IsValued()) return 0;
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return 0;
  v8::TryCatch tryCatch(isolate_);
  // Wraps as ToInt32 does, but without a sign: -1 gives 4294967295.
  return holder_->Get(isolate_)->Uint32Value(scope.GetContext()).FromMaybe(0);
}

double Value::ToNumber() const {
  if (!IsValued()) return 0.0;
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return 0.0;
  v8::TryCatch tryCatch(isolate_);
  // The fallback stands for a conversion that threw, as for a symbol. Text that is no number
  // converts without an error, so "abc" gives NaN and not 0.
  return holder_->Get(isolate_)->NumberValue(scope.GetContext()).FromMaybe(0.0);
}

MOXUnicodeString Value::ToString() const {
  if (!IsValued()) return MOXUnicodeString();
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return MOXUnicodeString();
  v8::TryCatch tryCatch(isolate_);
  v8::Local<v8::String> text;
  if (!holder_->Get(isolate_)->ToString(scope.GetContext()).ToLocal(&text)) return MOXUnicodeString();
  return FromV8String(isolate_, text);
}

MOXUnicodeString Value::ToJSON(Exception* exception) const {
  if (!IsValued()) return MOXUnicodeString();
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return MOXUnicodeString();
  v8::TryCatch tryCatch(isolate_);
  // The engine's own JSON, whatever a script did to the global JSON object.
  v8::Local<v8::String> result;
  // Getters and toJSON methods run here and can throw, and a cyclic object throws as well.
  // FillException must read the error while tryCatch still lives.
  if (!v8::JSON::Stringify(scope.GetContext(), holder_->Get(isolate_)).ToLocal(&result)) {
    FillException(world_, isolate_, tryCatch, exception);
    return MOXUnicodeString();
  }
  // A value without JSON text (undefined, a function) comes back as the text "undefined", which
  // no JSON text is.
  MOXUnicodeString text = FromV8String(isolate_, result);
  // A string value "undefined" is not lost: its JSON text includes the quotes, 11 characters
  // against 9.
  return text == MOXUnicodeString("undefined") ? MOXUnicodeString() : text;
}

bool Value::Equals(const Value& other) const {
  // A handle means nothing in another isolate, so such values are unequal without being read. Two
  // worlds on one isolate can still be compared.
  if (!IsValued() || !other.IsValued() || other.isolate_ != isolate_) return false;
  WorldScope scope(world_, holder_);
  if (!scope.IsUsable()) return false;
  v8::TryCatch tryCatch(isolate_);
  return holder_->Get(isolate_)->Equals(scope.GetContext(), other.holder_->Get(isolate_)).FromMaybe(false);
}

bool Value::StrictEquals(const Value& other) const {
  if (!IsValued() || !other.IsValued() || other.isolate_ != isolate_) return false;
  IsolateScope scope(isolate_);
  // Strict comparison converts nothing and so runs no script, unlike Equals, which can call
  // valueOf; the isolate's lock is enough. NaN is not equal to itself.
  return holder_->Get(isolate_)->StrictEquals(other.holder_->Get(isolate_));
}

Value Value::FromJSON(World* world, const MOXUnicodeString& text, Exception* exception) {
  if (!world) return Value();
  WorldScope scope(world);
  if (!scope.IsUsable()) return Value(world, nullptr);
  v8::Isolate* isolate = scope.GetIsolate();
  v8::Local<v8::String> json;
  if (!ToV8Text(isolate, text, &json, v8::NewStringType::kNormal, kSource)) return Value(world, nullptr);
  v8::TryCatch tryCatch(isolate);
  v8::Local<v8::Value> result;
  // Malformed text is a syntax error that goes to exception. The text null parses to a valued
  // handle holding null, distinct from the unvalued one returned on failure.
  if (!v8::JSON::Parse(scope.GetContext(), json).ToLocal(&result)) {
    FillException(world, isolate, tryCatch, exception);
    return Value(world, nullptr);
  }
  return MakeHandle<Value>(world, isolate, result);
}

Value Value::NewNull(World* world) {
  if (!world) return Value();
  // Null belongs to the isolate and not to a context, so no world is entered; the isolate must be
  // known before the scope can open. NewUndefined works the same way.
  v8::Isolate* isolate = WorldIsolate(world);
  if (!isolate) return Value(world, nullptr);
  IsolateScope scope(isolate);
  return MakeHandle<Value>(world, isolate, v8::Local<v8::Value>(v8::Null(isolate)));
}

Value Value::NewUndefined(World* world) {
  if (!world) return Value();
  v8::Isolate* isolate = WorldIsolate(world);
  if (!isolate) return Value(world, nullptr);
  IsolateScope scope(isolate);
  return MakeHandle<Value>(world, isolate, v8::Local<v8::Value>(v8::Undefined(isolate)));
}

}  // namespace ES
