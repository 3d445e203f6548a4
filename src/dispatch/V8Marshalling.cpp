#include "dispatch/V8Marshalling.h"

#include <cmath>
#include <cstring>

#include "ES/ArrayBuffer.h"
#include "ES/Collections.h"
#include "ES/Function.h"
#include "ES/NativeObject.h"
#include "ES/Primitives.h"
#include "ES/Promise.h"
#include "ES/Proxy.h"
#include "ES/V8Binder.h"
#include "ES/V8Universe.h"
#include "ES/V8World.h"
#include "ES/ValueTypes.h"
#include "Quarn/qnBaseType.h"
#include "Quarn/qnString.h"
#include "dispatch/V8Template.h"
#include "common/ESLayout.h"

namespace ES {

using ValueTest = bool (*)(v8::Local<v8::Value> value, v8::Local<v8::Context> context);
using HandleMaker = Value* (*)(V8World* world, v8::Isolate* isolate, v8::Local<v8::Value> value,
                               v8::Local<v8::Context> context);

// One row of the script value handle table.
struct V8ValueRow {
  EValueRecord record;
  bool exact;  // the parameter's record is exactly this one; else kind-of
  ValueTest test;
  HandleMaker make;
};

namespace {

// ---------------------------------------------------------------------------------------------
// Numbers and booleans: the value's class, then one row per kind of primitive.

enum class NumberClass { kInt32, kUint32, kBoolean, kOther, kNone };

struct ScriptNumber {
  NumberClass kind = NumberClass::kNone;
  int32_t v = 0;
  uint32_t u = 0;
  bool b = false;
  double x = 0.0;
};

ScriptNumber Classify(v8::Local<v8::Value> value, v8::Isolate* isolate) {
  ScriptNumber number;
  if (value->IsInt32()) {
    number.kind = NumberClass::kInt32;
    number.v = value.As<v8::Int32>()->Value();
  } else if (value->IsUint32()) {
    number.kind = NumberClass::kUint32;
    number.u = value.As<v8::Uint32>()->Value();
  } else if (value->IsBoolean()) {
    number.kind = NumberClass::kBoolean;
    number.b = value->BooleanValue(isolate);
  } else if (value->IsNumber()) {
    number.kind = NumberClass::kOther;
    number.x = value.As<v8::Number>()->Value();
  }
  return number;
}

// Truncation toward zero through the conversions the processor makes; NaN and numbers out of
// range give what the truncating conversion gives, without undefined behaviour.
int64_t TruncateToInt64(double x) {
  if (std::isnan(x)) return INT64_MIN;
  if (x >= 9223372036854775808.0 || x < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);
}
int32_t TruncateToInt32(double x) {
  if (std::isnan(x) || x >= 2147483648.0 || x <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}
uint64_t TruncateToUint64(double x) {
  if (x >= 9223372036854775808.0 && x < 18446744073709551616.0)
    return static_cast<uint64_t>(TruncateToInt64(x - 9223372036854775808.0)) + 9223372036854775808ull;
  return static_cast<uint64_t>(TruncateToInt64(x));
}

bool ToDouble(const ScriptNumber& n, double* out) {
  switch (n.kind) {
    case NumberClass::kInt32: *out = n.v; return true;
    case NumberClass::kUint32: *out = n.u; return true;
    case NumberClass::kBoolean: *out = n.b ? 1.0 : 0.0; return true;
    case NumberClass::kOther: *out = n.x; return true;
    case NumberClass::kNone: break;
  }
  return false;
}

bool ToFloat(const ScriptNumber& n, float* out) {
  switch (n.kind) {
    case NumberClass::kInt32: *out = static_cast<float>(n.v); return true;
    case NumberClass::kUint32: *out = static_cast<float>(n.u); return true;
    case NumberClass::kBoolean: *out = n.b ? 1.0f : 0.0f; return true;
    case NumberClass::kOther: *out = static_cast<float>(n.x); return true;
    case NumberClass::kNone: break;
  }
  return false;
}

bool ToBool(const ScriptNumber& n, bool* out) {
  switch (n.kind) {
    case NumberClass::kInt32: *out = n.v != 0; return true;
    case NumberClass::kUint32: *out = n.u != 0; return true;
    case NumberClass::kBoolean: *out = n.b; return true;
    case NumberClass::kOther: *out = n.x != 0.0; return true;  // NaN gives true
    case NumberClass::kNone: break;
  }
  return false;
}

// Integers of 1, 2 and 4 bytes take the low bits; a signed type truncates other numbers through a
// signed 32-bit conversion, an unsigned one through a signed 64-bit conversion.
template <class T>
bool ToSmallInteger(const ScriptNumber& n, T* out) {
  switch (n.kind) {
    case NumberClass::kInt32: *out = static_cast<T>(n.v); return true;
    case NumberClass::kUint32: *out = static_cast<T>(n.u); return true;
    case NumberClass::kBoolean: *out = n.b ? 1 : 0; return true;
    case NumberClass::kOther:
      *out = std::is_signed<T>::value ? static_cast<T>(TruncateToInt32(n.x)) : static_cast<T>(TruncateToInt64(n.x));
      return true;
    case NumberClass::kNone: break;
  }
  return false;
}

template <class T>
bool ToLargeInteger(const ScriptNumber& n, T* out) {
  switch (n.kind) {
    case NumberClass::kInt32: *out = static_cast<T>(static_cast<int64_t>(n.v)); return true;
    case NumberClass::kUint32: *out = static_cast<T>(static_cast<uint64_t>(n.u)); return true;
    case NumberClass::kBoolean: *out = n.b ? 1 : 0; return true;
    case NumberClass::kOther:
      *out = std::is_signed<T>::value ? static_cast<T>(TruncateToInt64(n.x)) : static_cast<T>(TruncateToUint64(n.x));
      return true;
    case NumberClass::kNone: break;
  }
  return false;
}

template <class T>
bool ToScalar(const ScriptNumber& n, T* out);
template <> bool ToScalar<double>(const ScriptNumber& n, double* out) { return ToDouble(n, out); }
template <> bool ToScalar<float>(const ScriptNumber& n, float* out) { return ToFloat(n, out); }
template <> bool ToScalar<bool>(const ScriptNumber& n, bool* out) { return ToBool(n, out); }
template <> bool ToScalar<int8_t>(const ScriptNumber& n, int8_t* out) { return ToSmallInteger(n, out); }
template <> bool ToScalar<uint8_t>(const ScriptNumber& n, uint8_t* out) { return ToSmallInteger(n, out); }
template <> bool ToScalar<int16_t>(const ScriptNumber& n, int16_t* out) { return ToSmallInteger(n, out); }
template <> bool ToScalar<uint16_t>(const ScriptNumber& n, uint16_t* out) { return ToSmallInteger(n, out); }
template <> bool ToScalar<int32_t>(const ScriptNumber& n, int32_t* out) { return ToSmallInteger(n, out); }
template <> bool ToScalar<uint32_t>(const ScriptNumber& n, uint32_t* out) { return ToSmallInteger(n, out); }
template <> bool ToScalar<int64_t>(const ScriptNumber& n, int64_t* out) { return ToLargeInteger(n, out); }
template <> bool ToScalar<uint64_t>(const ScriptNumber& n, uint64_t* out) { return ToLargeInteger(n, out); }

// ---------------------------------------------------------------------------------------------
// Numbers already read: the classic conversion's result for each class of number, from the
// number's value alone.

// The script number x as the classic conversion classifies it: a 32-bit signed or unsigned
// integer, or another number.
template <class T>
T IntegerFromNumber(double x) {
  if (x >= -2147483648.0 && x <= 2147483647.0 && x == std::trunc(x) && !(x == 0 && std::signbit(x)))
    return static_cast<T>(static_cast<int32_t>(x));
  if (x >= 0 && x <= 4294967295.0 && x == std::trunc(x)) return static_cast<T>(static_cast<uint32_t>(x));
  if (std::isnan(x) || std::isinf(x)) return static_cast<T>(std::is_signed<T>::value ? INT32_MIN : INT64_MIN);
  if (std::is_signed<T>::value) {
    if (x >= 2147483648.0 || x <= -2147483649.0) return static_cast<T>(INT32_MIN);
    return static_cast<T>(static_cast<int32_t>(x));
  }
  if (x >= 9223372036854775808.0 || x < -9223372036854775808.0) return static_cast<T>(INT64_MIN);
  return static_cast<T>(static_cast<int64_t>(x));
}

bool PushDouble(double x, Quarn::qnCallBuffer& buffer) { return buffer.Push(x); }
bool PushFloat(double x, Quarn::qnCallBuffer& buffer) { return buffer.Push(static_cast<float>(x)); }
bool PushBool(double x, Quarn::qnCallBuffer& buffer) { return buffer.Push(x != 0.0 || std::isnan(x)); }
template <class T>
bool PushInteger(double x, Quarn::qnCallBuffer& buffer) {
  return buffer.Push(IntegerFromNumber<T>(x));
}

// ---------------------------------------------------------------------------------------------
// The fallbacks every indirect parameter shares: null and undefined give a null pointer, and so
// does a number whose Int32Value is 0 when the pointed-to type is no primitive.

v8::Local<v8::Value> UnwrapPrimitiveObject(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  if (value->IsStringObject()) return value.As<v8::StringObject>()->ValueOf();
  if (value->IsNumberObject()) return v8::Number::New(isolate, value.As<v8::NumberObject>()->ValueOf());
  if (value->IsBooleanObject()) return v8::Boolean::New(isolate, value.As<v8::BooleanObject>()->ValueOf());
  return value;
}

bool IsNullish(v8::Local<v8::Value> value) { return value->IsNullOrUndefined(); }

bool LoadNullPointer(const V8ParameterPlan& plan, v8::Local<v8::Value> value, V8ConversionTarget& target,
                     bool numbersToo) {
  if (plan.qualifier != Quarn::kQualifierPointer) return false;
  if (IsNullish(value)) return target.buffer.Push<void*>(nullptr);
  if (numbersToo && value->IsNumber() && value->Int32Value(target.Context()).FromMaybe(1) == 0)
    return target.buffer.Push<void*>(nullptr);
  return false;
}

// ---------------------------------------------------------------------------------------------
// The rows: one converter per kind of parameter.

bool ConvertNever(const V8ParameterPlan&, v8::Local<v8::Value>, V8ConversionTarget&) { return false; }

// Doubles and floats read every number directly (its value is what the conversion of each number
// class gives) and booleans as 0 or 1.
template <class T>
bool ToFloating(v8::Local<v8::Value> value, T* out) {
  if (value->IsNumber()) {
    *out = static_cast<T>(value.As<v8::Number>()->Value());
    return true;
  }
  if (!value->IsBoolean()) return false;
  *out = value->IsTrue() ? T(1) : T(0);
  return true;
}

bool ConvertDouble(const V8ParameterPlan&, v8::Local<v8::Value> value, V8ConversionTarget& target) {
  double converted;
  return ToFloating(value, &converted) && target.buffer.Push(converted);
}

bool ConvertFloat(const V8ParameterPlan&, v8::Local<v8::Value> value, V8ConversionTarget& target) {
  float converted;
  return ToFloating(value, &converted) && target.buffer.Push(converted);
}

// A primitive by value: one slot, zero-extended.
template <class T>
bool ConvertScalar(const V8ParameterPlan&, v8::Local<v8::Value> value, V8ConversionTarget& target) {
  T converted;
  if (!ToScalar<T>(Classify(value, target.isolate), &converted)) return false;
  return target.buffer.Push(converted);
}

// A primitive by reference or pointer: a cell of the primitive holding the converted value.
template <class T>
bool ConvertScalarCell(const V8ParameterPlan& plan, v8::Local<v8::Value> value, V8ConversionTarget& target) {
  T converted;
  if (!ToScalar<T>(Classify(value, target.isolate), &converted)) return LoadNullPointer(plan, value, target, false);
  void* cell = plan.base->New();
  if (!cell) return false;
  std::memcpy(cell, &converted, sizeof(T));
  target.allocated.push_back(new TypedBuffer{plan.base, cell});
  return target.buffer.Push(cell);
}

// Text for a character pointer: a heap copy the callee owns.
bool ConvertNarrowText(const V8ParameterPlan& plan, v8::Local<v8::Value> value, V8ConversionTarget& target) {
  if (!value->IsString()) return LoadNullPointer(plan, value, target, false);
  v8::String::Utf8Value text(target.isolate, value);
  return target.buffer.Push<void*>(Quarn::qnStrDup(*text ? *text : ""));
}

bool ConvertWideText(const V8ParameterPlan& plan, v8::Local<v8::Value> value, V8ConversionTarget& target) {
  if (!value->IsString()) return LoadNullPointer(plan, value, target, false);
  v8::String::Value text(target.isolate, value);
  static const uint16_t kEmpty[] = {0};
  return target.buffer.Push<void*>(Quarn::qnStrDupW(reinterpret_cast<const char16_t*>(*text ? *text : kEmpty)));
}

// A native object by reference or pointer: the wrapper's instance when its class is the
// parameter's class or derives from it.
bool ConvertNativeObject(const V8ParameterPlan& plan, v8::Local<v8::Value> value, V8ConversionTarget& target) {
  const Quarn::qnClassType* expected = plan.expectedClass;
  Quarn::qnClassType* type = GetWrapperType(value);
  // The exact class is the common case: one compare before the walk up the parents.
  if (type && expected && (type == expected || type->IsDerivedFrom(expected)))
    return target.buffer.Push(value.As<v8::Object>()->GetAlignedPointerFromInternalField(kWrapperInstance));
  return LoadNullPointer(plan, value, target, true);
}

// Pointers to anything else (void*, Foo**): only the null forms.
bool ConvertOpaquePointer(const V8ParameterPlan& plan, v8::Local<v8::Value> value, V8ConversionTarget& target) {
  return LoadNullPointer(plan, value, target, !Quarn::qnBaseType::DynamicCast(plan.base));
}

// ---------------------------------------------------------------------------------------------
// Script value handles: a temporary handle of the value class, in the calling world.

template <class Handle, class T>
Value* NewHandleOf(V8World* world, v8::Isolate* isolate, v8::Local<v8::Value> value) {
  CopyablePersistent<T> temporary(isolate, value.As<T>());
  Value* handle = new Handle(world, &temporary);
  temporary.Reset();
  return handle;
}


template <class Handle, class T>
Value* Make(V8World* world, v8::Isolate* isolate, v8::Local<v8::Value> value, v8::Local<v8::Context>) {
  return NewHandleOf<Handle, T>(world, isolate, value);
}

Value* MakeBoolean(V8World* world, v8::Isolate* isolate, v8::Local<v8::Value> value, v8::Local<v8::Context>) {
  return NewHandleOf<Boolean, v8::Boolean>(world, isolate, v8::Boolean::New(isolate, value->BooleanValue(isolate)));
}

Value* MakeBufferOfView(V8World* world, v8::Isolate* isolate, v8::Local<v8::Value> value,
                        v8::Local<v8::Context> context) {
  v8::Local<v8::Value> buffer;
  v8::Local<v8::Object> object;
  if (!value.As<v8::Object>()->Get(context, v8::String::NewFromUtf8Literal(isolate, "buffer")).ToLocal(&buffer) ||
      !buffer->ToObject(context).ToLocal(&object))
    return nullptr;
  return NewHandleOf<ArrayBuffer, v8::Object>(world, isolate, object);
}

bool IsStringValue(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return v->IsString(); }
bool IsNumberValue(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return v->IsNumber(); }
bool IsArrayValue(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return v->IsArray(); }
bool IsDateValue(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return v->IsDate(); }
bool IsProxyValue(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return v->IsProxy(); }
bool IsPromiseValue(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return v->IsPromise(); }
bool IsBooleanValue(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return v->IsBoolean(); }
bool IsRegExpValue(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return v->IsRegExp(); }
bool IsFunctionValue(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return v->IsFunction(); }
bool IsBufferValue(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return v->IsObject() && v->IsArrayBuffer(); }
bool IsViewValue(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return v->IsObject() && v->IsArrayBufferView(); }
bool IsObjectValue(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return v->IsObject(); }
// Only wrappers of an instance: objects with the layout that wrap nothing are no native objects.
bool IsNativeValue(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return GetWrapperType(v) != nullptr; }
bool IsAnyValue(v8::Local<v8::Value>, v8::Local<v8::Context>) { return true; }
template <bool (v8::Value::*kKind)() const>
bool IsViewOf(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return v->IsObject() && ((*v)->*kKind)(); }


// In the order the rows are tried; a parameter type takes every row its record matches.
const V8ValueRow kValueRows[] = {
    {kStringRecord, true, IsStringValue, Make<String, v8::String>},
    {kIntegerRecord, true, IsNumberValue, Make<Integer, v8::Integer>},
    {kNumberRecord, true, IsNumberValue, Make<Number, v8::Number>},
    {kArrayRecord, true, IsArrayValue, Make<Array, v8::Array>},
    {kDateRecord, true, IsDateValue, Make<Date, v8::Date>},
    {kProxyRecord, true, IsProxyValue, Make<Proxy, v8::Proxy>},
    {kPromiseRecord, true, IsPromiseValue, Make<Promise, v8::Promise>},
    {kBooleanRecord, true, IsBooleanValue, MakeBoolean},
    {kRegExpRecord, true, IsRegExpValue, Make<RegExp, v8::RegExp>},
    {kFunctionRecord, true, IsFunctionValue, Make<Function, v8::Function>},
    {kArrayBufferRecord, true, IsBufferValue, Make<ArrayBuffer, v8::Object>},
    {kArrayBufferRecord, true, IsViewValue, MakeBufferOfView},
#define ES_TYPED_ARRAY_VALUE_ROW(Name, size, unused) \
  {k##Name##Record, true, IsViewOf<&v8::Value::Is##Name>, Make<Name, v8::Object>},
    ES_TYPED_ARRAY_LIST(ES_TYPED_ARRAY_VALUE_ROW, )
#undef ES_TYPED_ARRAY_VALUE_ROW
    {kArrayBufferViewRecord, true, IsObjectValue, Make<ArrayBufferView, v8::Object>},
    {kNativeObjectRecord, false, IsNativeValue, Make<NativeObject, v8::Object>},
    {kObjectRecord, false, IsObjectValue, Make<Object, v8::Object>},
    {kValueRecord, true, IsAnyValue, Make<Value, v8::Value>},
};

}  // namespace

// The rows of one script value type: every row in table order whose record matches.
struct V8ValueRows {
  std::vector<const V8ValueRow*> rows;
};

namespace {

// One entry per script value record, built once (the records are static).
const V8ValueRows* RowsFor(const Quarn::qnType* base) {
  static const std::vector<std::pair<const Quarn::qnRTTI*, V8ValueRows>> table = [] {
    std::vector<std::pair<const Quarn::qnRTTI*, V8ValueRows>> entries;
    for (int record = 0; record < kValueRecordCount; ++record) {
      const Quarn::qnRTTI* rtti = GetValueRecord(static_cast<EValueRecord>(record));
      const bool decideForObjects =
          rtti == GetValueRecord(kArrayBufferRecord) || rtti->IsKindOf(GetValueRecord(kArrayBufferViewRecord));
      V8ValueRows rows;
      for (const V8ValueRow& row : kValueRows) {
        // Buffers and views decide alone for objects: no other row may take an object they refused.
        const bool objectRow = row.record == kObjectRecord || row.record == kNativeObjectRecord;
        const Quarn::qnRTTI* rowRecord = GetValueRecord(row.record);
        const bool applies = row.exact ? rtti == rowRecord : rtti->IsKindOf(rowRecord);
        if (applies && !(decideForObjects && objectRow)) rows.rows.push_back(&row);
      }
      entries.emplace_back(rtti, std::move(rows));
    }
    return entries;
  }();
  for (const auto& entry : table)
    if (entry.first == base->GetRTTI()) return &entry.second;
  return nullptr;
}

bool ConvertValueHandle(const V8ParameterPlan& plan, v8::Local<v8::Value> value, V8ConversionTarget& target) {
  if (!plan.valueRows) return LoadNullPointer(plan, value, target, true);
  for (const V8ValueRow* row : plan.valueRows->rows) {
    if (!row->test(value, target.Context())) continue;
    Value* handle = row->make(target.world, target.isolate, value, target.Context());
    if (!handle) return false;
    target.allocated.push_back(new TypedBuffer{plan.base, handle});
    return target.buffer.Push<void*>(handle);
  }
  return LoadNullPointer(plan, value, target, true);
}

bool IsValueType(const Quarn::qnType* type) { return type && type->IsKindOf(GetValueRecord(kValueRecord)); }

template <class T>
V8ArgumentConverter ScalarConverter(bool indirect) {
  return indirect ? ConvertScalarCell<T> : ConvertScalar<T>;
}

V8ArgumentConverter IntegerConverter(const Quarn::qnIntegerType* integer, bool indirect) {
  const bool isSigned = integer->IsSigned();
  switch (integer->GetSize()) {
    case 1: return isSigned ? ScalarConverter<int8_t>(indirect) : ScalarConverter<uint8_t>(indirect);
    case 2: return isSigned ? ScalarConverter<int16_t>(indirect) : ScalarConverter<uint16_t>(indirect);
    case 4: return isSigned ? ScalarConverter<int32_t>(indirect) : ScalarConverter<uint32_t>(indirect);
    case 8: return isSigned ? ScalarConverter<int64_t>(indirect) : ScalarConverter<uint64_t>(indirect);
    default: break;
  }
  return indirect ? ConvertOpaquePointer : ConvertNever;
}

// ---------------------------------------------------------------------------------------------
// Results.

template <class T>
v8::Local<v8::Value> IntegerValue(v8::Isolate* isolate, T value) {
  if constexpr (sizeof(T) <= 2)
    return v8::Integer::New(isolate, static_cast<int32_t>(value));
  else if constexpr (sizeof(T) == 4)
    return std::is_signed<T>::value ? v8::Integer::New(isolate, static_cast<int32_t>(value))
                                    : v8::Integer::NewFromUnsigned(isolate, static_cast<uint32_t>(value));
  else
    return v8::Number::New(isolate, static_cast<double>(value));
}

template <class T>
T Read(const void* storage) {
  T value;
  std::memcpy(&value, storage, sizeof(T));
  return value;
}

v8::Local<v8::Value> IntegerAt(v8::Isolate* isolate, const Quarn::qnIntegerType* integer, const void* p) {
  const bool isSigned = integer->IsSigned();
  switch (integer->GetSize()) {
    case 1: return isSigned ? IntegerValue(isolate, Read<int8_t>(p)) : IntegerValue(isolate, Read<uint8_t>(p));
    case 2: return isSigned ? IntegerValue(isolate, Read<int16_t>(p)) : IntegerValue(isolate, Read<uint16_t>(p));
    case 4: return isSigned ? IntegerValue(isolate, Read<int32_t>(p)) : IntegerValue(isolate, Read<uint32_t>(p));
    case 8: return isSigned ? IntegerValue(isolate, Read<int64_t>(p)) : IntegerValue(isolate, Read<uint64_t>(p));
    default: break;
  }
  return v8::Undefined(isolate);
}

}  // namespace

namespace {

V8ArgumentConverter ChooseArgumentConverter(const Quarn::qnType* type) {
  if (!type || !type->IsComplete()) return ConvertNever;
  type = type->GetDeConstType();
  const bool indirect = type->IsIndirect();
  const Quarn::qnType* base = indirect ? type->GetDeRefType()->GetDeConstType() : type;
  const int qualifier = type->GetQualifierKind();
  if (qualifier > Quarn::kQualifierPointer) return ConvertNever;
  if (indirect && IsValueType(base)) return ConvertValueHandle;
  if (base->IsKindOf(Quarn::qnDoubleType::ClassRTTI())) return indirect ? ConvertScalarCell<double> : ConvertDouble;
  if (base->IsKindOf(Quarn::qnFloatType::ClassRTTI())) return indirect ? ConvertScalarCell<float> : ConvertFloat;
  if (base->IsKindOf(Quarn::qnBoolType::ClassRTTI())) return ScalarConverter<bool>(indirect);
  if (const Quarn::qnIntegerType* integer = Quarn::qnIntegerType::DynamicCast(base))
    return IntegerConverter(integer, indirect);
  if (!indirect) return ConvertNever;
  if (base->IsKindOf(Quarn::qnChar8Type::ClassRTTI())) return ConvertNarrowText;
  if (base->IsKindOf(Quarn::qnChar16Type::ClassRTTI())) return ConvertWideText;
  if (Quarn::qnClassType::DynamicCast(base) && !base->IsNamespace()) return ConvertNativeObject;
  return ConvertOpaquePointer;
}

}  // namespace

V8ParameterPlan PlanParameter(const Quarn::qnType* type) {
  V8ParameterPlan plan;
  plan.convert = ChooseArgumentConverter(type);
  if (!type || !type->IsComplete()) return plan;
  plan.type = type->GetDeConstType();
  plan.qualifier = plan.type->GetQualifierKind();
  plan.base = plan.type->IsIndirect() ? plan.type->GetDeRefType()->GetDeConstType() : plan.type;
  plan.unwrapFirst = plan.convert == ConvertValueHandle;
  if (plan.convert == ConvertNativeObject) plan.expectedClass = Quarn::qnClassType::DynamicCast(plan.base);
  if (plan.unwrapFirst) plan.valueRows = RowsFor(plan.base);
  return plan;
}

V8FastConverter NumberConverterFor(const Quarn::qnType* type) {
  if (!type || !type->IsComplete()) return nullptr;
  type = type->GetDeConstType();
  if (type->IsIndirect()) return nullptr;
  if (type->IsKindOf(Quarn::qnDoubleType::ClassRTTI())) return PushDouble;
  if (type->IsKindOf(Quarn::qnFloatType::ClassRTTI())) return PushFloat;
  if (type->IsKindOf(Quarn::qnBoolType::ClassRTTI())) return PushBool;
  const Quarn::qnIntegerType* integer = Quarn::qnIntegerType::DynamicCast(type);
  if (!integer) return nullptr;
  const bool isSigned = integer->IsSigned();
  switch (integer->GetSize()) {
    case 1: return isSigned ? PushInteger<int8_t> : PushInteger<uint8_t>;
    case 2: return isSigned ? PushInteger<int16_t> : PushInteger<uint16_t>;
    case 4: return isSigned ? PushInteger<int32_t> : PushInteger<uint32_t>;
    default: break;
  }
  return nullptr;
}

bool ChooseCallWidth(const Quarn::qnType* type, V8CallWidth* width) {
  if (!type) return false;
  type = type->GetDeConstType();
  if (type->IsKindOf(Quarn::qnFloatType::ClassRTTI())) *width = V8CallWidth::kFloat;
  else if (type->IsKindOf(Quarn::qnDoubleType::ClassRTTI())) *width = V8CallWidth::kDouble;
  else if (type->IsKindOf(Quarn::qnVoidType::ClassRTTI())) *width = V8CallWidth::kVoid;
  else if (type->GetQualifierKind() == Quarn::kQualifierReference || type->GetQualifierKind() == Quarn::kQualifierPointer)
    *width = V8CallWidth::kPointer;
  else if (type->GetSize() == 1) *width = V8CallWidth::kInt8;
  else if (type->GetSize() == 2) *width = V8CallWidth::kInt16;
  else if (type->GetSize() == 4) *width = V8CallWidth::kInt32;
  else if (type->GetSize() == 8) *width = V8CallWidth::kInt64;
  else return false;
  return true;
}

namespace {

void PlanNumbers(V8CallPlan& plan) {
  plan.numbersOnly = plan.firstScriptParameter == 0 && plan.parameters.size() <= kMaxNumberArguments;
  plan.doublesOnly = plan.numbersOnly;
  for (unsigned int index = 0; plan.numbersOnly && index < plan.parameters.size(); ++index) {
    plan.numberArguments[index] = NumberConverterFor(plan.parameters[index].type);
    plan.numbersOnly = plan.numberArguments[index] != nullptr;
    plan.doublesOnly = plan.doublesOnly && plan.numberArguments[index] == PushDouble;
  }
  plan.doublesOnly = plan.doublesOnly && plan.numbersOnly;
}

}  // namespace

void PlanSignature(V8CallPlan& plan, V8World* world, Quarn::qnSignature* signature) {
  plan.world = world;
  plan.isolate = world->GetIsolate();
  plan.signature = signature;
  plan.parameters.clear();
  for (unsigned int index = 0; index < signature->GetArgumentCount(); ++index) {
    const Quarn::qnArgument* argument = signature->GetArgument(index);
    V8ParameterPlan parameter = PlanParameter(argument->GetType());
    parameter.argument = argument;
    plan.parameters.push_back(parameter);
  }
  plan.parameterCount = static_cast<unsigned int>(plan.parameters.size());
  plan.firstScriptParameter = signature->IsEmulated() ? 1 : 0;
  plan.defaults = signature->GetDefaultCount();
  plan.bufferSize = signature->GetArgumentsSize();
  plan.isStatic = signature->IsStatic();
  plan.throwable = signature->IsThrowable();
  plan.moxThrowable = signature->IsMOXThrowable();
  plan.completeName = signature->GetCompleteName(true, false, false);
  plan.name = signature->GetName();
  plan.function = signature->GetFunctionPtr();
  PlanNumbers(plan);
  plan.returnType = signature->GetReturnType() ? signature->GetReturnType()->GetDeConstType() : nullptr;
  if (!ChooseCallWidth(plan.returnType, &plan.width)) plan.width = V8CallWidth::kVoid;
  if (plan.returnType) {
    plan.returnsBool = plan.returnType->IsKindOf(Quarn::qnBoolType::ClassRTTI());
    const Quarn::qnIntegerType* integer = Quarn::qnIntegerType::DynamicCast(plan.returnType);
    plan.returnsSigned = integer && integer->IsSigned();
    plan.returnsValueHandle =
        plan.returnType->IsIndirect() && IsValueType(plan.returnType->GetDeRefType()->GetDeConstType());
  }
}

bool ConvertArgument(v8::Local<v8::Value> value, const Quarn::qnType* type, V8ConversionTarget& target) {
  V8ParameterPlan plan = PlanParameter(type);
  if (value->IsObject()) value = UnwrapPrimitiveObject(target.isolate, value);
  return plan.convert(plan, value, target);
}

namespace {

// The script form of a refused argument, for the message.
std::string TextOf(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  v8::TryCatch quiet(isolate);
  v8::String::Utf8Value text(isolate, value);
  return *text ? std::string(*text, text.length()) : std::string();
}

// A missing argument's declared default, written by its size class.
bool PushDefault(const V8ParameterPlan& parameter, Quarn::qnCallBuffer& buffer) {
  if (parameter.qualifier == Quarn::kQualifierPointer && !parameter.argument->HasDefault())
    return buffer.Push<void*>(nullptr);
  if (parameter.qualifier == Quarn::kQualifierReference) return buffer.Push<void*>(nullptr);
  const void* value = parameter.argument->GetDefault();
  const unsigned int size = parameter.argument->GetSize();
  if (parameter.type && !parameter.type->IsIndirect() && size > 8) {
    void* slots = buffer.Reserve((size + 7) / 8);
    return slots && value && parameter.type->CopyConstruct(slots, value);
  }
  void* slot = buffer.Reserve(1);
  if (!slot) return false;
  if (value && size <= 8) std::memcpy(slot, value, size);
  return true;
}

}  // namespace

bool ConstructParams(const v8::FunctionCallbackInfo<v8::Value>& info, const V8CallPlan& plan,
                     V8ConversionTarget& target) {
  const unsigned int declared = static_cast<unsigned int>(plan.parameters.size()) - plan.firstScriptParameter;
  const unsigned int given = static_cast<unsigned int>(info.Length());
  if (given > declared) {
    ThrowScriptError(kTypeError, "%s too much parameters", plan.completeName.c_str());
    return false;
  }
  if (given + plan.defaults < declared) {
    ThrowScriptError(kTypeError, "%s not enough parameters", plan.completeName.c_str());
    return false;
  }
  for (unsigned int index = 0; index < given; ++index) {
    const V8ParameterPlan& parameter = plan.parameters[index + plan.firstScriptParameter];
    v8::Local<v8::Value> value = info[static_cast<int>(index)];
    if (parameter.unwrapFirst && value->IsObject()) value = UnwrapPrimitiveObject(target.isolate, value);
    bool converted = parameter.convert(parameter, value, target);
    if (!converted && !parameter.unwrapFirst && value->IsObject()) {
      v8::Local<v8::Value> primitive = UnwrapPrimitiveObject(target.isolate, value);
      converted = primitive != value && parameter.convert(parameter, primitive, target);
    }
    if (!converted) {
      CleanAllocatedParams(target.allocated);
      ThrowScriptError(kTypeError, "%s cannot convert argument %i from %s to %s", plan.completeName.c_str(),
                       static_cast<int>(index), TextOf(target.isolate, info[static_cast<int>(index)]).c_str(),
                       parameter.type ? parameter.type->GetCompleteName() : "");
      return false;
    }
    if (parameter.qualifier == Quarn::kQualifierReference && Read<void*>(target.buffer.cursor - 8) == nullptr) {
      CleanAllocatedParams(target.allocated);
      ThrowScriptError(kTypeError, "%s cannot convert argument %i from NULL to %s", plan.completeName.c_str(),
                       static_cast<int>(index), parameter.type->GetCompleteName());
      return false;
    }
  }
  for (unsigned int index = given; index < declared; ++index) {
    if (!PushDefault(plan.parameters[index + plan.firstScriptParameter], target.buffer)) {
      CleanAllocatedParams(target.allocated);
      ThrowScriptError(kTypeError, "%s not enough parameters", plan.completeName.c_str());
      return false;
    }
  }
  return true;
}

v8::Local<v8::Value> ConvertResult(const Quarn::qnType* type, const void* storage, V8World* world,
                                   void (*returnValueDestructor)(void*)) {
  v8::Isolate* isolate = world->GetIsolate();
  if (!type) return v8::Undefined(isolate);
  type = type->GetDeConstType();
  if (!type->IsIndirect()) {
    if (type->IsKindOf(Quarn::qnFloatType::ClassRTTI())) return v8::Number::New(isolate, Read<float>(storage));
    if (type->IsKindOf(Quarn::qnDoubleType::ClassRTTI())) return v8::Number::New(isolate, Read<double>(storage));
    if (const Quarn::qnIntegerType* integer = Quarn::qnIntegerType::DynamicCast(type))
      return IntegerAt(isolate, integer, storage);
    return v8::Undefined(isolate);
  }
  const Quarn::qnType* base = type->GetDeRefType()->GetDeConstType();
  void* p = Read<void*>(storage);
  if (!p) return v8::Null(isolate);
  if (IsValueType(base)) {
    Value* handle = static_cast<Value*>(p);
    if (!handle->IsValued()) return v8::Undefined(isolate);
    return handle->GetInternalValue()->Get(isolate);
  }
  if (Quarn::qnClassType::DynamicCast(base) && !base->IsNamespace()) {
    V8Template* record = V8Template::Find(world, base);
    if (!record) return v8::Undefined(isolate);
    return record->NewInstance(p, returnValueDestructor);
  }
  if (base->IsKindOf(Quarn::qnChar8Type::ClassRTTI()))
    return v8::String::NewFromUtf8(isolate, static_cast<const char*>(p)).FromMaybe(v8::Local<v8::String>());
  if (base->IsKindOf(Quarn::qnChar16Type::ClassRTTI()))
    return v8::String::NewFromTwoByte(isolate, static_cast<const uint16_t*>(p)).FromMaybe(v8::Local<v8::String>());
  if (base->IsKindOf(Quarn::qnDoubleType::ClassRTTI())) return v8::Number::New(isolate, Read<double>(p));
  if (base->IsKindOf(Quarn::qnFloatType::ClassRTTI())) return v8::Number::New(isolate, Read<float>(p));
  if (base->IsKindOf(Quarn::qnBoolType::ClassRTTI())) return v8::Boolean::New(isolate, Read<uint8_t>(p) != 0);
  if (const Quarn::qnIntegerType* integer = Quarn::qnIntegerType::DynamicCast(base))
    return IntegerAt(isolate, integer, p);
  return v8::Undefined(isolate);
}

void ReleaseTemporaries(std::vector<TypedBuffer*>& allocated) {
  for (TypedBuffer* record : allocated) {
    if (!IsValueType(record->type))
      record->type->Delete(record->buffer);
    else
      delete static_cast<Value*>(record->buffer);
    delete record;
  }
  allocated.clear();
}

}  // namespace ES
