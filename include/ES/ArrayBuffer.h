// Binary data shared with scripts: array buffers, the views on them and the nine typed arrays.
#pragma once

#include <cstdint>

#include "ES/Collections.h"
#include "ES/ESExport.h"
#include "ES/Object.h"
#include "ES/TypedArrayList.h"

namespace ES {

// A block of bytes. Every buffer that passes through a handle carries the hidden own property
// "__ArrayBufferData" (not enumerable, not deletable): true while the host owns its bytes, false
// while the engine does. The address itself stays out of the scripts' reach, in the layer's own
// record on the buffer; every handle on one buffer gives the same address. A value a script
// stores under the name is never taken for anything, and the next handle shows the true state
// again.
class ES_EXPORT ArrayBuffer : public Object {
 public:
  // A handle on anything but an array buffer stays unvalued.
  ArrayBuffer(World* world = nullptr, ObjectHolder* handle = nullptr);
  ArrayBuffer(const ArrayBuffer& other);
  ArrayBuffer& operator=(const ArrayBuffer& other);

  // length zero-filled bytes owned by the engine (from the universe's allocator); unvalued,
  // naming the world, when they cannot be allocated.
  static ArrayBuffer New(World* world, unsigned int length);
  static ArrayBuffer* NewPtr(World* world, unsigned int length);
  // A buffer over the host's data, external from the start: the host keeps data valid as long
  // as the buffer is used, and the layer never frees it. A null data needs a zero length.
  static ArrayBuffer New(World* world, void* data, unsigned int length);
  static ArrayBuffer* NewPtr(World* world, void* data, unsigned int length);
  // Checking: the same buffer; otherwise unvalued, naming the value's world.
  static ArrayBuffer Cast(const Value& value);

  unsigned long long GetByteLength();
  // Whether the host owns the bytes (made over host memory, or externalized).
  bool IsExternal() const;
  // Hands the engine's bytes over to the host: they stay at their address, valid after Neuter and
  // after the buffer object is gone, until the host gives them back with Free. Bytes never given
  // back are freed when the universe is deleted. An external buffer is left as it is.
  void Externalize();
  // Gives back the bytes at data, which Externalize handed to the host: they are freed now, or
  // with the buffer object while a script still holds it (the host must not use them again
  // either way). False, and nothing done, for any other address (a buffer over the host's own
  // memory, an engine-owned buffer, bytes given back already or of a deleted universe). Callable
  // from any thread, without a scope.
  static bool Free(void* data);
  // The recorded address (null while the engine owns the bytes); after Externalize, or for a
  // buffer over host memory, the host reads and writes the bytes there without the engine.
  void* GetData();
  // Detaches the bytes of an external buffer from it and its views (their lengths become 0); the
  // recorded address stays. A buffer the engine owns, or one it cannot detach, is left as it is.
  void Neuter();

 private:
  // Writes the hidden property: whether the buffer has a recorded address, or data is one.
  static void _SetData(v8::Local<v8::Object> buffer, void* data);
  // The recorded address; null for a buffer the engine owns.
  static void* _GetData(v8::Local<v8::Object> buffer);
  // Records data as the address of a buffer whose bytes the host owns.
  static void _Keep(v8::Local<v8::Object> buffer, void* data);
  // Writes the hidden property again from the record (constructors and assignment).
  void Record();
  // Notes the recorded address of the buffer the handle holds, when it has one.
  void Remember(void* data);

  // What the handle saw last: the buffer object's address then, the heap's collection count
  // then (an object keeps its address, and no other takes it, until the count moves) and the
  // buffer's recorded address, which never changes once recorded.
  struct Seen {
    uintptr_t object = 0;
    uint64_t epoch = 0;
    void* data = nullptr;
  };
  Seen seen_;
};

// A view on an array buffer: a typed array or a DataView.
class ES_EXPORT ArrayBufferView : public Object {
 public:
  // A handle on anything but a view stays unvalued.
  ArrayBufferView(World* world = nullptr, ObjectHolder* handle = nullptr);
  ArrayBufferView(const ArrayBufferView& other) : Object(other), bytesPerElement_(other.bytesPerElement_) {}
  ArrayBufferView& operator=(const ArrayBufferView& other) {
    Value::operator=(other);
    bytesPerElement_ = other.bytesPerElement_;
    return *this;
  }

  // Checking: the same view; otherwise unvalued, naming the value's world. The element size is
  // not known here: such a handle reports 0.
  static ArrayBufferView Cast(const Value& value);

  // Unvalued without world when this handle is unvalued.
  ArrayBuffer GetBuffer();
  unsigned long long GetByteLength();
  unsigned long long GetByteOffset();
  // The number of elements of a typed array; 0 for a DataView, which has none.
  unsigned long long GetLength();
  // The element size of the typed-array class the handle was made as; 0 when unvalued.
  unsigned int GetBytesPerElement();

 protected:
  // For the typed arrays: a handle on anything but kind stays unvalued.
  ArrayBufferView(World* world, ObjectHolder* handle, bool (v8::Value::*kind)() const, unsigned int bytesPerElement);

  unsigned int bytesPerElement_;
};

// The operations the nine typed arrays share; each creation runs the script's own constructor
// under a try-catch and writes the caught exception's message to the log.
template <class Derived>
class ES_EXPORT TypedArray : public ArrayBufferView {
 public:
  TypedArray(World* world = nullptr, ObjectHolder* handle = nullptr);
  TypedArray(const TypedArray& other) : ArrayBufferView(other) {}
  TypedArray& operator=(const TypedArray& other) {
    ArrayBufferView::operator=(other);
    return *this;
  }

  // new X(length); lengths of 2^31 and more are refused.
  static Derived New(World* world, unsigned int length);
  static Derived* NewPtr(World* world, unsigned int length);
  // new X(source): the array's elements converted to the element type.
  static Derived New(World* world, const Array& source);
  static Derived* NewPtr(World* world, const Array& source);
  // new X(source): a copy with a buffer of its own.
  static Derived New(World* world, const Derived& source);
  static Derived* NewPtr(World* world, const Derived& source);
  // new X(buffer, byteOffset, length), up to the buffer's end when length is 0.
  static Derived New(World* world, const ArrayBuffer& buffer, unsigned int byteOffset, unsigned int length);
  static Derived* NewPtr(World* world, const ArrayBuffer& buffer, unsigned int byteOffset, unsigned int length);
  // Checking with the class's own kind; otherwise unvalued, naming the value's world.
  static Derived Cast(const Value& value);
};

// The nine typed arrays (ES/TypedArrayList.h). Int32Array's New(World*, unsigned int) logs the
// longer form "Uncaught exception: in <script>, line <line>, <message>".
#define ES_TYPED_ARRAY_CLASS(Name, size, unused)   \
  class ES_EXPORT Name : public TypedArray<Name> { \
   public:                                         \
    using TypedArray::TypedArray;                  \
  };
ES_TYPED_ARRAY_LIST(ES_TYPED_ARRAY_CLASS, )
#undef ES_TYPED_ARRAY_CLASS

#define ES_TYPED_ARRAY_EXTERN(Name, size, unused) extern template class TypedArray<Name>;
ES_TYPED_ARRAY_LIST(ES_TYPED_ARRAY_EXTERN, )
#undef ES_TYPED_ARRAY_EXTERN

}  // namespace ES
