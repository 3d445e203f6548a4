// The widths in which a callback calls the kernel's function pointer, written once:
// X(width, result type, qnFunctionPtr call, callback suffix), in the order of V8CallWidth. The
// method, emulated-function and function families have one callback per width,
// V8Binding::V8Callback_<family><suffix>; the property getters one per value width,
// V8Callback_PropertyGet<suffix>.
#pragma once

#include <cstddef>
#include <cstdint>

#define ES_VALUE_CALL_WIDTH_LIST(X) \
  X(kDouble, double, CallD, D)      \
  X(kFloat, float, CallF, F)        \
  X(kInt8, int8_t, CallI8, I8)      \
  X(kInt16, int16_t, CallI16, I16)  \
  X(kInt32, int32_t, CallI, I)      \
  X(kInt64, int64_t, CallI64, I64)  \
  X(kPointer, int64_t, CallI64, Ptr)

#define ES_CALL_WIDTH_LIST(X) \
  X(kVoid, void, CallV, )     \
  ES_VALUE_CALL_WIDTH_LIST(X)

namespace ES {

// How a callback of the method, function or accessor family makes its call.
enum class V8CallWidth {
#define ES_CALL_WIDTH_ENUMERATOR(width, result, call, suffix) width,
  ES_CALL_WIDTH_LIST(ES_CALL_WIDTH_ENUMERATOR)
#undef ES_CALL_WIDTH_ENUMERATOR
};

#define ES_CALL_WIDTH_ONE(width, result, call, suffix) +1
constexpr size_t kV8CallWidthCount = 0 ES_CALL_WIDTH_LIST(ES_CALL_WIDTH_ONE);
#undef ES_CALL_WIDTH_ONE

}  // namespace ES
