// The native handle to one script value living in one world; the base of every value class.
#pragma once

#include "ES/ESExport.h"
#include "ES/ESForward.h"
#include "MOX/MOXUnicodeString.h"

namespace ES {

// A handle holds its world, a heap cell with one global handle, and the isolate of the world's
// universe. It is valued when the cell exists and its global handle is not empty. Handles that
// outlive their universe leak their cell (with a warning in the log) instead of touching V8.
class ES_EXPORT Value {
 public:
  typedef CopyablePersistent<v8::Value> Holder;

  Value(World* world = nullptr, Holder* handle = nullptr);
  Value(const Value& other);
  Value& operator=(const Value& other);
  virtual ~Value();
  // Releases the script value; the handle then names no world and keeps its cell.
  virtual void Clear();

  bool IsValued() const;
  World* GetWorld() const { return world_; }
  Holder* GetInternalValue() const { return holder_; }

  bool IsArgumentsObject() const;
  bool IsArray() const;
  bool IsArrayBuffer() const;
  bool IsArrayBufferView() const;
  bool IsAsyncFunction() const;
  bool IsBoolean() const;
  bool IsDate() const;
  bool IsDerivedFromObject() const;
  bool IsFalse() const;
  bool IsFloat32Array() const;
  bool IsFloat64Array() const;
  bool IsFunction() const;
  bool IsGeneratorFunction() const;
  bool IsInt16Array() const;
  bool IsInt32() const;
  bool IsInt32Array() const;
  bool IsInt8Array() const;
  bool IsMap() const;
  bool IsMapIterator() const;
  bool IsName() const;
  bool IsNativeError() const;
  bool IsNativeFunction() const;
  bool IsNativeObject() const;
  bool IsNull() const;
  bool IsNumber() const;
  bool IsObject() const;
  bool IsPromise() const;
  bool IsProxy() const;
  bool IsRegExp() const;
  bool IsSet() const;
  bool IsSetIterator() const;
  bool IsString() const;
  bool IsSymbol() const;
  bool IsTrue() const;
  bool IsUint16Array() const;
  bool IsUint32() const;
  bool IsUint32Array() const;
  bool IsUint8Array() const;
  bool IsUint8ClampedArray() const;
  bool IsUndefined() const;
  bool IsWeakMap() const;
  bool IsWeakSet() const;

  // true only for the value true (no truthiness).
  bool ToBoolean() const;
  int ToInt32() const;
  unsigned ToUint32() const;
  double ToNumber() const;
  MOXUnicodeString ToString() const;
  // JSON.stringify of the value; empty text when nothing came back (exception, when given, is
  // filled then).
  MOXUnicodeString ToJSON(Exception* exception = nullptr) const;

  bool Equals(const Value& other) const;
  bool StrictEquals(const Value& other) const;

  // JSON.parse of text; unvalued (naming the world) on malformed text, exception filled.
  static Value FromJSON(World* world, const MOXUnicodeString& text, Exception* exception = nullptr);
  static Value NewNull(World* world);
  static Value NewUndefined(World* world);

 protected:
  // Releases the handle without the virtual dispatch of Clear (assignment and destruction).
  void ReleaseHandle();

  World* world_;
  Holder* holder_;
  v8::Isolate* isolate_;
};

}  // namespace ES
