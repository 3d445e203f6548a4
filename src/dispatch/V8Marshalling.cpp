/*
 * Converts script arguments into the slots of a native call buffer, and native results back into
 * script values. Planning comes first: PlanSignature picks a converter for each parameter from its
 * reflected type and stores it in the V8CallPlan, so a call needs no further type analysis. At
 * call time ConstructParams runs those converters in order, then fills in defaults, and throws the
 * script error itself when an argument is refused. Cells and value handles that the buffer points
 * to live in the call's V8Temporaries, so Release must wait until the native function has finished
 * with them. ConvertResult handles the way back from raw result storage.
 */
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
#include "common/ESLayout.h"
#include "common/ESMessages.h"
#include "dispatch/V8Template.h"

namespace ES {

using ValueTest = bool (*)(v8::Local<v8::Value> value, v8::Local<v8::Context> context);
// The value a row hands over; empty when reading it failed.
using RowValue = v8::Local<v8::Value> (*)(v8::Isolate* isolate, v8::Local<v8::Value> value,
                                          v8::Local<v8::Context> context);
using HandleMaker = Value* (*)(V8Temporaries& temporaries, V8World* world, v8::Isolate* isolate,
                               v8::Local<v8::Value> value);

// One row of the script value handle table.
struct V8ValueRow {
  // Compared with the parameter's class to decide whether the row applies. It does not choose the
  // class of the handle, which comes from V8ValueRows::make.
  EValueRecord record;
  bool exact;  // the parameter's record is exactly this one; else kind-of
  ValueTest test;
  RowValue value;
};

namespace {

// ---------------------------------------------------------------------------------------------
// Numbers already read: the number lane's converter of each kind.

template <class T>
bool PushNumber(double x, Quarn::qnCallBuffer& buffer) {
  // The number is already a double here, so no script value is read and no context is needed. The
  // result is false only when the buffer does not take the slot.
  return buffer.Push(Scalar<T>::FromNumber(x));
}

// ---------------------------------------------------------------------------------------------
// The fallbacks every indirect parameter shares: null and undefined give a null pointer, and so
// does a number whose Int32Value is 0 when the pointed-to type is no primitive.

v8::Local<v8::Value> UnwrapPrimitiveObject(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  // Symbol and BigInt objects are not unwrapped. Like all other values they come back as the same
  // handle, which lets ConstructParams detect by comparison that there is nothing new to try.
  if (value->IsStringObject()) return value.As<v8::StringObject>()->ValueOf();
  if (value->IsNumberObject()) return v8::Number::New(isolate, value.As<v8::NumberObject>()->ValueOf());
  if (value->IsBooleanObject()) return v8::Boolean::New(isolate, value.As<v8::BooleanObject>()->ValueOf());
  return value;
}

bool IsNullish(v8::Local<v8::Value> value) { return value->IsNullOrUndefined(); }

// The last resort of the indirect converters. References are refused at once, so null for a
// reference parameter is a conversion error. With numbersToo, zero is judged after the Int32
// conversion: 0, 0.5, NaN and 4294967296 all give a null pointer, while 1 is refused.
bool LoadNullPointer(const V8ParameterPlan& plan, v8::Local<v8::Value> value, V8ConversionTarget& target,
                     bool numbersToo) {
  if (plan.qualifier != Quarn::kQualifierPointer) return false;
  if (IsNullish(value)) return target.buffer.Push<void*>(nullptr);
  // FromMaybe(1) makes a failed conversion count as a nonzero number, so it is refused instead of
  // becoming a null pointer.
  if (numbersToo && value->IsNumber() && value->Int32Value(target.Context()).FromMaybe(1) == 0)
    return target.buffer.Push<void*>(nullptr);
  return false;
}

// ---------------------------------------------------------------------------------------------
// The rows: one converter per kind of parameter.

bool ConvertNever(const V8ParameterPlan&, v8::Local<v8::Value>, V8ConversionTarget&) { return false; }

// A primitive by value: one slot, zero-extended.
template <class T>
bool ConvertScalar(const V8ParameterPlan&, v8::Local<v8::Value> value, V8ConversionTarget& target) {
  // Left uninitialized on purpose: it is pushed only after FromValue has reported success and
  // filled it.
  T converted;
  return Scalar<T>::FromValue(value, &converted) && target.buffer.Push(converted);
}

// A primitive by reference or pointer: a cell of the call's temporaries holding the converted
// value.
template <class T>
bool ConvertScalarCell(const V8ParameterPlan& plan, v8::Local<v8::Value> value, V8ConversionTarget& target) {
  // A value that is no T may still be null for a pointer parameter. Numbers are not accepted as
  // null here, because for a pointer to a primitive a 0 means a cell that holds 0.
  T converted;
  if (!Scalar<T>::FromValue(value, &converted)) return LoadNullPointer(plan, value, target, false);
  // The callee gets the address of this cell, not of the local, which is gone before the native
  // call runs. Null means that the temporaries have no cell left, and the argument is then
  // refused. Only sizeof(T) bytes of the cell are written.
  void* cell = target.temporaries.NewCell();
  if (!cell) return false;
  std::memcpy(cell, &converted, sizeof(T));
  return target.buffer.Push(cell);
}

// Text for a character pointer: a heap copy the callee owns.
bool ConvertNarrowText(const V8ParameterPlan& plan, v8::Local<v8::Value> value, V8ConversionTarget& target) {
  if (!value->IsString()) return LoadNullPointer(plan, value, target, false);
  v8::String::Utf8Value text(target.isolate, value);
  // The Utf8Value frees its text at the end of this function, hence the copy. Its pointer is null
  // when V8 could not produce the text, and an empty string is passed then.
  return target.buffer.Push<void*>(Quarn::qnStrDup(*text ? *text : ""));
}

// The two-byte counterpart of ConvertNarrowText, with the same null handling. V8 hands out
// uint16_t units, which the cast presents as char16_t, so surrogate pairs pass through unchanged.
bool ConvertWideText(const V8ParameterPlan& plan, v8::Local<v8::Value> value, V8ConversionTarget& target) {
  if (!value->IsString()) return LoadNullPointer(plan, value, target, false);
  v8::String::Value text(target.isolate, value);
  static const uint16_t kEmpty[] = {0};
  return target.buffer.Push<void*>(Quarn::qnStrDupW(reinterpret_cast<const char16_t*>(*text ? *text : kEmpty)));
}

// A native object by reference or pointer: the wrapper's instance when its class is the
// parameter's class or derives from it.
bool ConvertNativeObject(const V8ParameterPlan& plan, v8::Local<v8::Value> value, V8ConversionTarget& target) {
  // A wrapper of an unrelated class yields no instance and falls through to the null forms. It is
  // an object and not a number, so it is refused there as well.
  if (void* instance = UnwrapNative(value, plan.expectedClass)) return target.buffer.Push(instance);
  return LoadNullPointer(plan, value, target, true);
}

// Pointers to anything else (void*, Foo**): only the null forms.
bool ConvertOpaquePointer(const V8ParameterPlan& plan, v8::Local<v8::Value> value, V8ConversionTarget& target) {
  return LoadNullPointer(plan, value, target, !Quarn::qnBaseType::DynamicCast(plan.base));
}

// ---------------------------------------------------------------------------------------------
// Script value handles: a temporary handle of the declared value class on the script value, in
// the calling world. Holder is the cell type the class's constructor takes.

template <class Handle, class Holder>
Value* MakeHandleOf(V8Temporaries& temporaries, V8World* world, v8::Isolate* isolate, v8::Local<v8::Value> value) {
  // A global handle needed only while the handle's constructor runs. It is released explicitly
  // below, since a copyable persistent does not reset itself when it goes out of scope.
  CopyablePersistent<v8::Value> temporary(isolate, value);
  // Every value class keeps its value in the cell of a Value: the holder types differ in name only.
  Value* handle = temporaries.NewHandle<Handle>(world, reinterpret_cast<CopyablePersistent<Holder>*>(&temporary));
  temporary.Reset();
  return handle;
}

// The value a row hands to the declared class: the value itself, or a view's buffer.
v8::Local<v8::Value> TheValue(v8::Isolate*, v8::Local<v8::Value> value, v8::Local<v8::Context>) { return value; }

// Reads the view's "buffer" property as script would, so the lookup can fail or throw. An empty
// result makes ConvertValueHandle refuse the argument without trying later rows.
v8::Local<v8::Value> BufferOfView(v8::Isolate* isolate, v8::Local<v8::Value> value, v8::Local<v8::Context> context) {
  v8::Local<v8::Value> buffer;
  v8::Local<v8::Object> object;
  if (!value.As<v8::Object>()->Get(context, v8::String::NewFromUtf8Literal(isolate, "buffer")).ToLocal(&buffer) ||
      !buffer->ToObject(context).ToLocal(&object))
    return v8::Local<v8::Value>();
  return object;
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
bool IsMapValue(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return v->IsMap(); }
bool IsSetValue(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return v->IsSet(); }
// Only wrappers of an instance: objects with the layout that wrap nothing are no native objects.
bool IsNativeValue(v8::Local<v8::Value> v, v8::Local<v8::Context>) { return GetWrapperType(v) != nullptr; }
bool IsAnyValue(v8::Local<v8::Value>, v8::Local<v8::Context>) { return true; }
// The V8 type check is a template argument, so each typed array class gets a plain function that
// fits ValueTest. The IsObject test comes first and settles primitives without calling the
// specific check.
template <bool (v8::Value::*kKind)() const>
bool IsViewOf(v8::Local<v8::Value> v, v8::Local<v8::Context>) {
  return v->IsObject() && ((*v)->*kKind)();
}

// In the order the rows are tried; a parameter type takes every row its record matches. A row
// decides which values pass; the handle is always of the parameter's own class.
const V8ValueRow kValueRows[] = {
    {kStringRecord, true, IsStringValue, TheValue},
    {kIntegerRecord, true, IsNumberValue, TheValue},
    {kNumberRecord, true, IsNumberValue, TheValue},
    {kArrayRecord, true, IsArrayValue, TheValue},
    {kDateRecord, true, IsDateValue, TheValue},
    {kProxyRecord, true, IsProxyValue, TheValue},
    {kPromiseRecord, true, IsPromiseValue, TheValue},
    {kBooleanRecord, true, IsBooleanValue, TheValue},
    {kRegExpRecord, true, IsRegExpValue, TheValue},
    {kFunctionRecord, true, IsFunctionValue, TheValue},
    {kMapRecord, true, IsMapValue, TheValue},
    {kSetRecord, true, IsSetValue, TheValue},
    {kArrayBufferRecord, true, IsBufferValue, TheValue},
    {kArrayBufferRecord, true, IsViewValue, BufferOfView},
#define ES_TYPED_ARRAY_VALUE_ROW(Name, size, unused) {k##Name##Record, true, IsViewOf<&v8::Value::Is##Name>, TheValue},
    ES_TYPED_ARRAY_LIST(ES_TYPED_ARRAY_VALUE_ROW, )
#undef ES_TYPED_ARRAY_VALUE_ROW
        {kArrayBufferViewRecord, true, IsObjectValue, TheValue},
    {kNativeObjectRecord, false, IsNativeValue, TheValue},
    {kObjectRecord, false, IsObjectValue, TheValue},
    {kValueRecord, true, IsAnyValue, TheValue},
};

// The class of each record's handles; null for the host string records, which declarations
// refuse.
HandleMaker MakerOf(EValueRecord record) {
  // The second template argument must name the cell type that the class's constructor takes.
  // Buffers, views and typed arrays are held as plain v8::Object, unlike the classes that have a
  // V8 type of their own here. A record without a case gets no maker, and RowsFor then drops its
  // rows.
  switch (record) {
    case kValueRecord:
      return MakeHandleOf<Value, v8::Value>;
    case kObjectRecord:
      return MakeHandleOf<Object, v8::Object>;
    case kNumberRecord:
      return MakeHandleOf<Number, v8::Number>;
    case kStringRecord:
      return MakeHandleOf<String, v8::String>;
    case kBooleanRecord:
      return MakeHandleOf<Boolean, v8::Boolean>;
    case kSymbolRecord:
      return MakeHandleOf<Symbol, v8::Symbol>;
    case kIntegerRecord:
      return MakeHandleOf<Integer, v8::Integer>;
    case kArrayRecord:
      return MakeHandleOf<Array, v8::Array>;
    case kArrayBufferRecord:
      return MakeHandleOf<ArrayBuffer, v8::Object>;
    case kArrayBufferViewRecord:
      return MakeHandleOf<ArrayBufferView, v8::Object>;
    case kDateRecord:
      return MakeHandleOf<Date, v8::Date>;
    case kFunctionRecord:
      return MakeHandleOf<Function, v8::Function>;
    case kMapRecord:
      return MakeHandleOf<Map, v8::Map>;
    case kNativeObjectRecord:
      return MakeHandleOf<NativeObject, v8::Object>;
    case kPromiseRecord:
      return MakeHandleOf<Promise, v8::Promise>;
    case kProxyRecord:
      return MakeHandleOf<Proxy, v8::Proxy>;
    case kRegExpRecord:
      return MakeHandleOf<RegExp, v8::RegExp>;
    case kSetRecord:
      return MakeHandleOf<Set, v8::Set>;
#define ES_TYPED_ARRAY_MAKER(Name, size, unused) \
  case k##Name##Record:                          \
    return MakeHandleOf<Name, v8::Object>;
      ES_TYPED_ARRAY_LIST(ES_TYPED_ARRAY_MAKER, )
#undef ES_TYPED_ARRAY_MAKER
    default:
      break;
  }
  return nullptr;
}

}  // namespace

// The rows of one script value type (every row in table order whose record matches) and the
// maker of its class's handles.
struct V8ValueRows {
  // Points into kValueRows, whose entries are static, so the pointers stay valid for the life of
  // the program.
  std::vector<const V8ValueRow*> rows;
  HandleMaker make = nullptr;
};

namespace {

// One entry per script value record, built once (the records are static).
const V8ValueRows* RowsFor(const Quarn::qnType* base) {
  // Built on the first call under C++'s thread-safe static initialization and constant afterwards,
  // so plans may keep the returned pointers. The search compares record addresses: a type whose
  // record is not in the table gets null, and ConvertValueHandle then accepts only the null forms.
  static const std::vector<std::pair<const Quarn::qnRTTI*, V8ValueRows>> table = [] {
    std::vector<std::pair<const Quarn::qnRTTI*, V8ValueRows>> entries;
    for (int record = 0; record < kValueRecordCount; ++record) {
      const Quarn::qnRTTI* rtti = GetValueRecord(static_cast<EValueRecord>(record));
      const bool decideForObjects =
          rtti == GetValueRecord(kArrayBufferRecord) || rtti->IsKindOf(GetValueRecord(kArrayBufferViewRecord));
      V8ValueRows rows;
      rows.make = MakerOf(static_cast<EValueRecord>(record));
      for (const V8ValueRow& row : kValueRows) {
        // Buffers and views decide alone for objects: no other row may take an object they refused.
        const bool objectRow = row.record == kObjectRecord || row.record == kNativeObjectRecord;
        const Quarn::qnRTTI* rowRecord = GetValueRecord(row.record);
        // Exact rows serve one class, kind-of rows also the classes derived from it. For an
        // ArrayBuffer parameter the two exact buffer rows apply: the first takes a buffer as it
        // is, the second takes a view and hands over its buffer. The object rows are withheld by
        // decideForObjects.
        const bool applies = row.exact ? rtti == rowRecord : rtti->IsKindOf(rowRecord);
        if (applies && !(decideForObjects && objectRow)) rows.rows.push_back(&row);
      }
      // ConvertValueHandle calls make without checking it. With no rows left it never gets that
      // far.
      if (!rows.make) rows.rows.clear();
      entries.emplace_back(rtti, std::move(rows));
    }
    return entries;
  }();
  for (const auto& entry : table)
    if (entry.first == base->GetRTTI()) return &entry.second;
  return nullptr;
}

// The first row whose test passes decides alone: if its value cannot be read or the handle cannot
// be made, the argument is refused and no later row is tried. When no row takes the value, only
// the null forms remain.
bool ConvertValueHandle(const V8ParameterPlan& plan, v8::Local<v8::Value> value, V8ConversionTarget& target) {
  if (!plan.valueRows) return LoadNullPointer(plan, value, target, true);
  for (const V8ValueRow* row : plan.valueRows->rows) {
    if (!row->test(value, target.Context())) continue;
    v8::Local<v8::Value> held = row->value(target.isolate, value, target.Context());
    if (held.IsEmpty()) return false;
    Value* handle = plan.valueRows->make(target.temporaries, target.world, target.isolate, held);
    return handle && target.buffer.Push<void*>(handle);
  }
  return LoadNullPointer(plan, value, target, true);
}

// Kind-of, so that the base value class and all classes derived from it count. Callers pass the
// pointed-to type with const already removed.
bool IsValueType(const Quarn::qnType* type) { return type && type->IsKindOf(GetValueRecord(kValueRecord)); }

template <class T>
V8ArgumentConverter ScalarConverter(bool indirect) {
  return indirect ? ConvertScalarCell<T> : ConvertScalar<T>;
}

// ---------------------------------------------------------------------------------------------
// Results.

template <class T>
T Read(const void* storage) {
  // The storage is raw bytes of a result or a buffer slot. Copying them avoids any demand on
  // alignment and any aliasing of unrelated types.
  if constexpr (std::is_same<T, bool>::value) {
    // Any byte but 0 is true, without reading a bool that holds neither 0 nor 1.
    return Read<uint8_t>(storage) != 0;
  } else {
    T value;
    std::memcpy(&value, storage, sizeof(T));
    return value;
  }
}

// The script value of a scalar of kind at storage; empty for none.
v8::Local<v8::Value> ScalarAt(v8::Isolate* isolate, ScalarKind kind, const void* storage) {
  v8::Local<v8::Value> result;
  // The callback runs with the C++ type that belongs to kind. For kNone it does not run, and the
  // result stays empty.
  WithScalarType(kind, [&](auto tag) {
    using T = typename decltype(tag)::Type;
    result = Scalar<T>::ToValue(isolate, Read<T>(storage));
  });
  return result;
}

}  // namespace

namespace {

// The order of the checks matters. Value classes are also classes, so they must be recognized
// before the native object case, and scalars come before the character and opaque pointers. By
// value only scalars are convertible: a class passed by value gets ConvertNever, which refuses
// every argument, so planning succeeds and the call itself reports the error.
V8ArgumentConverter ChooseArgumentConverter(const Quarn::qnType* type) {
  if (!type || !type->IsComplete()) return ConvertNever;
  type = type->GetDeConstType();
  const bool indirect = type->IsIndirect();
  // Removes one level of indirection only. For Foo** the base is Foo*, which is neither scalar nor
  // class, so the parameter ends up with ConvertOpaquePointer.
  const Quarn::qnType* base = indirect ? type->GetDeRefType()->GetDeConstType() : type;
  const int qualifier = type->GetQualifierKind();
  // Only by-value, reference and pointer parameters are handled. Qualifier kinds numbered beyond
  // the pointer have no converter.
  if (qualifier > Quarn::kQualifierPointer) return ConvertNever;
  if (indirect && IsValueType(base)) return ConvertValueHandle;
  V8ArgumentConverter converter = nullptr;
  if (WithScalarType(ScalarKindOf(base),
                     [&](auto tag) { converter = ScalarConverter<typename decltype(tag)::Type>(indirect); }))
    return converter;
  if (!indirect) return ConvertNever;
  if (base->IsKindOf(Quarn::qnChar8Type::ClassRTTI())) return ConvertNarrowText;
  if (base->IsKindOf(Quarn::qnChar16Type::ClassRTTI())) return ConvertWideText;
  if (Quarn::qnClassType::DynamicCast(base) && !base->IsNamespace()) return ConvertNativeObject;
  return ConvertOpaquePointer;
}

}  // namespace

// Classifies a by-value type; const is ignored, and references and pointers are kNone. To learn
// the kind behind an indirection, callers pass the dereferenced type, as PlanParameter does.
// Integers are told apart by size and sign and not by name, so a long is kInt32 where it has 4
// bytes and kInt64 where it has 8.
ScalarKind ScalarKindOf(const Quarn::qnType* type) {
  if (!type) return ScalarKind::kNone;
  type = type->GetDeConstType();
  if (type->IsIndirect()) return ScalarKind::kNone;
  if (type->IsKindOf(Quarn::qnDoubleType::ClassRTTI())) return ScalarKind::kDouble;
  if (type->IsKindOf(Quarn::qnFloatType::ClassRTTI())) return ScalarKind::kFloat;
  // Tested before the integers so that a bool can never be classified by its size as an 8-bit
  // integer.
  if (type->IsKindOf(Quarn::qnBoolType::ClassRTTI())) return ScalarKind::kBool;
  const Quarn::qnIntegerType* integer = Quarn::qnIntegerType::DynamicCast(type);
  if (!integer) return ScalarKind::kNone;
  const bool isSigned = integer->IsSigned();
  switch (integer->GetSize()) {
    case 1:
      return isSigned ? ScalarKind::kInt8 : ScalarKind::kUint8;
    case 2:
      return isSigned ? ScalarKind::kInt16 : ScalarKind::kUint16;
    case 4:
      return isSigned ? ScalarKind::kInt32 : ScalarKind::kUint32;
    case 8:
      return isSigned ? ScalarKind::kInt64 : ScalarKind::kUint64;
    default:
      break;
  }
  return ScalarKind::kNone;
}

// The cases are generated from the same list that defines the scalar kinds, so a new kind brings
// its width along. kNone yields kVoid, which is why ChooseCallWidth handles types that are no
// scalars itself.
V8CallWidth CallWidthOf(ScalarKind kind) {
  switch (kind) {
#define ES_SCALAR_KIND_WIDTH(name, type, width) \
  case ScalarKind::name:                        \
    return V8CallWidth::width;
    ES_SCALAR_KIND_LIST(ES_SCALAR_KIND_WIDTH)
#undef ES_SCALAR_KIND_WIDTH
    case ScalarKind::kNone:
      break;
  }
  return V8CallWidth::kVoid;
}

// A null or incomplete type gives a plan whose type stays null and whose converter refuses
// everything. Users of the plan therefore check type before they read it.
V8ParameterPlan PlanParameter(const Quarn::qnType* type) {
  V8ParameterPlan plan;
  plan.convert = ChooseArgumentConverter(type);
  if (!type || !type->IsComplete()) return plan;
  plan.type = type->GetDeConstType();
  plan.qualifier = plan.type->GetQualifierKind();
  plan.base = plan.type->IsIndirect() ? plan.type->GetDeRefType()->GetDeConstType() : plan.type;
  // The kind of the pointed-to type when the parameter is indirect: int* has kind kInt32 just as
  // int does. Code that needs a number by value must test IsIndirect too.
  plan.kind = ScalarKindOf(plan.base);
  // A primitive wrapper object is itself an object, so the object and any-value rows would take it
  // as it is. Unwrapping first makes new Number(5) reach the callee as the number 5. Other
  // converters see the original value first.
  plan.unwrapFirst = plan.convert == ConvertValueHandle;
  if (plan.convert == ConvertNativeObject) plan.expectedClass = Quarn::qnClassType::DynamicCast(plan.base);
  if (plan.unwrapFirst) plan.valueRows = RowsFor(plan.base);
  return plan;
}

V8NumberConverter NumberConverterFor(ScalarKind kind) {
  // 8-byte integers stay on the classic path: their numbers come back as doubles anyway, and the
  // fast path has no form for them.
  if (kind == ScalarKind::kInt64 || kind == ScalarKind::kUint64) return nullptr;
  // Stays null for kNone, which PlanNumbers reads as "not a number parameter".
  V8NumberConverter converter = nullptr;
  WithScalarType(kind, [&](auto tag) { converter = PushNumber<typename decltype(tag)::Type>; });
  return converter;
}

// Returns false, leaving *width untouched, for a null type and for by-value types of sizes that
// fit no width, such as a 12-byte struct. Scalars are decided by kind before size is looked at, so
// that a float is not taken for a 4-byte integer. What remains is matched by size: an enum of 4
// bytes gets kInt32.
bool ChooseCallWidth(const Quarn::qnType* type, V8CallWidth* width) {
  if (!type) return false;
  type = type->GetDeConstType();
  const ScalarKind kind = ScalarKindOf(type);
  if (kind != ScalarKind::kNone)
    *width = CallWidthOf(kind);
  else if (type->IsKindOf(Quarn::qnVoidType::ClassRTTI()))
    *width = V8CallWidth::kVoid;
  else if (type->GetQualifierKind() == Quarn::kQualifierReference ||
           type->GetQualifierKind() == Quarn::kQualifierPointer)
    *width = V8CallWidth::kPointer;
  else if (type->GetSize() == 1)
    *width = V8CallWidth::kInt8;
  else if (type->GetSize() == 2)
    *width = V8CallWidth::kInt16;
  else if (type->GetSize() == 4)
    *width = V8CallWidth::kInt32;
  else if (type->GetSize() == 8)
    *width = V8CallWidth::kInt64;
  else
    return false;
  return true;
}

namespace {

// Decides whether calls may use the number lane. Signatures with an emulated first parameter and
// those with too many parameters are excluded. (int, double) gives numbersOnly without
// doublesOnly, (double, double) gives both, and so does an empty parameter list.
void PlanNumbers(V8CallPlan& plan) {
  plan.numbersOnly = plan.firstScriptParameter == 0 && plan.parameters.size() <= kMaxNumberArguments;
  plan.doublesOnly = plan.numbersOnly;
  // Ends at the first parameter without a number converter, so numberArguments is complete only
  // when numbersOnly is true.
  for (unsigned int index = 0; plan.numbersOnly && index < plan.parameters.size(); ++index) {
    const V8ParameterPlan& parameter = plan.parameters[index];
    plan.numberArguments[index] =
        parameter.type && !parameter.type->IsIndirect() ? NumberConverterFor(parameter.kind) : nullptr;
    plan.numbersOnly = plan.numberArguments[index] != nullptr;
    plan.doublesOnly = plan.doublesOnly && parameter.kind == ScalarKind::kDouble;
  }
  // Needed because kind looks through indirection: a double* parameter clears numbersOnly but
  // leaves doublesOnly set inside the loop.
  plan.doublesOnly = plan.doublesOnly && plan.numbersOnly;
}

}  // namespace

// Fills everything in the plan that follows from the signature. The plan keeps pointers to the
// signature and its arguments, so these must outlive it. The parameter list is cleared first, so a
// plan can be filled again.
void PlanSignature(V8CallPlan& plan, V8World* world, Quarn::qnSignature* signature) {
  plan.world = world;
  plan.isolate = world->GetIsolate();
  plan.signature = signature;
  plan.parameters.clear();
  plan.parameters.reserve(signature->GetArgumentCount());
  for (unsigned int index = 0; index < signature->GetArgumentCount(); ++index) {
    const Quarn::qnArgument* argument = signature->GetArgument(index);
    V8ParameterPlan parameter = PlanParameter(argument->GetType());
    parameter.argument = argument;
    plan.parameters.push_back(parameter);
  }
  plan.parameterCount = static_cast<unsigned int>(plan.parameters.size());
  // An emulated signature's first parameter is not supplied by script. It is still counted in
  // parameters and parameterCount, so script argument 0 belongs to parameters[1].
  plan.firstScriptParameter = signature->IsEmulated() ? 1 : 0;
  plan.defaults = signature->GetDefaultCount();
  plan.bufferSize = signature->GetArgumentsSize();
  plan.isStatic = signature->IsStatic();
  plan.throwable = signature->IsThrowable();
  plan.moxThrowable = signature->IsMOXThrowable();
  plan.completeName = signature->GetCompleteName(true, false, false);
  plan.name = signature->GetName();
  plan.function = signature->GetFunctionPtr();
  // Must follow the parameter loop and the setting of firstScriptParameter, as it reads both.
  PlanNumbers(plan);
  plan.returnType = signature->GetReturnType() ? signature->GetReturnType()->GetDeConstType() : nullptr;
  if (!ChooseCallWidth(plan.returnType, &plan.width)) plan.width = V8CallWidth::kVoid;
  plan.resultKind = ScalarKindOf(plan.returnType);
  if (plan.returnType) {
    // Lets the callbacks recognize a returned handle without looking at the type again. Handles
    // count only when returned by pointer or reference.
    plan.returnsValueHandle =
        plan.returnType->IsIndirect() && IsValueType(plan.returnType->GetDeRefType()->GetDeConstType());
  }
}

// Converts a single value outside ConstructParams. Primitive wrapper objects are unwrapped here
// for every kind of parameter, and a refusal is only reported as false: no script error is thrown.
bool ConvertArgument(v8::Local<v8::Value> value, const V8ParameterPlan& plan, V8ConversionTarget& target) {
  if (value->IsObject()) value = UnwrapPrimitiveObject(target.isolate, value);
  return plan.convert(plan, value, target);
}

namespace {

// The script form of a refused argument, for the message.
std::string TextOf(v8::Isolate* isolate, v8::Local<v8::Value> value) {
  // Turning an object into text can run its toString, which may throw. The TryCatch drops that
  // exception so that the conversion error is the one the script sees. If there is no text, the
  // message shows an empty string.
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
  // A by-value object larger than one slot is copy-constructed in place over enough slots, rounded
  // up: 12 bytes take (12 + 7) / 8 = 2 slots.
  if (parameter.type && !parameter.type->IsIndirect() && size > 8) {
    void* slots = buffer.Reserve((size + 7) / 8);
    return slots && value && parameter.type->CopyConstruct(slots, value);
  }
  void* slot = buffer.Reserve(1);
  if (!slot) return false;
  // The size check keeps the copy within the one reserved slot.
  if (value && size <= 8) std::memcpy(slot, value, size);
  return true;
}

}  // namespace

// Writes the script arguments and then the defaults to target.buffer in declaration order. On
// false a script error has already been thrown, and the native function must not be called. An
// emulated first parameter is not written here.
bool ConstructParams(const v8::FunctionCallbackInfo<v8::Value>& info, const V8CallPlan& plan,
                     V8ConversionTarget& target) {
  // The subtraction is unsigned, so an emulated signature must have at least one parameter.
  const unsigned int declared = static_cast<unsigned int>(plan.parameters.size()) - plan.firstScriptParameter;
  const unsigned int given = static_cast<unsigned int>(info.Length());
  if (given > declared) {
    ThrowScriptError(kTypeError, messages::kTooMuchParameters, plan.completeName.c_str());
    return false;
  }
  // With 3 declared parameters and 1 default, 2 or 3 arguments are accepted. An undefined passed
  // explicitly counts as given: it is converted like any other value and does not select the
  // default.
  if (given + plan.defaults < declared) {
    ThrowScriptError(kTypeError, messages::kNotEnoughParameters, plan.completeName.c_str());
    return false;
  }
  for (unsigned int index = 0; index < given; ++index) {
    const V8ParameterPlan& parameter = plan.parameters[index + plan.firstScriptParameter];
    v8::Local<v8::Value> value = info[static_cast<int>(index)];
    if (parameter.unwrapFirst && value->IsObject()) value = UnwrapPrimitiveObject(target.isolate, value);
    bool converted = parameter.convert(parameter, value, target);
    // Second attempt for a wrapper object that the converter refused: new String("ab") for a
    // character pointer fails as an object and succeeds as "ab". This relies on a refusing
    // converter having pushed nothing, or the slots would shift. When there was nothing to unwrap,
    // the same value is not tried again.
    if (!converted && !parameter.unwrapFirst && value->IsObject()) {
      v8::Local<v8::Value> primitive = UnwrapPrimitiveObject(target.isolate, value);
      converted = primitive != value && parameter.convert(parameter, primitive, target);
    }
    if (!converted) {
      // The message shows the argument as the script passed it, read again from info because value
      // may have been unwrapped. The index starts at 0 and counts script arguments only.
      ThrowScriptError(kTypeError, messages::kCannotConvertArgumentFromTo, plan.completeName.c_str(),
                       static_cast<int>(index), TextOf(target.isolate, info[static_cast<int>(index)]).c_str(),
                       parameter.type ? parameter.type->GetCompleteName() : "");
      return false;
    }
    // The cursor stands just past the slot pushed last, and a reference takes exactly one 8-byte
    // slot holding an address. Null and undefined were refused before this point, so a null found
    // here was produced by the converter, for example by a text copy that came back null.
    if (parameter.qualifier == Quarn::kQualifierReference && Read<void*>(target.buffer.cursor - 8) == nullptr) {
      ThrowScriptError(kTypeError, messages::kCannotConvertArgumentFromNULLTo, plan.completeName.c_str(),
                       static_cast<int>(index), parameter.type->GetCompleteName());
      return false;
    }
  }
  // Only trailing parameters can be missing, and the count check above has made sure that no more
  // are missing than there are defaults.
  for (unsigned int index = given; index < declared; ++index) {
    if (!PushDefault(plan.parameters[index + plan.firstScriptParameter], target.buffer)) {
      ThrowScriptError(kTypeError, messages::kNotEnoughParameters, plan.completeName.c_str());
      return false;
    }
  }
  return true;
}

// storage holds the raw result: the scalar itself, or the pointer for references and pointers. A
// null pointer becomes null, and anything without a script form becomes undefined.
// returnValueDestructor is handed on only with a native object; for text, scalars and handles it
// is not used. The result can be empty when V8 cannot create a string.
v8::Local<v8::Value> ConvertResult(const Quarn::qnType* type, const void* storage, V8World* world,
                                   void (*returnValueDestructor)(void*)) {
  v8::Isolate* isolate = world->GetIsolate();
  if (!type) return v8::Undefined(isolate);
  type = type->GetDeConstType();
  if (!type->IsIndirect()) {
    // A bool by value has no conversion here; only the callbacks' own result forms give one.
    const ScalarKind kind = ScalarKindOf(type);
    if (kind == ScalarKind::kBool || kind == ScalarKind::kNone) return v8::Undefined(isolate);
    return ScalarAt(isolate, kind, storage);
  }
  const Quarn::qnType* base = type->GetDeRefType()->GetDeConstType();
  void* p = Read<void*>(storage);
  if (!p) return v8::Null(isolate);
  if (IsValueType(base)) {
    Value* handle = static_cast<Value*>(p);
    if (!handle->IsValued()) return v8::Undefined(isolate);
    // Opens a new local handle on the value, so the result depends on the caller's handle scope
    // and no longer on the native handle object.
    return handle->GetInternalValue()->Get(isolate);
  }
  if (Quarn::qnClassType::DynamicCast(base) && !base->IsNamespace()) {
    // Templates are looked up per world. A class that has none in this world cannot be wrapped,
    // and the script gets undefined.
    V8Template* record = V8Template::Find(world, base);
    if (!record) return v8::Undefined(isolate);
    return record->NewInstance(p, returnValueDestructor);
  }
  if (base->IsKindOf(Quarn::qnChar8Type::ClassRTTI()))
    return v8::String::NewFromUtf8(isolate, static_cast<const char*>(p)).FromMaybe(v8::Local<v8::String>());
  if (base->IsKindOf(Quarn::qnChar16Type::ClassRTTI()))
    return v8::String::NewFromTwoByte(isolate, static_cast<const uint16_t*>(p)).FromMaybe(v8::Local<v8::String>());
  const ScalarKind kind = ScalarKindOf(base);
  if (kind == ScalarKind::kNone) return v8::Undefined(isolate);
  // A pointer to a scalar gives the value it points to, not an address: an int* to 7 returns 7. A
  // bool behind a pointer is converted here, unlike one returned by value.
  return ScalarAt(isolate, kind, p);
}

// Destroys the handles in reverse order of creation and makes the cells available again; cells
// hold plain scalar bytes and need no destructor. The destructor is called directly, and no memory
// is freed here. Slots that still point to these handles or cells are invalid afterwards. Calling
// it again does nothing, as both counts are then 0.
void V8Temporaries::Release() {
  while (handleCount_ > 0) handles_[--handleCount_]->~Value();
  cellCount_ = 0;
}

}  // namespace ES
