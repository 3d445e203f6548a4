// The scalar kinds of parameters and results, and per kind the one converter every path uses: the
// classic conversion of a script value, the number lane and the fast path read numbers through the
// same classification, and every result of the kind is written by the same function.
#pragma once

#include <v8.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "Quarn/qnType.h"
#include "common/ESLayout.h"
#include "dispatch/V8CallWidths.h"

// X(kind, C type, call width), in the order of ScalarKind after kNone.
#define ES_SCALAR_KIND_LIST(X) \
  X(kBool, bool, kInt8)        \
  X(kInt8, int8_t, kInt8)      \
  X(kUint8, uint8_t, kInt8)    \
  X(kInt16, int16_t, kInt16)   \
  X(kUint16, uint16_t, kInt16) \
  X(kInt32, int32_t, kInt32)   \
  X(kUint32, uint32_t, kInt32) \
  X(kInt64, int64_t, kInt64)   \
  X(kUint64, uint64_t, kInt64) \
  X(kFloat, float, kFloat)     \
  X(kDouble, double, kDouble)

namespace ES {

enum class ScalarKind : uint8_t {
  kNone,  // no scalar: characters, classes, script value types, void
#define ES_SCALAR_KIND_ENUMERATOR(kind, type, width) kind,
  ES_SCALAR_KIND_LIST(ES_SCALAR_KIND_ENUMERATOR)
#undef ES_SCALAR_KIND_ENUMERATOR
};

// The kind of a type as it is (a reference or pointer is no scalar; ask of its base type);
// integers of other sizes and characters are none.
ScalarKind ScalarKindOf(const Quarn::qnType* type);
// The width in which a callback calls a function returning the kind; void for none.
V8CallWidth CallWidthOf(ScalarKind kind);

// A number or boolean as the classic conversion classifies it: a 32-bit signed or unsigned
// integer (V8's IsInt32 and IsUint32), a boolean, or another number. x holds the value in every
// class (booleans as 0 or 1); integers of either class are exact in a double.
struct ScriptNumber {
  enum Class : uint8_t { kInt32, kUint32, kBoolean, kOther } kind = kOther;
  double x = 0.0;
};

// A number read by itself, classified as V8 classifies the value that holds it.
inline ScriptNumber ClassifyNumber(double x) {
  const bool integral = x == std::trunc(x) && !(x == 0 && std::signbit(x));
  if (integral && x >= -2147483648.0 && x <= 2147483647.0) return {ScriptNumber::kInt32, x};
  if (integral && x >= 0 && x <= 4294967295.0) return {ScriptNumber::kUint32, x};
  return {ScriptNumber::kOther, x};
}

// Whether a script value is one of V8's small integers (31 or 32 bits wide, so always an Int32),
// read in place: V8 10.2's IsNumber, IsInt32 and their Value readers are calls into the engine.
// False for any other value, and wherever the layer does not read V8's layout.
inline __attribute__((always_inline)) bool ReadSmallInteger(v8::Local<v8::Value> value, int* integer) {
#if ES_INLINE_V8_READS
  using I = v8::internal::Internals;
  const v8::internal::Address address = *reinterpret_cast<v8::internal::Address*>(*value);
  if (I::HasHeapObjectTag(address)) return false;
  *integer = I::SmiValue(address);
  return true;
#else
  (void)value;
  (void)integer;
  return false;
#endif
}

// The number a script value holds; false when it is no number.
inline __attribute__((always_inline)) bool ReadNumber(v8::Local<v8::Value> value, double* number) {
  int integer;
  if (ReadSmallInteger(value, &integer)) {
    *number = integer;
    return true;
  }
  if (!value->IsNumber()) return false;
  *number = value.As<v8::Number>()->Value();
  return true;
}

// A script value: false when it is no number or boolean.
inline bool ClassifyValue(v8::Local<v8::Value> value, ScriptNumber* number) {
  int integer;
  if (ReadSmallInteger(value, &integer)) {
    *number = {ScriptNumber::kInt32, static_cast<double>(integer)};
    return true;
  }
  if (value->IsInt32()) {
    *number = {ScriptNumber::kInt32, static_cast<double>(value.As<v8::Int32>()->Value())};
  } else if (value->IsUint32()) {
    *number = {ScriptNumber::kUint32, static_cast<double>(value.As<v8::Uint32>()->Value())};
  } else if (value->IsBoolean()) {
    *number = {ScriptNumber::kBoolean, value->IsTrue() ? 1.0 : 0.0};
  } else if (value->IsNumber()) {
    *number = {ScriptNumber::kOther, value.As<v8::Number>()->Value()};
  } else {
    return false;
  }
  return true;
}

namespace scalar_detail {

// Truncation toward zero through the conversions the processor makes; NaN and numbers out of
// range give what the truncating conversion gives, without undefined behaviour.
inline int64_t TruncateToInt64(double x) {
  if (std::isnan(x) || x >= 9223372036854775808.0 || x < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);
}
inline int32_t TruncateToInt32(double x) {
  if (std::isnan(x) || x >= 2147483648.0 || x <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}
inline uint64_t TruncateToUint64(double x) {
  if (x >= 9223372036854775808.0 && x < 18446744073709551616.0)
    return static_cast<uint64_t>(TruncateToInt64(x - 9223372036854775808.0)) + 9223372036854775808ull;
  return static_cast<uint64_t>(TruncateToInt64(x));
}

}  // namespace scalar_detail

// The converter of one kind, by its C type.
template <class T>
struct Scalar {
  // The fast path's result type for the kind (V8 turns it into the script value); void when the
  // kind has no fast form.
  using Fast = std::conditional_t<
      std::is_same<T, bool>::value, bool,
      std::conditional_t<
          std::is_floating_point<T>::value, double,
          std::conditional_t<(sizeof(T) > 4), void, std::conditional_t<std::is_signed<T>::value, int32_t, uint32_t>>>>;

  // The one conversion of a classified number. Integers of 1, 2 and 4 bytes take the low bits of
  // 32-bit integers, and truncate other numbers through a signed 32-bit conversion (signed types)
  // or a signed 64-bit one (unsigned types); 8-byte integers truncate to 64 bits, unsigned ones
  // over the full unsigned range.
  static T From(const ScriptNumber& n) {
    if constexpr (std::is_floating_point<T>::value) {
      return static_cast<T>(n.x);
    } else if constexpr (std::is_same<T, bool>::value) {
      return n.x != 0.0;  // NaN gives true
    } else {
      switch (n.kind) {
        case ScriptNumber::kInt32:
          if constexpr (sizeof(T) == 8) return static_cast<T>(static_cast<int64_t>(static_cast<int32_t>(n.x)));
          return static_cast<T>(static_cast<int32_t>(n.x));
        case ScriptNumber::kUint32:
          return static_cast<T>(static_cast<uint32_t>(n.x));
        case ScriptNumber::kBoolean:
          return static_cast<T>(n.x != 0.0 ? 1 : 0);
        case ScriptNumber::kOther:
          break;
      }
      if constexpr (sizeof(T) == 8)
        return std::is_signed<T>::value ? static_cast<T>(scalar_detail::TruncateToInt64(n.x))
                                        : static_cast<T>(scalar_detail::TruncateToUint64(n.x));
      return std::is_signed<T>::value ? static_cast<T>(scalar_detail::TruncateToInt32(n.x))
                                      : static_cast<T>(scalar_detail::TruncateToInt64(n.x));
    }
  }

  // The classic path: a script value; false when it is no number or boolean.
  static bool FromValue(v8::Local<v8::Value> value, T* out) {
    ScriptNumber number;
    if (!ClassifyValue(value, &number)) return false;
    *out = From(number);
    return true;
  }

  // The number lane and the fast path: a number already read from a script number, converted as
  // FromValue converts the value that held it.
  static T FromNumber(double x) { return From(ClassifyNumber(x)); }

  // The script value of a result of the kind.
  static v8::Local<v8::Value> ToValue(v8::Isolate* isolate, T value) {
    if constexpr (std::is_same<T, bool>::value)
      return v8::Boolean::New(isolate, value);
    else if constexpr (std::is_floating_point<T>::value || sizeof(T) == 8)
      return v8::Number::New(isolate, static_cast<double>(value));
    else if constexpr (std::is_signed<T>::value || sizeof(T) < 4)
      return v8::Integer::New(isolate, static_cast<int32_t>(value));
    else
      return v8::Integer::NewFromUnsigned(isolate, static_cast<uint32_t>(value));
  }

  // The same result stored in a callback's return value, small integers of floating results in
  // place (as the engine would store them).
  template <class ReturnValue>
  static void Return(ReturnValue returnValue, T value) {
    if constexpr (std::is_same<T, bool>::value) {
      returnValue.Set(value);
    } else if constexpr (std::is_floating_point<T>::value) {
      const double number = static_cast<double>(value);
      if (number >= -1073741824.0 && number <= 1073741823.0) {
        const int32_t small = static_cast<int32_t>(number);
        if (small == number && (small != 0 || !std::signbit(number))) {
          returnValue.Set(small);
          return;
        }
      }
      returnValue.Set(number);
    } else if constexpr (sizeof(T) == 8) {
      returnValue.Set(static_cast<double>(value));
    } else if constexpr (std::is_signed<T>::value || sizeof(T) < 4) {
      returnValue.Set(static_cast<int32_t>(value));
    } else {
      returnValue.Set(static_cast<uint32_t>(value));
    }
  }

  // The fast path's result of the kind.
  static Fast ToFast(T value) {
    if constexpr (!std::is_void<Fast>::value) return static_cast<Fast>(value);
  }
};

template <class T>
struct ScalarTag {
  using Type = T;
};

// Calls f(ScalarTag<T>()) with the C type T of kind; false for kNone.
template <class F>
bool WithScalarType(ScalarKind kind, F&& f) {
  switch (kind) {
#define ES_SCALAR_KIND_CASE(name, type, width) \
  case ScalarKind::name:                       \
    f(ScalarTag<type>());                      \
    return true;
    ES_SCALAR_KIND_LIST(ES_SCALAR_KIND_CASE)
#undef ES_SCALAR_KIND_CASE
    case ScalarKind::kNone:
      break;
  }
  return false;
}

}  // namespace ES
