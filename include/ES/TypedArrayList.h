// The nine typed arrays, written once: X(class, element size, extra). Each class is named after
// the script constructor it runs, the engine's kind test is v8::Value::Is<class> and its script
// value record k<class>Record. In the order the records are handed to the kernel. extra is handed
// to X unchanged, for lists that nest this one (empty elsewhere).
#pragma once

#define ES_TYPED_ARRAY_LIST(X, extra) \
  X(Int8Array, 1, extra)              \
  X(Uint8Array, 1, extra)             \
  X(Uint8ClampedArray, 1, extra)      \
  X(Int16Array, 2, extra)             \
  X(Uint16Array, 2, extra)            \
  X(Int32Array, 4, extra)             \
  X(Uint32Array, 4, extra)            \
  X(Float32Array, 4, extra)           \
  X(Float64Array, 8, extra)
