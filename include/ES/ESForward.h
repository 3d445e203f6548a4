// Forward declarations shared by the public headers of namespace ES. The headers name V8 types
// only through these declarations, so a host compiles against them without V8's headers.
#pragma once

namespace v8 {
class Isolate;
class Context;
class Value;
class Object;
class Message;
class Script;
template <class T>
class Local;
template <class T, class M>
class Persistent;
}  // namespace v8

namespace ES {

// Traits that make a v8::Persistent copyable: each copy is a separate global handle on the
// same script value, and the handle is released when the persistent is destroyed.
template <class T>
struct CopyablePersistentTraits {
  typedef v8::Persistent<T, CopyablePersistentTraits<T>> CopyablePersistent;
  static const bool kResetInDestructor = true;
  template <class S, class M>
  static inline void Copy(const v8::Persistent<S, M>&, CopyablePersistent*) {}
};

template <class T>
using CopyablePersistent = v8::Persistent<T, CopyablePersistentTraits<T>>;

class Universe;
class World;
class Binder;
class Value;
class Object;
class Exception;
class CallFrame;
class Script;
class CpuProfiler;
class HeapProfiler;

}  // namespace ES
