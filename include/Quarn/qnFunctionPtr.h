#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

// The widths a function pointer is called in, written once: X(call, result type, invoker), the
// invoker being the field of qnDetail::Invokers that makes the call in that width.
#define QN_CALL_WIDTH_LIST(X) \
  X(CallV, void, v)           \
  X(CallI8, int8_t, i8)       \
  X(CallI16, int16_t, i16)    \
  X(CallI, int32_t, i32)      \
  X(CallI64, int64_t, i64)    \
  X(CallF, float, f)          \
  X(CallD, double, d)

namespace Quarn {

// The argument buffer of a native call: 8-byte slots filled in parameter order.
//  - a scalar (bool, integer, character, enumeration, float, double) takes one slot, its value in
//    the low bytes, the rest zero (so small integers are zero-extended, a float sits in the low
//    4 bytes);
//  - a pointer or a reference takes one slot holding the address;
//  - an object passed by value takes ceil(size / 8) slots holding the object itself.
// The four fields are public and in this order: begin, capacity in bytes, cursor (next free
// byte), end (begin + capacity). Storage is the caller's, 8-byte aligned (16 on the stack).
struct qnCallBuffer {
  unsigned char* begin = nullptr;
  unsigned int capacity = 0;
  unsigned char* cursor = nullptr;
  unsigned char* end = nullptr;

  qnCallBuffer() = default;
  qnCallBuffer(void* iStorage, unsigned int iCapacity) { Reset(iStorage, iCapacity); }
  void Reset(void* iStorage, unsigned int iCapacity) {
    begin = cursor = static_cast<unsigned char*>(iStorage);
    capacity = iStorage ? iCapacity : 0;
    end = begin + capacity;
  }
  // Claims iSlots zeroed slots; null when they do not fit.
  void* Reserve(unsigned int iSlots) {
    const size_t bytes = size_t(iSlots) * 8;
    if (!cursor || size_t(end - cursor) < bytes) return nullptr;
    void* slot = cursor;
    std::memset(slot, 0, bytes);
    cursor += bytes;
    return slot;
  }
  // One slot holding iValue in its low bytes (a scalar or a pointer); false when full.
  template <class T>
  bool Push(T iValue) {
    static_assert(std::is_scalar<T>::value && sizeof(T) <= 8, "one slot holds one scalar or pointer");
    void* slot = Reserve(1);
    if (!slot) return false;
    std::memcpy(slot, &iValue, sizeof(T));
    return true;
  }
  // Bytes a call receives: the used part, in whole slots.
  unsigned int GetUsedSize() const { return cursor ? static_cast<unsigned int>(cursor - begin) & ~7u : 0u; }
};

class qnFunctionPtr;

namespace qnDetail {

// How one parameter of C++ type T is read from its slots.
template <class T, class = void>
struct Slot {  // an object by value, copied from its slots
  using Value = std::remove_cv_t<T>;
  static_assert(alignof(Value) <= 8, "slots are 8-byte aligned");
  static constexpr size_t kSlots = (sizeof(Value) + 7) / 8;
  static Value Read(const unsigned char* iSlot) { return *reinterpret_cast<const Value*>(iSlot); }
};
template <class T>
struct Slot<T, std::enable_if_t<std::is_scalar<T>::value>> {
  using Value = std::remove_cv_t<T>;
  static constexpr size_t kSlots = 1;
  static Value Read(const unsigned char* iSlot) {
    Value value;
    std::memcpy(&value, iSlot, sizeof(Value));
    return value;
  }
};
template <class T>
struct Slot<T&, void> {
  static constexpr size_t kSlots = 1;
  static T& Read(const unsigned char* iSlot) {
    T* address;
    std::memcpy(&address, iSlot, sizeof(address));
    return *address;
  }
};
template <class T>
struct Slot<T&&, void> {
  static constexpr size_t kSlots = 1;
  static T&& Read(const unsigned char* iSlot) {
    T* address;
    std::memcpy(&address, iSlot, sizeof(address));
    return static_cast<T&&>(*address);
  }
};

// Byte offset of each parameter's first slot.
template <class... A>
constexpr std::array<size_t, sizeof...(A)> SlotOffsets() {
  std::array<size_t, sizeof...(A)> offsets{};
  const size_t slots[] = {Slot<A>::kSlots..., 0};
  size_t offset = 0;
  for (size_t i = 0; i < sizeof...(A); ++i) {
    offsets[i] = offset;
    offset += slots[i] * 8;
  }
  return offsets;
}
template <class... A>
constexpr size_t SlotBytes() {
  const size_t slots[] = {Slot<A>::kSlots..., 0};
  size_t total = 0;
  for (size_t i = 0; i < sizeof...(A); ++i) total += slots[i] * 8;
  return total;
}

template <class W>
W FromAddress(const void* iAddress) {
  if constexpr (std::is_integral<W>::value)
    return static_cast<W>(reinterpret_cast<intptr_t>(iAddress));
  else
    return W{};
}

// The native result of type R, as the call form of width W gives it back: numbers by value
// conversion, pointers and references as their address (0 for the floating forms), anything
// else as 0.
template <class W, class R, class Call>
W Result(Call&& iCall) {
  if constexpr (std::is_void<R>::value || std::is_void<W>::value) {
    iCall();
    if constexpr (!std::is_void<W>::value) return W{};
  } else if constexpr (std::is_reference<R>::value) {
    auto& result = iCall();
    return FromAddress<W>(static_cast<const void*>(std::addressof(result)));
  } else if constexpr (std::is_pointer<R>::value) {
    return FromAddress<W>(reinterpret_cast<const void*>(iCall()));
  } else if constexpr (std::is_enum<R>::value) {
    return static_cast<W>(static_cast<std::underlying_type_t<R>>(iCall()));
  } else if constexpr (std::is_arithmetic<R>::value) {
    return static_cast<W>(iCall());
  } else {
    iCall();
    return W{};
  }
}

template <class W>
using Invoker = W (*)(const qnFunctionPtr&, void*, const unsigned char*);

struct Invokers {
  int callType;                // qnFunctionPtr::ECallType
  unsigned int argumentsSize;  // bytes the function reads from the buffer
#define QN_INVOKER_FIELD(call, result, invoker) Invoker<result> invoker;
  QN_CALL_WIDTH_LIST(QN_INVOKER_FIELD)
#undef QN_INVOKER_FIELD
};

// The invokers of a function type F (Function or MemberFunction below), in the fields' order.
#define QN_INVOKER_ENTRY(call, result, invoker) &Invoke<result>,

template <class F>
struct Function;
template <class M, class C, class R, class... A>
struct MemberFunction;

}  // namespace qnDetail

// A callable native function: a free function or a member function (virtual and const ones
// included), with invokers generated at compile time from its C++ type. A call reads each
// parameter from its slots of the argument buffer (see qnCallBuffer) and gives the result back
// in the width of the call form. No allocation, no assembly: the same code on every platform.
//
// The first word is the raw address of a free function (so a destructor function's address can
// be called as void(*)(void*)), non-zero for a member function, and zero for a null pointer.
// Calling a null pointer, a member function without instance, or with fewer bytes than the
// function's parameters take, makes no call and gives 0.
class qnFunctionPtr {
 public:
  enum ECallType { kFunctionCall = 0, kMemberCall = 1 };

  qnFunctionPtr() = default;
  template <class R, class... A>
  qnFunctionPtr(R (*iFunction)(A...));
  template <class C, class R, class... A>
  qnFunctionPtr(R (C::*iMethod)(A...));
  template <class C, class R, class... A>
  qnFunctionPtr(R (C::*iMethod)(A...) const);

  bool IsNull() const { return m_First == nullptr; }
  explicit operator bool() const { return m_First != nullptr; }
  ECallType GetCallType() const { return m_Invokers ? static_cast<ECallType>(m_Invokers->callType) : kFunctionCall; }
  // The raw address of a free function; null for a member function or a null pointer.
  void* GetAddress() const { return GetCallType() == kFunctionCall ? const_cast<void*>(m_First) : nullptr; }
  // Bytes of argument buffer the function's parameters take.
  unsigned int GetArgumentsSize() const { return m_Invokers ? m_Invokers->argumentsSize : 0; }

  // iSelf: the instance for a member function (pointing at the declaring class), ignored for a
  // free function. iArgs, iBytes: the argument buffer and the bytes used.
  // A call of a null or uncallable pointer gives 0 (nothing for CallV).
#define QN_CALL_METHODS(call, result, invoker)                                                         \
  result call(void* iSelf, const void* iArgs, unsigned int iBytes) const {                             \
    return CanCall(iSelf, iArgs, iBytes) ? m_Invokers->invoker(*this, iSelf, Bytes(iArgs)) : result(); \
  }                                                                                                    \
  result call(void* iSelf, const qnCallBuffer& iBuffer) const {                                        \
    return call(iSelf, iBuffer.begin, iBuffer.GetUsedSize());                                          \
  }
  QN_CALL_WIDTH_LIST(QN_CALL_METHODS)
#undef QN_CALL_METHODS

  friend bool operator==(const qnFunctionPtr& a, const qnFunctionPtr& b) {
    return a.m_First == b.m_First && a.m_Invokers == b.m_Invokers &&
           std::memcmp(a.m_Target, b.m_Target, sizeof(a.m_Target)) == 0;
  }
  friend bool operator!=(const qnFunctionPtr& a, const qnFunctionPtr& b) { return !(a == b); }

 private:
  template <class F>
  friend struct qnDetail::Function;
  template <class M, class C, class R, class... A>
  friend struct qnDetail::MemberFunction;

  bool CanCall(void* iSelf, const void* iArgs, unsigned int iBytes) const {
    if (!m_Invokers) return false;
    if (m_Invokers->callType == kMemberCall && !iSelf) return false;
    return m_Invokers->argumentsSize == 0 || (iArgs && iBytes >= m_Invokers->argumentsSize);
  }
  static const unsigned char* Bytes(const void* iArgs) { return static_cast<const unsigned char*>(iArgs); }

  const void* m_First = nullptr;
  const qnDetail::Invokers* m_Invokers = nullptr;
  alignas(void*) unsigned char m_Target[2 * sizeof(void*)] = {};  // a member function pointer
};

namespace qnDetail {

template <class R, class... A>
struct Function<R (*)(A...)> {
  using Pointer = R (*)(A...);
  template <class W, size_t... I>
  static W Call(const qnFunctionPtr& iFunction, const unsigned char* iArgs, std::index_sequence<I...>) {
    [[maybe_unused]] constexpr auto offsets = SlotOffsets<A...>();
    auto function = reinterpret_cast<Pointer>(const_cast<void*>(iFunction.m_First));
    return Result<W, R>([&]() -> R { return function(Slot<A>::Read(iArgs + offsets[I])...); });
  }
  template <class W>
  static W Invoke(const qnFunctionPtr& iFunction, void*, const unsigned char* iArgs) {
    return Call<W>(iFunction, iArgs, std::index_sequence_for<A...>{});
  }
  static constexpr Invokers kInvokers = {qnFunctionPtr::kFunctionCall, static_cast<unsigned int>(SlotBytes<A...>()),
                                         QN_CALL_WIDTH_LIST(QN_INVOKER_ENTRY)};
};

template <class M, class C, class R, class... A>
struct MemberFunction {
  template <class W, size_t... I>
  static W Call(const qnFunctionPtr& iFunction, void* iSelf, const unsigned char* iArgs, std::index_sequence<I...>) {
    [[maybe_unused]] constexpr auto offsets = SlotOffsets<A...>();
    M method;
    std::memcpy(&method, iFunction.m_Target, sizeof(M));
    C* self = static_cast<C*>(iSelf);
    return Result<W, R>([&]() -> R { return (self->*method)(Slot<A>::Read(iArgs + offsets[I])...); });
  }
  template <class W>
  static W Invoke(const qnFunctionPtr& iFunction, void* iSelf, const unsigned char* iArgs) {
    return Call<W>(iFunction, iSelf, iArgs, std::index_sequence_for<A...>{});
  }
  static constexpr Invokers kInvokers = {qnFunctionPtr::kMemberCall, static_cast<unsigned int>(SlotBytes<A...>()),
                                         QN_CALL_WIDTH_LIST(QN_INVOKER_ENTRY)};
};

template <class C, class R, class... A>
struct Function<R (C::*)(A...)> : MemberFunction<R (C::*)(A...), C, R, A...> {};
template <class C, class R, class... A>
struct Function<R (C::*)(A...) const> : MemberFunction<R (C::*)(A...) const, const C, R, A...> {};

#undef QN_INVOKER_ENTRY

}  // namespace qnDetail

template <class R, class... A>
qnFunctionPtr::qnFunctionPtr(R (*iFunction)(A...)) {
  if (!iFunction) return;
  m_First = reinterpret_cast<const void*>(iFunction);
  m_Invokers = &qnDetail::Function<R (*)(A...)>::kInvokers;
}

template <class C, class R, class... A>
qnFunctionPtr::qnFunctionPtr(R (C::*iMethod)(A...)) {
  static_assert(sizeof(iMethod) <= sizeof(m_Target), "member function pointer too large");
  if (!iMethod) return;
  m_Invokers = &qnDetail::Function<R (C::*)(A...)>::kInvokers;
  m_First = m_Invokers;  // any non-zero word marks a member function
  std::memcpy(m_Target, &iMethod, sizeof(iMethod));
}

template <class C, class R, class... A>
qnFunctionPtr::qnFunctionPtr(R (C::*iMethod)(A...) const) {
  static_assert(sizeof(iMethod) <= sizeof(m_Target), "member function pointer too large");
  if (!iMethod) return;
  m_Invokers = &qnDetail::Function<R (C::*)(A...) const>::kInvokers;
  m_First = m_Invokers;
  std::memcpy(m_Target, &iMethod, sizeof(iMethod));
}

}  // namespace Quarn
