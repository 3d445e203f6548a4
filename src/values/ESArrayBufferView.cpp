#include <v8.h>

#include <type_traits>

#include "ES/ArrayBuffer.h"
#include "common/ESLayout.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"
#include "engine/ESHandles.h"
#include "engine/ESHeapEpoch.h"
#include "engine/ESKeptBytes.h"
#include "engine/ESScopes.h"

namespace ES {

namespace {

const char* const kSource = "ESArrayBufferView";
// Not enumerable, not deletable.
const v8::PropertyAttribute kHiddenAttributes = static_cast<v8::PropertyAttribute>(v8::DontEnum | v8::DontDelete);

// Scripts see under this name whether the host owns the buffer's bytes, as the hosts built on
// this layer expect the name on every buffer. Never the address itself: an External in a
// script's hands could be passed where native code takes one.
v8::Local<v8::String> DataName(v8::Isolate* isolate) {
  return v8::String::NewFromUtf8Literal(isolate, kArrayBufferDataName, v8::NewStringType::kInternalized);
}

// The layer's own record of an external buffer's address: an External in the buffer's first
// embedder field, where no script reaches. It is authoritative: whatever a script stores under
// the property name is never taken for an address. Engine-owned buffers have no record.
constexpr int kRecordField = kArrayBufferRecordField;

// Empty means engine-owned. That is also the answer for a buffer built without embedder fields, or
// whose field was not yet written.
v8::Local<v8::External> RecordOf(v8::Local<v8::Object> buffer) {
  if (buffer->InternalFieldCount() <= kRecordField) return v8::Local<v8::External>();
  v8::Local<v8::Value> record = buffer->GetInternalField(kRecordField);
  if (record.IsEmpty() || !record->IsExternal()) return v8::Local<v8::External>();
  return record.As<v8::External>();
}

// Host memory is the host's to free.
void LeaveToHost(void*, size_t, void*) {}

// Bytes of the universe's allocator, owned by the buffer made over them.
void FreeToAllocator(void* data, size_t length, void* allocator) {
  // The allocator travels as the deleter's data pointer, so it must outlive the buffers made from
  // it.
  static_cast<v8::ArrayBuffer::Allocator*>(allocator)->Free(data, length);
}

// Whether a handle still holds the buffer it saw: same address, no collection since, and an
// address recorded. With the isolate's lock held.
template <class Seen>
inline bool Holds(const Seen& seen, const Value::Holder* holder) {
  return seen.data && seen.epoch == HeapEpoch() && seen.object == HeldAddress(holder);
}

// The handle, kept only when it holds the kind asked for (the kind-checking constructors).
template <class HolderType>
HolderType* Accepted(World* world, HolderType* handle, bool (v8::Value::*kind)() const) {
  // Covers buffers, views and typed arrays alike, as the test is passed as a member pointer. An
  // empty handle is ruled out first because there would be no value to call the test on.
  v8::Isolate* isolate = WorldIsolate(world);
  if (!isolate || !handle || handle->IsEmpty()) return nullptr;
  IsolateScope scope(isolate);
  v8::Local<v8::Value> value = handle->Get(isolate);
  return ((*value)->*kind)() ? handle : nullptr;
}

}  // namespace

// ---- ArrayBuffer ----

ArrayBuffer::ArrayBuffer(World* world, ObjectHolder* handle)
    : Object(world, Accepted(world, handle, &v8::Value::IsArrayBuffer)) {
  // Taking a handle publishes the address again, which puts back a value that a script wrote over
  // the property in the meantime; copying and assigning do the same.
  Record();
}

ArrayBuffer::ArrayBuffer(const ArrayBuffer& other) : Object(other) { Record(); }

ArrayBuffer& ArrayBuffer::operator=(const ArrayBuffer& other) {
  Value::operator=(other);
  if (this != &other) Record();
  return *this;
}

void ArrayBuffer::_SetData(v8::Local<v8::Object> buffer, void* data) {
  v8::Isolate* isolate = buffer->GetIsolate();
  v8::Local<v8::Value> shown = v8::Boolean::New(isolate, !RecordOf(buffer).IsEmpty() || data);
  // A script may have made the property read-only with another value; the record still stands.
  buffer->DefineOwnProperty(isolate->GetCurrentContext(), DataName(isolate), shown, kHiddenAttributes).FromMaybe(false);
}

// Null for engine-owned buffers even though they have bytes; the hidden property is not consulted,
// since scripts can write it.
void* ArrayBuffer::_GetData(v8::Local<v8::Object> buffer) {
  v8::Local<v8::External> record = RecordOf(buffer);
  return record.IsEmpty() ? nullptr : record->Value();
}

// Has to run before _SetData, which reads the record. For a buffer without embedder fields nothing
// is stored and it goes on counting as engine-owned.
void ArrayBuffer::_Keep(v8::Local<v8::Object> buffer, void* data) {
  if (buffer->InternalFieldCount() <= kRecordField) return;
  buffer->SetInternalField(kRecordField, v8::External::New(buffer->GetIsolate(), data));
}

void ArrayBuffer::Record() {
  seen_ = Seen();
  if (!IsValued()) return;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> buffer = HeldOfKind(scope, *this, &v8::Value::IsArrayBuffer);
  if (buffer.IsEmpty()) return;
  void* data = _GetData(buffer);
  _SetData(buffer, data);
  Remember(data);
}

void ArrayBuffer::Remember(void* data) {
  if (!data) return;
  seen_.epoch = HeapEpoch();
  seen_.object = HeldAddress(holder_);
  seen_.data = data;
}

ArrayBuffer ArrayBuffer::New(World* world, unsigned int length) {
  ArrayBuffer result(world, nullptr);
  if (!world) return result;
  WorldScope scope(world);
  if (!scope.IsUsable()) return result;
  v8::Isolate* isolate = scope.GetIsolate();
  // Allocated here rather than by the engine, which ends the process when memory runs out.
  v8::ArrayBuffer::Allocator* allocator = isolate->GetArrayBufferAllocator();
  // The allocator returns zeroed memory. For length 0 nothing is allocated, and the null pointer
  // is then not a failure, hence the length test below.
  void* data = length ? allocator->Allocate(length) : nullptr;
  if (length && !data) return result;
  v8::Local<v8::ArrayBuffer> buffer =
      v8::ArrayBuffer::New(isolate, v8::ArrayBuffer::NewBackingStore(data, length, FreeToAllocator, allocator));
  // No _Keep here: the bytes are not the host's, so IsExternal is false and GetData null until
  // Externalize is called.
  _SetData(buffer, nullptr);
  return FillHandle<ArrayBuffer>(world, isolate, buffer);
}

// The caller owns the object. Failure shows as an unvalued handle, not as a null pointer.
ArrayBuffer* ArrayBuffer::NewPtr(World* world, unsigned int length) { return new ArrayBuffer(New(world, length)); }

ArrayBuffer ArrayBuffer::New(World* world, void* data, unsigned int length) {
  ArrayBuffer result(world, nullptr);
  // Null data is accepted for length 0 only.
  if (!world || (!data && length)) return result;
  WorldScope scope(world);
  if (!scope.IsUsable()) return result;
  v8::Isolate* isolate = scope.GetIsolate();
  // Nothing is copied: the script works on the host's memory, which must stay valid as long as the
  // buffer can be used.
  v8::Local<v8::ArrayBuffer> buffer =
      v8::ArrayBuffer::New(isolate, v8::ArrayBuffer::NewBackingStore(data, length, LeaveToHost, nullptr));
  _Keep(buffer, data);
  _SetData(buffer, data);
  return FillHandle<ArrayBuffer>(world, isolate, buffer);
}

ArrayBuffer* ArrayBuffer::NewPtr(World* world, void* data, unsigned int length) {
  return new ArrayBuffer(New(world, data, length));
}

ArrayBuffer ArrayBuffer::Cast(const Value& value) {
  // An unvalued source gives a handle without a world; a value of another kind gives an unvalued
  // handle that still names its world.
  if (!value.IsValued()) return ArrayBuffer();
  World* world = value.GetWorld();
  if (!value.IsArrayBuffer()) return ArrayBuffer(world, nullptr);
  v8::Isolate* isolate = WorldIsolate(world);
  IsolateScope scope(isolate);
  return MakeHandle<ArrayBuffer>(world, isolate, HeldValue(value, isolate).As<v8::Object>());
}

unsigned long long ArrayBuffer::GetByteLength() {
  if (!IsValued()) return 0;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> buffer = HeldOfKind(scope, *this, &v8::Value::IsArrayBuffer);
  return buffer.IsEmpty() ? 0 : buffer.As<v8::ArrayBuffer>()->ByteLength();
}

bool ArrayBuffer::IsExternal() const {
  if (!IsValued()) return false;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> buffer = HeldOfKind(scope, *this, &v8::Value::IsArrayBuffer);
  return !buffer.IsEmpty() && !RecordOf(buffer).IsEmpty();
}

void ArrayBuffer::Externalize() {
  if (!IsValued()) return;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> buffer = HeldOfKind(scope, *this, &v8::Value::IsArrayBuffer);
  if (buffer.IsEmpty() || !RecordOf(buffer).IsEmpty()) return;
  void* data = buffer.As<v8::ArrayBuffer>()->Data();
  KeepBytesForHost(scope.GetIsolate(), buffer.As<v8::ArrayBuffer>(), data);
  _Keep(buffer, data);
  _SetData(buffer, data);
  Remember(data);
}

bool ArrayBuffer::Free(void* data) { return GiveBackKeptBytes(data); }

// The host reads the address over and over (once per frame, per message...): while the handle
// holds the buffer it saw last, the address it saw is the answer, read without a handle scope.
void* ArrayBuffer::GetData() {
  const Holder* holder = holder_;
  if (!holder || holder->IsEmpty()) return nullptr;
  const WorldLife* life = CellOf(holder)->life;
  const OpenBatch* batch = BatchHolding(world_);
  // Inside a batch of the handle's world the batch holds the lock and knows that the world stands.
  if (batch && batch->life.get() == life) {
    if (Holds(seen_, holder)) return seen_.data;
  } else if (!IsValued()) {
    return nullptr;
  }
  WorldScope scope(batch, world_, life);
  if (!scope.IsUsable()) return nullptr;
  if (Holds(seen_, holder)) return seen_.data;
  v8::Local<v8::Object> buffer = HeldOfKind(scope, *this, &v8::Value::IsArrayBuffer);
  if (buffer.IsEmpty()) return nullptr;
  void* data = _GetData(buffer);
  Remember(data);
  return data;
}

void ArrayBuffer::Neuter() {
  if (!IsValued()) return;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> buffer = HeldOfKind(scope, *this, &v8::Value::IsArrayBuffer);
  // The engine stops the process when asked to detach what it may not: only the host's bytes,
  // and only from a detachable buffer.
  if (buffer.IsEmpty() || RecordOf(buffer).IsEmpty() || !buffer.As<v8::ArrayBuffer>()->IsDetachable()) return;
  buffer.As<v8::ArrayBuffer>()->Detach();
}

// ---- ArrayBufferView ----

ArrayBufferView::ArrayBufferView(World* world, ObjectHolder* handle)
    : ArrayBufferView(world, handle, &v8::Value::IsArrayBufferView, 0) {}

// A handle that fails the kind test is dropped, leaving the object unvalued. The plain view passes
// 0 for bytesPerElement, since it may stand for any element type or a DataView.
ArrayBufferView::ArrayBufferView(World* world, ObjectHolder* handle, bool (v8::Value::*kind)() const,
                                 unsigned int bytesPerElement)
    : Object(world, Accepted(world, handle, kind)), bytesPerElement_(bytesPerElement) {}

ArrayBufferView ArrayBufferView::Cast(const Value& value) {
  if (!value.IsValued()) return ArrayBufferView();
  World* world = value.GetWorld();
  if (!value.IsArrayBufferView()) return ArrayBufferView(world, nullptr);
  v8::Isolate* isolate = WorldIsolate(world);
  IsolateScope scope(isolate);
  return MakeHandle<ArrayBufferView>(world, isolate, HeldValue(value, isolate).As<v8::Object>());
}

ArrayBuffer ArrayBufferView::GetBuffer() {
  if (!IsValued()) return ArrayBuffer();
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> view = HeldOfKind(scope, *this, &v8::Value::IsArrayBufferView);
  if (view.IsEmpty()) return ArrayBuffer(world_, nullptr);
  v8::Local<v8::Object> buffer = view.As<v8::ArrayBufferView>()->Buffer();
  return MakeHandle<ArrayBuffer>(world_, isolate_, buffer);
}

unsigned long long ArrayBufferView::GetByteLength() {
  if (!IsValued()) return 0;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> view = HeldOfKind(scope, *this, &v8::Value::IsArrayBufferView);
  return view.IsEmpty() ? 0 : view.As<v8::ArrayBufferView>()->ByteLength();
}

unsigned long long ArrayBufferView::GetByteOffset() {
  if (!IsValued()) return 0;
  WorldScope scope(world_, holder_);
  v8::Local<v8::Object> view = HeldOfKind(scope, *this, &v8::Value::IsArrayBufferView);
  return view.IsEmpty() ? 0 : view.As<v8::ArrayBufferView>()->ByteOffset();
}

// Counts elements, not bytes. An Int32Array over 16 bytes has length 4 and byte length 16; a
// DataView gives 0 here.
unsigned long long ArrayBufferView::GetLength() {
  if (!IsValued()) return 0;
  WorldScope scope(world_, holder_);
  // The element count exists for typed arrays only; the engine would misread a DataView.
  v8::Local<v8::Object> view = HeldOfKind(scope, *this, &v8::Value::IsTypedArray);
  return view.IsEmpty() ? 0 : view.As<v8::TypedArray>()->Length();
}

// Comes from the C++ type of the handle, not from the script object: an Int32Array held as a plain
// ArrayBufferView gives 0.
unsigned int ArrayBufferView::GetBytesPerElement() { return IsValued() ? bytesPerElement_ : 0; }

// ---- Typed arrays ----

namespace {

// What tells the nine typed arrays apart.
template <class Derived>
struct TypedArrayKind;

// One list entry drives all three members: for Int32Array the constructor is looked up as
// "Int32Array" and the test is v8::Value::IsInt32Array. The names in the list must therefore match
// both the script's and the engine's.
#define ES_TYPED_ARRAY_KIND(Name, size, unused)                               \
  template <>                                                                 \
  struct TypedArrayKind<Name> {                                               \
    static constexpr const char* kConstructor = #Name;                        \
    static constexpr unsigned int kElementSize = size;                        \
    static constexpr bool (v8::Value::*kTest)() const = &v8::Value::Is##Name; \
  };
ES_TYPED_ARRAY_LIST(ES_TYPED_ARRAY_KIND, )
#undef ES_TYPED_ARRAY_KIND

// How a refused creation is written to the log.
enum ELogForm { kMessageOnly, kWithPlace };

void LogRefusal(v8::Isolate* isolate, v8::Local<v8::Context> context, const v8::TryCatch& tryCatch, ELogForm form) {
  v8::Local<v8::Message> message = tryCatch.Message();
  v8::String::Utf8Value text(isolate,
                             message.IsEmpty() ? v8::Local<v8::Value>() : v8::Local<v8::Value>(message->Get()));
  const char* messageText = *text ? *text : "";
  if (form == kMessageOnly) {
    ES_LOG_ERROR(kSource, messages::kVerbatim, messageText);
    return;
  }
  v8::String::Utf8Value script(isolate, message.IsEmpty() ? v8::Local<v8::Value>() : message->GetScriptResourceName());
  int line = message.IsEmpty() ? 0 : message->GetLineNumber(context).FromMaybe(0);
  ES_LOG_ERROR(kSource, messages::kUncaughtExceptionInLine, *script ? *script : "", line, messageText);
}

// new Name(argv...) through the world's own constructor, under a try-catch whose exception goes to
// the log. The result handle names the world and stays unvalued on refusal.
template <class Derived>
Derived Construct(World* world, const WorldScope& scope, int argc, v8::Local<v8::Value>* argv, ELogForm form) {
  v8::Isolate* isolate = scope.GetIsolate();
  v8::Local<v8::Context> context = scope.GetContext();
  v8::TryCatch tryCatch(isolate);
  v8::Local<v8::Value> constructor, made;
  v8::Local<v8::Object> object;
  v8::Local<v8::String> name;
  // Each step runs only if the one before succeeded. The constructor is fetched from the global
  // object on each call, so a script that replaced it is obeyed; if it is now a number, say,
  // IsObject stops the chain and there is no exception to log.
  if (v8::String::NewFromUtf8(isolate, TypedArrayKind<Derived>::kConstructor).ToLocal(&name) &&
      context->Global()->Get(context, name).ToLocal(&constructor) && constructor->IsObject() &&
      constructor.As<v8::Object>()->CallAsConstructor(context, argc, argv).ToLocal(&made) &&
      made->ToObject(context).ToLocal(&object))
    return MakeHandle<Derived>(world, isolate, object);
  if (tryCatch.HasCaught()) LogRefusal(isolate, context, tryCatch, form);
  return Derived(world, nullptr);
}

template <class Derived>
Derived ConstructFrom(World* world, const Value& source) {
  if (!world || !IsOfWorld(source, world)) return Derived(world, nullptr);
  WorldScope scope(world);
  if (!scope.IsUsable()) return Derived(world, nullptr);
  // The script constructor copies the elements, converting them to the new type, so source and
  // result do not share memory.
  v8::Local<v8::Value> argv[] = {HeldValue(source, scope.GetIsolate())};
  return Construct<Derived>(world, scope, 1, argv, kMessageOnly);
}

}  // namespace

template <class Derived>
TypedArray<Derived>::TypedArray(World* world, ObjectHolder* handle)
    : ArrayBufferView(world, handle, TypedArrayKind<Derived>::kTest, TypedArrayKind<Derived>::kElementSize) {}

template <class Derived>
Derived TypedArray<Derived>::New(World* world, unsigned int length) {
  if (!world) return Derived();
  WorldScope scope(world);
  if (!scope.IsUsable()) return Derived(world, nullptr);
  // A signed 32-bit length, as the script constructors always received it: 2^31 and more arrive
  // negative and are refused.
  v8::Local<v8::Value> argv[] = {v8::Integer::New(scope.GetIsolate(), static_cast<int32_t>(length))};
  ELogForm form = std::is_same<Derived, Int32Array>::value ? kWithPlace : kMessageOnly;
  return Construct<Derived>(world, scope, 1, argv, form);
}

template <class Derived>
Derived TypedArray<Derived>::New(World* world, const Array& source) {
  if (!world) return Derived();
  return ConstructFrom<Derived>(world, source);
}

template <class Derived>
Derived TypedArray<Derived>::New(World* world, const Derived& source) {
  if (!world) return Derived();
  return ConstructFrom<Derived>(world, source);
}

template <class Derived>
Derived TypedArray<Derived>::New(World* world, const ArrayBuffer& buffer, unsigned int byteOffset,
                                 unsigned int length) {
  if (!world) return Derived();
  if (!IsOfWorld(buffer, world)) return Derived(world, nullptr);
  WorldScope scope(world);
  if (!scope.IsUsable()) return Derived(world, nullptr);
  v8::Isolate* isolate = scope.GetIsolate();
  v8::Local<v8::Value> argv[] = {HeldValue(buffer, isolate),
                                 v8::Integer::New(isolate, static_cast<int32_t>(byteOffset)),
                                 length ? v8::Local<v8::Value>(v8::Integer::New(isolate, static_cast<int32_t>(length)))
                                        : v8::Local<v8::Value>(v8::Undefined(isolate))};
  return Construct<Derived>(world, scope, 3, argv, kMessageOnly);
}

template <class Derived>
Derived* TypedArray<Derived>::NewPtr(World* world, unsigned int length) {
  return new Derived(New(world, length));
}
template <class Derived>
Derived* TypedArray<Derived>::NewPtr(World* world, const Array& source) {
  return new Derived(New(world, source));
}
template <class Derived>
Derived* TypedArray<Derived>::NewPtr(World* world, const Derived& source) {
  return new Derived(New(world, source));
}
template <class Derived>
Derived* TypedArray<Derived>::NewPtr(World* world, const ArrayBuffer& buffer, unsigned int byteOffset,
                                     unsigned int length) {
  return new Derived(New(world, buffer, byteOffset, length));
}

template <class Derived>
Derived TypedArray<Derived>::Cast(const Value& value) {
  if (!value.IsValued()) return Derived();
  World* world = value.GetWorld();
  v8::Isolate* isolate = WorldIsolate(world);
  IsolateScope scope(isolate);
  v8::Local<v8::Value> held = HeldValue(value, isolate);
  // The exact kind is required and nothing is converted: a Uint8Array cast to Int8Array gives an
  // unvalued handle.
  if (!((*held)->*TypedArrayKind<Derived>::kTest)()) return Derived(world, nullptr);
  return MakeHandle<Derived>(world, isolate, held.As<v8::Object>());
}

// The template bodies are in this source file, so other sources can link only against the types
// instantiated from the list.
#define ES_TYPED_ARRAY_INSTANCE(Name, size, unused) template class TypedArray<Name>;
ES_TYPED_ARRAY_LIST(ES_TYPED_ARRAY_INSTANCE, )
#undef ES_TYPED_ARRAY_INSTANCE

}  // namespace ES
