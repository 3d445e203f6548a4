// Typed declarations: native classes, namespaces, enumerations and flag sets declared from the
// C++ types of their functions and members. Each declaration here writes the declaration text of
// ES::Class, ES::Namespace, ES::Enum and ES::Flag from the C++ type it is given and makes that
// same call, so what scripts get (templates, dispatch, error texts, speed) is exactly what the
// text declaration gives; only the text can no longer disagree with the function.
//
//   ES::Namespace geometry = ES::DeclareNamespace(binder, "Geometry").Get();
//   ES::Declare<Point>(binder, geometry, "Point")
//       .Constructor<double, double>("iX", "iY")       // new Point(x, y), destroyed with delete
//       .Method("Distance", &Point::Distance, "iOther") // double Distance(const Geometry::Point& iOther)
//       .Method("Origin", &Point::Origin, ES::DeleteResult)  // a static member: a static method
//       .Property("X", &Point::GetX, &Point::SetX)
//       .Property("Y", &Point::GetY)                    // read-only
//       .Seal();
//
// C++ types and the texts they give:
//   bool -> "bool"; integers by width and sign -> "int8" ... "uint64" (so `long` is "int64" on
//   LP64 systems, where the text alias "long" means 32 bits); float, double -> "float", "double";
//   const char*, char* -> "const char*", "char*" (a parameter receives a UTF-8 copy it owns and
//   releases with Quarn::qnStrFree); const char16_t* -> "const char16*";
//   the script value classes ES::Value, ES::Object, ES::Array, ... by pointer or reference ->
//   "ES::Value*", "const ES::Array&"; classes and enumerations declared here by pointer or
//   reference (enumerations also by value) -> their complete names ("const Geometry::Point&");
//   a pointer or reference to a number -> a cell holding it ("double*"); void (results only).
//
// Classes and script value classes by value: the declaration grammar passes classes by address
// only, so a function pointer taking or returning one does not compile; named at compile time,
// ES::Adapt<&Point::Translate>, it is declared through an adapter: a by-value parameter is
// declared const T& and copied for the call, a class result is returned as a new T that its
// script object owns, a script value result as a new handle (constructors do the same by
// themselves).
//
// Refused at compile time, with a static_assert naming the type: classes by value outside
// ES::Adapt, the host's string classes and std::string (take const ES::String&), characters by
// value (no script value converts to them), long double, void* and pointers to pointers, rvalue
// references, a setter whose value type is not the getter's, more names than parameters, a
// default that does not convert, and anything after the function that is not a name, a default
// or a policy.
//
// Unnamed parameters are named "iArg0", "iArg1", ...; a name is a text or ES::Arg("iName"), and
// ES::Arg("iName") = value gives a default (checked against the parameter's type). Policies may
// follow the names anywhere: ES::Throwable and ES::MOXThrowable (throw protection),
// ES::Virtual and ES::PureVirtual (method kinds), ES::DeleteResult (a returned object is deleted
// with delete when its script object goes) and ES::ResultDestructor(function).
//
// A declared C++ type is remembered by the world's own binder, under an alias that scripts and
// declaration texts never name, so the mapping lives exactly as long as the world. A refused
// declaration logs one message (the text layer's, or one of this file's under "ESDeclare") and
// makes Seal and Commit answer false; what was accepted is still sealed.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>

#include <cstdlib>
#define ES_DECLARE_DEMANGLE 1
#endif

#include "ES/ArrayBuffer.h"
#include "ES/Binder.h"
#include "ES/Collections.h"
#include "ES/Declarations.h"
#include "ES/Function.h"
#include "ES/NativeObject.h"
#include "ES/Primitives.h"
#include "ES/Promise.h"
#include "ES/Proxy.h"
#include "MOX/MOXUnicodeString.h"
#include "Quarn/qnFunctionPtr.h"
#include "Quarn/qnLog.h"

namespace ES {

template <class V>
struct ArgValue {
  const char* name;
  V value;
};

// A parameter's name, and with "= value" its default.
class Arg {
 public:
  explicit constexpr Arg(const char* iName) : name(iName) {}
  template <class V>
  ArgValue<std::decay_t<V>> operator=(V&& iValue) const {
    return {name, std::forward<V>(iValue)};
  }
  const char* name;
};

namespace DeclarePolicy {
struct Throwable {};
struct MOXThrowable {};
struct Virtual {};
struct PureVirtual {};
struct DeleteResult {};
struct ResultDestructor {
  void (*destructor)(void*);
};
}  // namespace DeclarePolicy

// Calls catch native exceptions (or host errors) and throw them to the script as an Error.
inline constexpr DeclarePolicy::Throwable Throwable{};
inline constexpr DeclarePolicy::MOXThrowable MOXThrowable{};
// Method kinds the C++ type does not show.
inline constexpr DeclarePolicy::Virtual Virtual{};
inline constexpr DeclarePolicy::PureVirtual PureVirtual{};
// A returned object is the script's: deleted with delete when its script object is collected; a
// generic function's ES::Value* is deleted once its value is taken.
inline constexpr DeclarePolicy::DeleteResult DeleteResult{};
inline DeclarePolicy::ResultDestructor ResultDestructor(void (*iDestructor)(void*)) { return {iDestructor}; }

// Picks one of overloaded C++ functions by its parameter types: ES::Overload<double>(&Point::Scale);
// ES::ConstOverload for the const member of a pair that differs only in const.
template <class... A>
struct OverloadPick {
  template <class R>
  constexpr auto operator()(R (*iFunction)(A...)) const {
    return iFunction;
  }
  template <class R, class C>
  constexpr auto operator()(R (C::*iMethod)(A...)) const {
    return iMethod;
  }
  template <class R, class C>
  constexpr auto operator()(R (C::*iMethod)(A...) const) const {
    return iMethod;
  }
};
template <class... A>
struct ConstOverloadPick {
  template <class R, class C>
  constexpr auto operator()(R (C::*iMethod)(A...) const) const {
    return iMethod;
  }
};
// A function or member named at compile time, so that the declaration can pass copies: a class
// or script value class parameter by value is declared as const T& and copied for the call, a
// class result by value is returned as a new T the script owns (a script value result as a new
// handle). ES::Adapt<&Point::Translate> stands where a function pointer would.
template <auto F>
struct AdaptedFunction {};
template <auto F>
inline constexpr AdaptedFunction<F> Adapt{};

template <class... A>
inline constexpr OverloadPick<A...> Overload{};
template <class... A>
inline constexpr ConstOverloadPick<A...> ConstOverload{};

namespace DeclareDetail {

template <class T>
struct Never : std::false_type {};

// ---- where declared C++ types are remembered

template <class T>
std::string TypeKey() {
  return std::string("<typed>") + typeid(T).name();
}

template <class T>
std::string ReadableName() {
#ifdef ES_DECLARE_DEMANGLE
  int status = 0;
  char* readable = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
  if (readable && status == 0) {
    std::string name = readable;
    std::free(readable);
    return name;
  }
  std::free(readable);
#endif
  return typeid(T).name();
}

inline void Refuse(const std::string& iText) {
  static const unsigned int module = Quarn::qnLog::RegisterModule("ECMAScript");
  Quarn::qnLog::SetInformation(module, Quarn::kLogError, __LINE__, "ESDeclare");
  Quarn::qnLog::Print(iText.c_str());
}

template <class T>
void Remember(Binder* iBinder, const Type& iType) {
  if (iBinder && iType.IsValued()) iBinder->AddNameAlias(TypeKey<T>().c_str(), iType.GetCompleteName().ConvertToChar());
}

// The complete name T was declared under in this world; "" (with one message) when it was not.
template <class T>
std::string DeclaredName(Binder* iBinder) {
  const std::string key = TypeKey<T>();
  std::string name = iBinder ? iBinder->ResolveAliases(key.c_str()).ConvertToChar() : key;
  if (name == key || !iBinder->GetType(name.c_str()).IsValued()) {
    Refuse(ReadableName<T>() + " is not declared in this world: declare it with ES::Declare first");
    return std::string();
  }
  return name;
}

// ---- the declaration text of one C++ type

template <class T>
struct ValueClass : std::false_type {};
#define ES_DECLARE_VALUE_CLASS(Name, unused1, unused2) \
  template <>                                          \
  struct ValueClass<ES::Name> : std::true_type {       \
    static constexpr const char* kName = "ES::" #Name; \
  };
ES_DECLARE_VALUE_CLASS(Value, , )
ES_DECLARE_VALUE_CLASS(Object, , )
ES_DECLARE_VALUE_CLASS(NativeObject, , )
ES_DECLARE_VALUE_CLASS(Number, , )
ES_DECLARE_VALUE_CLASS(Integer, , )
ES_DECLARE_VALUE_CLASS(String, , )
ES_DECLARE_VALUE_CLASS(Boolean, , )
ES_DECLARE_VALUE_CLASS(Date, , )
ES_DECLARE_VALUE_CLASS(Proxy, , )
ES_DECLARE_VALUE_CLASS(Promise, , )
ES_DECLARE_VALUE_CLASS(Array, , )
ES_DECLARE_VALUE_CLASS(RegExp, , )
ES_DECLARE_VALUE_CLASS(Function, , )
ES_DECLARE_VALUE_CLASS(ArrayBuffer, , )
ES_DECLARE_VALUE_CLASS(ArrayBufferView, , )
ES_DECLARE_VALUE_CLASS(Set, , )
ES_DECLARE_VALUE_CLASS(Map, , )
ES_DECLARE_VALUE_CLASS(Symbol, , )
ES_TYPED_ARRAY_LIST(ES_DECLARE_VALUE_CLASS, )
#undef ES_DECLARE_VALUE_CLASS

template <class T>
constexpr bool IsCharacter() {
  using P = std::remove_cv_t<T>;
  return std::is_same<P, char>::value || std::is_same<P, wchar_t>::value || std::is_same<P, char16_t>::value ||
         std::is_same<P, char32_t>::value
#if defined(__cpp_char8_t)
         || std::is_same<P, char8_t>::value
#endif
      ;
}

template <class T>
constexpr bool IsHostString() {
  using P = std::remove_cv_t<T>;
  return std::is_same<P, MOXUnicodeString>::value || std::is_same<P, std::string>::value ||
         std::is_same<P, std::u16string>::value;
}

// The plain name of a number type.
template <class T>
constexpr const char* NumberName() {
  using P = std::remove_cv_t<T>;
  if constexpr (std::is_same<P, bool>::value)
    return "bool";
  else if constexpr (std::is_same<P, float>::value)
    return "float";
  else if constexpr (std::is_same<P, double>::value)
    return "double";
  else if constexpr (std::is_signed<P>::value)
    return sizeof(P) == 1 ? "int8" : sizeof(P) == 2 ? "int16" : sizeof(P) == 4 ? "int32" : "int64";
  else
    return sizeof(P) == 1 ? "uint8" : sizeof(P) == 2 ? "uint16" : sizeof(P) == 4 ? "uint32" : "uint64";
}

template <class T>
constexpr bool IsNumber() {
  using P = std::remove_cv_t<T>;
  if constexpr (std::is_arithmetic<P>::value)
    return !IsCharacter<P>() && !std::is_same<P, long double>::value && sizeof(P) <= 8;
  else
    return false;
}

// What a plain (unqualified) type is, for the checks that name it.
enum class Kind { kNumber, kEnum, kValueClass, kClass, kCharacter, kHostString, kOther };

template <class T>
constexpr Kind KindOf() {
  using P = std::remove_cv_t<T>;
  if constexpr (IsNumber<P>())
    return Kind::kNumber;
  else if constexpr (std::is_enum<P>::value)
    return Kind::kEnum;
  else if constexpr (IsCharacter<P>())
    return Kind::kCharacter;
  else if constexpr (IsHostString<P>())
    return Kind::kHostString;
  else if constexpr (ValueClass<P>::value)
    return Kind::kValueClass;
  else if constexpr (std::is_class<P>::value)
    return Kind::kClass;
  else
    return Kind::kOther;
}

// The checks on one parameter or result type T. Each failing static_assert is reported inside
// this template's instantiation for T, so the compiler's message names the type.
template <class T, bool kIsResult>
struct Declarable {
  using Plain = std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<T>>>;
  static constexpr bool kReference = std::is_lvalue_reference<T>::value;
  static constexpr bool kPointer = std::is_pointer<std::remove_reference_t<T>>::value;
  static constexpr Kind kKind = KindOf<Plain>();

  static_assert(!std::is_rvalue_reference<T>::value, "ES::Declare: rvalue references cannot be declared");
  static_assert(!(kPointer && kReference), "ES::Declare: references to pointers cannot be declared");
  static_assert(!std::is_pointer<Plain>::value, "ES::Declare: pointers to pointers cannot be declared");
  static_assert(!std::is_void<Plain>::value || (!kPointer && !kReference && kIsResult),
                "ES::Declare: void* cannot be declared (void is a result type only)");
  static_assert(kKind != Kind::kHostString,
                "ES::Declare: the host's string classes and std::string cannot be declared: take const ES::String&");
  static_assert(kKind != Kind::kCharacter || kPointer,
                "ES::Declare: characters by value or by reference cannot be declared: take const char* or a "
                "number type");
  static_assert(kKind != Kind::kCharacter || std::is_same<Plain, char>::value || std::is_same<Plain, char16_t>::value,
                "ES::Declare: only char and char16_t texts can be declared");
  static_assert(kKind != Kind::kValueClass || kPointer || kReference,
                "ES::Declare: script value classes travel by pointer or reference: take const ES::X&, return ES::X*, "
                "or declare the function through ES::Adapt<&function>, which passes copies");
  static_assert(kKind != Kind::kClass || kPointer || kReference,
                "ES::Declare: classes travel by pointer or reference: take const T& or T*, return T*, or declare the "
                "function through ES::Adapt<&function>, which passes copies");
  static_assert(kKind != Kind::kOther || std::is_void<Plain>::value,
                "ES::Declare: this type has no declaration text (long double, a function, an array, ...)");
  static_assert(!kIsResult || !(kKind == Kind::kValueClass && kReference),
                "ES::Declare: a script value result is returned by pointer (new ES::X, deleted by the call)");
};

// The declaration text of T; "" when T names a class or enumeration not declared in the world
// (logged once).
template <class T, bool kIsResult = false>
std::string TypeText(Binder* iBinder) {
  using Check = Declarable<T, kIsResult>;
  using Plain = typename Check::Plain;
  using Pointee = std::remove_reference_t<std::remove_pointer_t<std::remove_reference_t<T>>>;
  std::string base;
  if constexpr (std::is_void<Plain>::value) {
    return "void";
  } else if constexpr (Check::kKind == Kind::kNumber) {
    base = NumberName<Plain>();
  } else if constexpr (Check::kKind == Kind::kCharacter) {
    base = std::is_same<Plain, char>::value ? "char" : "char16";
  } else if constexpr (Check::kKind == Kind::kValueClass) {
    base = ValueClass<Plain>::kName;
  } else {
    base = DeclaredName<Plain>(iBinder);
    if (base.empty()) return base;
  }
  std::string text = (Check::kPointer || Check::kReference) && std::is_const<Pointee>::value ? "const " : "";
  text += base;
  if (Check::kPointer) text += "*";
  if (Check::kReference) text += "&";
  return text;
}

// ---- default values as declaration text

inline std::string Quote(const char* iText) {
  std::string quoted = "\"";
  for (const char* c = iText; c && *c; ++c) {
    switch (*c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        quoted += *c;
    }
  }
  return quoted + "\"";
}

template <class P, class V>
std::string DefaultText(const V& iValue) {
  using Plain = std::remove_cv_t<std::remove_reference_t<P>>;
  if constexpr (std::is_pointer<Plain>::value && std::is_same<std::decay_t<V>, std::nullptr_t>::value) {
    return "nullptr";
  } else if constexpr (std::is_pointer<Plain>::value) {
    static_assert(std::is_same<std::remove_cv_t<std::remove_pointer_t<Plain>>, char>::value &&
                      std::is_convertible<V, const char*>::value,
                  "ES::Declare: a pointer default is nullptr, or a text for a const char* parameter");
    return Quote(iValue);
  } else {
    static_assert(!std::is_reference<P>::value, "ES::Declare: a reference parameter takes no default");
    static_assert(std::is_convertible<V, Plain>::value, "ES::Declare: the default does not convert to the parameter");
    const Plain value = static_cast<Plain>(iValue);
    if constexpr (std::is_same<Plain, bool>::value) {
      return value ? "true" : "false";
    } else if constexpr (std::is_enum<Plain>::value) {
      return std::to_string(static_cast<long long>(value));
    } else if constexpr (std::is_floating_point<Plain>::value) {
      char buffer[64];
      const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
      std::string text(buffer, end.ptr);
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return text;
    } else {
      return std::to_string(value);
    }
  }
}

// ---- names, defaults and policies given after a function

template <class E>
struct IsNaming : std::bool_constant<std::is_convertible<E, const char*>::value || std::is_same<E, Arg>::value> {};
template <class V>
struct IsNaming<ArgValue<V>> : std::true_type {};

template <class E>
struct IsPolicy
    : std::bool_constant<
          std::is_same<E, DeclarePolicy::Throwable>::value || std::is_same<E, DeclarePolicy::MOXThrowable>::value ||
          std::is_same<E, DeclarePolicy::Virtual>::value || std::is_same<E, DeclarePolicy::PureVirtual>::value ||
          std::is_same<E, DeclarePolicy::DeleteResult>::value ||
          std::is_same<E, DeclarePolicy::ResultDestructor>::value> {};

template <class E>
struct IsDefault : std::false_type {};
template <class V>
struct IsDefault<ArgValue<V>> : std::true_type {};

// The parameter index each extra names (-1 for a policy), and the count.
template <class... E>
constexpr std::array<int, sizeof...(E) + 1> NamingIndices() {
  const bool naming[] = {IsNaming<std::decay_t<E>>::value..., false};
  std::array<int, sizeof...(E) + 1> indices{};
  int count = 0;
  for (size_t i = 0; i < sizeof...(E); ++i) indices[i] = naming[i] ? count++ : -1;
  indices[sizeof...(E)] = count;
  return indices;
}

template <size_t I, class... A>
using Nth = std::tuple_element_t<I, std::tuple<A...>>;

template <class... E>
struct Extras {
  static constexpr auto kIndices = NamingIndices<E...>();
  static constexpr int kNames = kIndices[sizeof...(E)];

  template <class E1>
  static constexpr bool Has() {
    return (std::is_same<std::decay_t<E>, E1>::value || ...);
  }

  // Defaults trailing: once a parameter has one, every later named parameter has one too.
  static constexpr bool DefaultsTrail() {
    const bool naming[] = {IsNaming<std::decay_t<E>>::value..., false};
    const bool defaults[] = {IsDefault<std::decay_t<E>>::value..., false};
    bool seen = false;
    for (size_t i = 0; i < sizeof...(E); ++i) {
      if (!naming[i]) continue;
      if (seen && !defaults[i]) return false;
      seen = seen || defaults[i];
    }
    return true;
  }
};

struct Parameter {
  std::string name;
  std::string defaultText;
};

template <class... A>
struct Parameters {
  template <size_t J, class... E>
  static void Take(std::vector<Parameter>& ioParameters, const std::tuple<E...>& iExtras) {
    using Extra = std::decay_t<Nth<J, E...>>;
    constexpr int index = Extras<E...>::kIndices[J];
    if constexpr (index >= 0) {
      const Extra& extra = std::get<J>(iExtras);
      if constexpr (std::is_same<Extra, Arg>::value) {
        ioParameters[index].name = extra.name ? extra.name : "";
      } else if constexpr (IsDefault<Extra>::value) {
        ioParameters[index].name = extra.name ? extra.name : "";
        ioParameters[index].defaultText = DefaultText<Nth<size_t(index), A...>>(extra.value);
      } else {
        ioParameters[index].name = extra ? extra : "";
      }
    }
  }

  // Each parameter's "type name[ = default]" text; false (logged) when a type is undeclared.
  template <class... E, size_t... J>
  static bool Texts([[maybe_unused]] Binder* iBinder, std::vector<std::string>& oTexts,
                    [[maybe_unused]] const std::tuple<E...>& iExtras, std::index_sequence<J...>) {
    static_assert(((IsNaming<std::decay_t<E>>::value || IsPolicy<std::decay_t<E>>::value) && ...),
                  "ES::Declare: after the function come names (a text or ES::Arg), defaults (ES::Arg(name) = "
                  "value) and policies (ES::Throwable, ...) only");
    static_assert(Extras<E...>::kNames <= int(sizeof...(A)), "ES::Declare: more parameter names than parameters");
    static_assert(Extras<E...>::DefaultsTrail(), "ES::Declare: parameters after one with a default need defaults");
    (Declarable<A, false>(), ...);
    std::vector<Parameter> parameters(sizeof...(A));
    (Take<J>(parameters, iExtras), ...);
    const std::string types[] = {TypeText<A>(iBinder)..., std::string()};
    for (size_t index = 0; index < sizeof...(A); ++index) {
      if (types[index].empty()) return false;
      std::string text = types[index] + " " +
                         (parameters[index].name.empty() ? "iArg" + std::to_string(index) : parameters[index].name);
      if (!parameters[index].defaultText.empty()) text += " = " + parameters[index].defaultText;
      oTexts.push_back(text);
    }
    return true;
  }
  template <class... E>
  static bool Texts(Binder* iBinder, std::vector<std::string>& oTexts, const std::tuple<E...>& iExtras) {
    return Texts(iBinder, oTexts, iExtras, std::index_sequence_for<E...>{});
  }
};

inline std::vector<const char*> Pointers(const std::vector<std::string>& iTexts) {
  std::vector<const char*> pointers;
  for (const std::string& text : iTexts) pointers.push_back(text.c_str());
  return pointers;
}

// The policies on one declared signature; false when one was refused. kGeneric: the signature is
// a generic function's, whose ES::Value* result the call does not delete.
template <class R, bool kGeneric = false, class... E>
bool ApplyPolicies(Signature iSignature, const std::tuple<E...>& iExtras) {
  if (!iSignature.IsValued()) return false;
  bool applied = true;
  if constexpr (Extras<E...>::template Has<DeclarePolicy::Throwable>())
    applied = iSignature.SetThrowable(true) && applied;
  if constexpr (Extras<E...>::template Has<DeclarePolicy::MOXThrowable>())
    applied = iSignature.SetMOXThrowable(true) && applied;
  if constexpr (Extras<E...>::template Has<DeclarePolicy::DeleteResult>()) {
    using Pointee = std::remove_cv_t<std::remove_pointer_t<R>>;
    static_assert(std::is_pointer<R>::value && (KindOf<Pointee>() == Kind::kClass || kGeneric),
                  "ES::DeleteResult: only a pointer to a declared class, or a generic function's ES::Value*, is "
                  "deleted (other script value results are deleted by the call itself)");
    applied =
        iSignature.SetReturnValueDestructor([](void* iResult) { delete static_cast<Pointee*>(iResult); }) && applied;
  }
  if constexpr (Extras<E...>::template Has<DeclarePolicy::ResultDestructor>()) {
    static_assert(std::is_pointer<R>::value || std::is_reference<R>::value,
                  "ES::ResultDestructor: only a pointer or reference result has a destructor");
    std::apply(
        [&](const auto&... extra) {
          auto one = [&](const auto& each) {
            if constexpr (std::is_same<std::decay_t<decltype(each)>, DeclarePolicy::ResultDestructor>::value)
              applied = iSignature.SetReturnValueDestructor(each.destructor) && applied;
          };
          (one(extra), ...);
        },
        iExtras);
  }
  return applied;
}

// Offset of Base inside Derived, without an object: a non-virtual base sits at a fixed offset.
template <class Derived, class Base>
std::ptrdiff_t BaseOffset() {
  alignas(Derived) static unsigned char storage[sizeof(Derived)];
  Derived* derived = reinterpret_cast<Derived*>(storage);
  Base* base = derived;
  return reinterpret_cast<unsigned char*>(base) - storage;
}

// Classes and script value classes by value: passed as const T&, returned as a new T.
template <class T>
constexpr bool IsClassValue() {
  if constexpr (std::is_reference<T>::value || std::is_pointer<T>::value) {
    return false;
  } else {
    constexpr Kind kind = KindOf<std::remove_cv_t<T>>();
    return kind == Kind::kClass || kind == Kind::kValueClass;
  }
}
template <class T>
using Passed = std::conditional_t<IsClassValue<T>(), const std::remove_cv_t<T>&, T>;
template <class R>
using Returned = std::conditional_t<IsClassValue<R>(), std::remove_cv_t<R>*, R>;

template <class R, class Call>
Returned<R> Return(Call&& iCall) {
  if constexpr (IsClassValue<R>())
    return new std::remove_cv_t<R>(iCall());
  else
    return iCall();
}

// The function the kernel calls for ES::Adapt<F> on instances of T (T is unused for free
// functions): the same parameters with copies passed by reference, the result returned by
// address when it is a class.
template <auto F, class T, class Type = decltype(F)>
struct Adapter {
  static_assert(Never<Type>::value, "ES::Adapt: F is a function or a member function");
};
template <auto F, class R, class... A>
struct FreeAdapter {
  using Result = Returned<R>;
  using Parameters = std::tuple<Passed<A>...>;
  using Plain = R;
  static constexpr bool kMember = false;
  static Result Call(Passed<A>... iArguments) {
    return Return<R>([&]() -> R { return F(iArguments...); });
  }
  static Quarn::qnFunctionPtr Pointer() { return Quarn::qnFunctionPtr(&Call); }
};
template <auto F, class T, class C, class R, class... A>
struct MemberAdapter {
  using Result = Returned<R>;
  using Parameters = std::tuple<Passed<A>...>;
  using Plain = R;
  static constexpr bool kMember = true;
  static_assert(std::is_base_of<C, T>::value, "ES::Adapt: the method is not a member of T");
  // Called with the instance as this: the kernel's member call passes the T* it wrapped.
  struct Self {
    Result Call(Passed<A>... iArguments) {
      C* instance = static_cast<C*>(reinterpret_cast<T*>(this));
      return Return<R>([&]() -> R { return (instance->*F)(iArguments...); });
    }
  };
  static Quarn::qnFunctionPtr Pointer() { return Quarn::qnFunctionPtr(&Self::Call); }
};
template <auto F, class T, class C, class R, class... A>
struct Adapter<F, T, R (C::*)(A...)> : MemberAdapter<F, T, C, R, A...> {};
template <auto F, class T, class C, class R, class... A>
struct Adapter<F, T, R (C::*)(A...) const> : MemberAdapter<F, T, C, R, A...> {};
template <auto F, class T, class C, class R, class... A>
struct Adapter<F, T, R (C::*)(A...) noexcept> : MemberAdapter<F, T, C, R, A...> {};
template <auto F, class T, class C, class R, class... A>
struct Adapter<F, T, R (C::*)(A...) const noexcept> : MemberAdapter<F, T, C, R, A...> {};
template <auto F, class T, class R, class... A>
struct Adapter<F, T, R (*)(A...)> : FreeAdapter<F, R, A...> {};
template <auto F, class T, class R, class... A>
struct Adapter<F, T, R (*)(A...) noexcept> : FreeAdapter<F, R, A...> {};

template <class T>
void DeleteAs(void* iInstance) {
  delete static_cast<std::remove_cv_t<T>*>(iInstance);
}

template <class T, class... A>
T* Construct(Passed<A>... iArguments) {
  return new T(iArguments...);
}
template <class T>
void Destroy(unsigned char* iInstance) {
  delete reinterpret_cast<T*>(iInstance);
}

// A function that is the ES::Value* (const ES::Array&) of generic functions.
template <class R, class... A>
constexpr bool IsGenericShape() {
  return std::is_same<R, ES::Value*>::value && sizeof...(A) == 1 &&
         std::is_same<std::tuple<A...>, std::tuple<const ES::Array&>>::value;
}

}  // namespace DeclareDetail

template <class T, class Parent = void>
class ClassDeclaration;

// The namespace side: free functions and the namespace handle the classes are declared in.
class NamespaceDeclaration {
 public:
  NamespaceDeclaration(Binder* iBinder, const Namespace& iNamespace) : binder_(iBinder), namespace_(iNamespace) {
    accepted_ = namespace_.IsValued();
  }

  // A free function; a function ES::Value* (const ES::Array&) left unnamed gets the generic form,
  // which receives every script argument in the array (its result is deleted only with
  // ES::DeleteResult).
  template <class R, class... A, class... E>
  NamespaceDeclaration& Function(const char* iName, R (*iFunction)(A...), E&&... iExtras) {
    using DeclareDetail::Parameters;
    static_assert(!DeclareDetail::Extras<E...>::template Has<DeclarePolicy::Virtual>() &&
                      !DeclareDetail::Extras<E...>::template Has<DeclarePolicy::PureVirtual>(),
                  "ES::Declare: namespace functions are not virtual");
    DeclareDetail::Declarable<R, true>();
    auto extras = std::forward_as_tuple(iExtras...);
    std::vector<std::string> texts;
    last_ = Signature();
    const std::string result = DeclareDetail::TypeText<R, true>(binder_);
    bool declared = !result.empty() && Parameters<A...>::Texts(binder_, texts, extras);
    constexpr bool generic = DeclareDetail::IsGenericShape<R, A...>() && DeclareDetail::Extras<E...>::kNames == 0;
    if constexpr (generic) texts = {"const ES::Array& iParams"};
    if (declared) {
      last_ = namespace_.AddFunction(result.c_str(), iName, Quarn::qnFunctionPtr(iFunction),
                                     DeclareDetail::Pointers(texts));
      declared = DeclareDetail::ApplyPolicies<R, generic>(last_, extras);
    }
    accepted_ = declared && accepted_;
    return *this;
  }
  template <class R, class... A, class... E>
  NamespaceDeclaration& Function(const char* iName, R (*iFunction)(A...) noexcept, E&&... iExtras) {
    return Function(iName, static_cast<R (*)(A...)>(iFunction), std::forward<E>(iExtras)...);
  }
  // A function passing copies (ES::Adapt<&Function>).
  template <auto F, class... E>
  NamespaceDeclaration& Function(const char* iName, AdaptedFunction<F>, E&&... iExtras) {
    using Adapter = DeclareDetail::Adapter<F, void>;
    static_assert(!Adapter::kMember, "ES::Adapt: a namespace function is a free function");
    Function(iName, &Adapter::Call, std::forward<E>(iExtras)...);
    if constexpr (DeclareDetail::KindOf<std::remove_cv_t<typename Adapter::Plain>>() == DeclareDetail::Kind::kClass &&
                  DeclareDetail::IsClassValue<typename Adapter::Plain>())
      accepted_ = last_.SetReturnValueDestructor(&DeclareDetail::DeleteAs<typename Adapter::Plain>) && accepted_;
    return *this;
  }

  // Publishes the functions to scripts; false when a declaration of the chain was refused.
  bool Commit() { return namespace_.Commit() && accepted_; }
  bool DeepSeal() { return namespace_.DeepSeal() && accepted_; }

  const Namespace& Get() const { return namespace_; }
  operator const Namespace&() const { return namespace_; }
  Binder* GetBinder() const { return binder_; }
  // The last function declared; unvalued when it was refused.
  Signature GetLast() const { return last_; }
  bool IsAccepted() const { return accepted_; }

 private:
  Binder* binder_;
  Namespace namespace_;
  Signature last_;
  bool accepted_ = false;
};

inline NamespaceDeclaration DeclareNamespace(Binder* iBinder, const char* iName) {
  return NamespaceDeclaration(iBinder, iBinder ? iBinder->RegisterNamespace(iName) : Namespace());
}
inline NamespaceDeclaration DeclareNamespace(Binder* iBinder, const Namespace& iOwner, const char* iName) {
  return NamespaceDeclaration(iBinder, iBinder ? iBinder->RegisterNamespace(iOwner, iName) : Namespace());
}
// The global namespace, for global functions.
inline NamespaceDeclaration DeclareGlobal(Binder* iBinder) {
  return NamespaceDeclaration(iBinder, iBinder ? iBinder->GetGlobalNamespace() : Namespace());
}

// An enumeration (or, with kFlags, a flag set) of the C++ enumeration E. One nested in a class
// is sealed by the class's Seal: sealed before it, it would stand where the class is to go.
template <class E, bool kFlags>
class EnumDeclaration {
  static_assert(std::is_enum<E>::value, "ES::DeclareEnum: E is not an enumeration");
  static_assert(sizeof(E) <= 4, "ES::DeclareEnum: values are 32 bits wide");
  using Handle = std::conditional_t<kFlags, Flag, Enum>;

 public:
  EnumDeclaration(Binder* iBinder, const Handle& iHandle) : handle_(iHandle) {
    accepted_ = handle_.IsValued();
    DeclareDetail::Remember<E>(iBinder, handle_);
  }
  EnumDeclaration& Value(const char* iName, E iValue) {
    using Underlying = std::underlying_type_t<E>;
    if constexpr (kFlags)
      accepted_ = handle_.AddMember(iName, static_cast<unsigned int>(static_cast<Underlying>(iValue))) && accepted_;
    else
      accepted_ = handle_.AddMember(iName, static_cast<int>(static_cast<Underlying>(iValue))) && accepted_;
    return *this;
  }
  bool Seal() { return handle_.Seal() && accepted_; }
  const Handle& Get() const { return handle_; }
  bool IsAccepted() const { return accepted_; }

 private:
  Handle handle_;
  bool accepted_ = false;
};

template <class E>
EnumDeclaration<E, false> DeclareEnum(Binder* iBinder, const Namespace& iOwner, const char* iName) {
  return EnumDeclaration<E, false>(iBinder, iBinder ? iBinder->RegisterEnum(iOwner, iName) : Enum());
}
template <class E>
EnumDeclaration<E, false> DeclareEnum(Binder* iBinder, const Class& iOwner, const char* iName) {
  return EnumDeclaration<E, false>(iBinder, iBinder ? iBinder->RegisterEnum(iOwner, iName) : Enum());
}
template <class E>
EnumDeclaration<E, true> DeclareFlag(Binder* iBinder, const Namespace& iOwner, const char* iName) {
  return EnumDeclaration<E, true>(iBinder, iBinder ? iBinder->RegisterFlag(iOwner, iName) : Flag());
}
template <class E>
EnumDeclaration<E, true> DeclareFlag(Binder* iBinder, const Class& iOwner, const char* iName) {
  return EnumDeclaration<E, true>(iBinder, iBinder ? iBinder->RegisterFlag(iOwner, iName) : Flag());
}

// The class side: constructor, destructor, methods and properties of T. Parent, when given, is a
// base class of T declared before it; scripts then see T derived from it.
template <class T, class Parent>
class ClassDeclaration {
  static_assert(std::is_class<T>::value && !DeclareDetail::ValueClass<T>::value,
                "ES::Declare: T is not a class of the host");
  static_assert(std::is_void<Parent>::value || std::is_base_of<Parent, T>::value,
                "ES::Declare: Parent is not a base class of T");

 public:
  template <class Owner>
  ClassDeclaration(Binder* iBinder, const Owner& iOwner, const char* iName) : binder_(iBinder) {
    Class parent;
    bool parentAccepted = true;
    if constexpr (!std::is_void<Parent>::value) {
      // Scripts hand a T where a Parent is expected by its address alone.
      const std::string parentName = DeclareDetail::DeclaredName<Parent>(iBinder);
      parentAccepted = !parentName.empty();
      if (parentAccepted) parent = Class::Cast(iBinder->GetType(parentName.c_str()));
      if (parentAccepted && DeclareDetail::BaseOffset<T, Parent>() != 0) {
        DeclareDetail::Refuse(DeclareDetail::ReadableName<Parent>() + " is not at the start of " +
                              DeclareDetail::ReadableName<T>() + ": it cannot be declared as its parent");
        parentAccepted = false;
      }
    }
    if (iBinder && parentAccepted) class_ = iBinder->RegisterClass(iOwner, iName, parent);
    accepted_ = class_.IsValued();
    if (accepted_) {
      class_.SetSize(static_cast<unsigned int>(sizeof(T)));
      DeclareDetail::Remember<T>(iBinder, class_);
    }
  }

  // Scripts' new with these parameter types makes the instance with new T(...); it is destroyed
  // with delete when its script object is collected.
  template <class... A, class... E>
  ClassDeclaration& Constructor(E&&... iExtras) {
    static_assert(std::is_constructible<T, A...>::value, "ES::Declare: T has no constructor of these parameters");
    static_assert(std::is_destructible<T>::value, "ES::Declare: T cannot be deleted");
    static_assert(!DeclareDetail::Extras<E...>::template Has<DeclarePolicy::Virtual>() &&
                      !DeclareDetail::Extras<E...>::template Has<DeclarePolicy::PureVirtual>() &&
                      !DeclareDetail::Extras<E...>::template Has<DeclarePolicy::DeleteResult>(),
                  "ES::Declare: a constructor takes names, defaults and throw protection only");
    auto extras = std::forward_as_tuple(iExtras...);
    std::vector<std::string> texts;
    last_ = Signature();
    bool declared =
        class_.IsValued() && DeclareDetail::Parameters<DeclareDetail::Passed<A>...>::Texts(binder_, texts, extras);
    declared = declared &&
               class_.SetConstructor(Quarn::qnFunctionPtr(&DeclareDetail::Construct<T, A...>),
                                     DeclareDetail::Pointers(texts)) &&
               class_.SetDestructor(Quarn::qnFunctionPtr(&DeclareDetail::Destroy<T>));
    if (declared) {
      last_ = class_.GetConstructor();
      declared = DeclareDetail::ApplyPolicies<T*>(last_, extras);
    }
    accepted_ = declared && accepted_;
    return *this;
  }

  // A member function of T (or of a base of T): a method; a free function or static member: a
  // static method.
  template <class R, class C, class... A, class... E>
  ClassDeclaration& Method(const char* iName, R (C::*iMethod)(A...), E&&... iExtras) {
    static_assert(std::is_base_of<C, T>::value, "ES::Declare: the method is not a member of T");
    return Member<R, A...>(iName, Quarn::qnFunctionPtr(static_cast<R (T::*)(A...)>(iMethod)), MemberKind<E...>(),
                           std::forward<E>(iExtras)...);
  }
  template <class R, class C, class... A, class... E>
  ClassDeclaration& Method(const char* iName, R (C::*iMethod)(A...) const, E&&... iExtras) {
    static_assert(std::is_base_of<C, T>::value, "ES::Declare: the method is not a member of T");
    return Member<R, A...>(iName, Quarn::qnFunctionPtr(static_cast<R (T::*)(A...) const>(iMethod)), MemberKind<E...>(),
                           std::forward<E>(iExtras)...);
  }
  template <class R, class C, class... A, class... E>
  ClassDeclaration& Method(const char* iName, R (C::*iMethod)(A...) noexcept, E&&... iExtras) {
    return Method(iName, static_cast<R (C::*)(A...)>(iMethod), std::forward<E>(iExtras)...);
  }
  template <class R, class C, class... A, class... E>
  ClassDeclaration& Method(const char* iName, R (C::*iMethod)(A...) const noexcept, E&&... iExtras) {
    return Method(iName, static_cast<R (C::*)(A...) const>(iMethod), std::forward<E>(iExtras)...);
  }
  template <class R, class... A, class... E>
  ClassDeclaration& Method(const char* iName, R (*iFunction)(A...), E&&... iExtras) {
    static_assert(!DeclareDetail::Extras<E...>::template Has<DeclarePolicy::Virtual>() &&
                      !DeclareDetail::Extras<E...>::template Has<DeclarePolicy::PureVirtual>(),
                  "ES::Declare: a static method cannot be virtual");
    return Member<R, A...>(iName, Quarn::qnFunctionPtr(iFunction), Class::kStatic, std::forward<E>(iExtras)...);
  }
  template <class R, class... A, class... E>
  ClassDeclaration& Method(const char* iName, R (*iFunction)(A...) noexcept, E&&... iExtras) {
    return Method(iName, static_cast<R (*)(A...)>(iFunction), std::forward<E>(iExtras)...);
  }

  // A method or static method passing copies (ES::Adapt<&T::Method>).
  template <auto F, class... E>
  ClassDeclaration& Method(const char* iName, AdaptedFunction<F>, E&&... iExtras) {
    using Adapter = DeclareDetail::Adapter<F, T>;
    if constexpr (!Adapter::kMember)
      static_assert(!DeclareDetail::Extras<E...>::template Has<DeclarePolicy::Virtual>() &&
                        !DeclareDetail::Extras<E...>::template Has<DeclarePolicy::PureVirtual>(),
                    "ES::Declare: a static method cannot be virtual");
    MemberFrom<typename Adapter::Result>(static_cast<typename Adapter::Parameters*>(nullptr), iName, Adapter::Pointer(),
                                         Adapter::kMember ? MemberKind<E...>() : Class::kStatic,
                                         std::forward<E>(iExtras)...);
    if constexpr (DeclareDetail::KindOf<std::remove_cv_t<typename Adapter::Plain>>() == DeclareDetail::Kind::kClass &&
                  DeclareDetail::IsClassValue<typename Adapter::Plain>())
      accepted_ = last_.SetReturnValueDestructor(&DeclareDetail::DeleteAs<typename Adapter::Plain>) && accepted_;
    return *this;
  }

  // A free function whose first parameter is the instance (T& or T*), called as a method.
  template <class R, class Self, class... A, class... E>
  ClassDeclaration& Emulated(const char* iName, R (*iFunction)(Self, A...), E&&... iExtras) {
    using SelfClass = std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<Self>>>;
    static_assert(
        (std::is_lvalue_reference<Self>::value || std::is_pointer<Self>::value) && std::is_base_of<SelfClass, T>::value,
        "ES::Declare: an emulated method takes the instance (T& or T*) first");
    static_assert(!DeclareDetail::Extras<E...>::template Has<DeclarePolicy::Virtual>() &&
                      !DeclareDetail::Extras<E...>::template Has<DeclarePolicy::PureVirtual>(),
                  "ES::Declare: an emulated method cannot be virtual");
    return Member<R, Self, A...>(iName, Quarn::qnFunctionPtr(iFunction), Class::kEmulated, Arg("iThis"),
                                 std::forward<E>(iExtras)...);
  }

  // A property read through the getter (a const or plain member function of no parameter, a
  // static or free function of none) and, when given, written through the setter, whose value
  // type must be the getter's. Class-typed properties travel by pointer.
  template <class G, class... E>
  ClassDeclaration& Property(const char* iName, G iGetter, E&&... iExtras) {
    return Accessors(iName, iGetter, nullptr, std::forward<E>(iExtras)...);
  }
  template <class G, class S, class... E, class = std::enable_if_t<!DeclareDetail::IsPolicy<std::decay_t<S>>::value>>
  ClassDeclaration& Property(const char* iName, G iGetter, S iSetter, E&&... iExtras) {
    return Accessors(iName, iGetter, iSetter, std::forward<E>(iExtras)...);
  }

  // Seals the class (scripts see it from now on); false when a declaration of the chain was
  // refused.
  bool Seal() { return class_.Seal() && accepted_; }

  const Class& Get() const { return class_; }
  operator const Class&() const { return class_; }
  Signature GetLast() const { return last_; }
  bool IsAccepted() const { return accepted_; }

 private:
  template <class... E>
  static constexpr Class::EMethodKind MemberKind() {
    return DeclareDetail::Extras<E...>::template Has<DeclarePolicy::PureVirtual>() ? Class::kPureVirtual
           : DeclareDetail::Extras<E...>::template Has<DeclarePolicy::Virtual>()   ? Class::kVirtual
                                                                                   : Class::kNormal;
  }

  template <class R, class... A, class... E>
  ClassDeclaration& MemberFrom(std::tuple<A...>*, const char* iName, const Quarn::qnFunctionPtr& iFunction,
                               Class::EMethodKind iKind, E&&... iExtras) {
    return Member<R, A...>(iName, iFunction, iKind, std::forward<E>(iExtras)...);
  }

  template <class R, class... A, class... E>
  ClassDeclaration& Member(const char* iName, const Quarn::qnFunctionPtr& iFunction, Class::EMethodKind iKind,
                           E&&... iExtras) {
    DeclareDetail::Declarable<R, true>();
    auto extras = std::forward_as_tuple(iExtras...);
    std::vector<std::string> texts;
    last_ = Signature();
    const std::string result = class_.IsValued() ? DeclareDetail::TypeText<R, true>(binder_) : std::string();
    bool declared = !result.empty() && DeclareDetail::Parameters<A...>::Texts(binder_, texts, extras);
    constexpr bool generic = DeclareDetail::IsGenericShape<R, A...>() && DeclareDetail::Extras<E...>::kNames == 0;
    if constexpr (generic) texts = {"const ES::Array& iParams"};
    if (declared) {
      last_ = class_.AddMethod(result.c_str(), iName, iFunction, DeclareDetail::Pointers(texts), iKind);
      declared = DeclareDetail::ApplyPolicies<R, generic>(last_, extras);
    }
    accepted_ = declared && accepted_;
    return *this;
  }

  // What one accessor is: its kind and its value type.
  template <class F, bool kSetter>
  struct Accessor;
  template <class R, class C, bool kSetter>
  struct Accessor<R (C::*)() const, kSetter> {
    using Value = R;
    static constexpr Class::EMethodKind kKind = Class::kNormal;
    static constexpr bool kValid = !kSetter && std::is_base_of<C, T>::value;
    static Quarn::qnFunctionPtr Pointer(R (C::*iMethod)() const) {
      return Quarn::qnFunctionPtr(static_cast<R (T::*)() const>(iMethod));
    }
  };
  template <class R, class C, bool kSetter>
  struct Accessor<R (C::*)(), kSetter> {
    using Value = R;
    static constexpr Class::EMethodKind kKind = Class::kNormal;
    static constexpr bool kValid = !kSetter && std::is_base_of<C, T>::value;
    static Quarn::qnFunctionPtr Pointer(R (C::*iMethod)()) {
      return Quarn::qnFunctionPtr(static_cast<R (T::*)()>(iMethod));
    }
  };
  template <class V, class C, bool kSetter>
  struct Accessor<void (C::*)(V), kSetter> {
    using Value = V;
    static constexpr Class::EMethodKind kKind = Class::kNormal;
    static constexpr bool kValid = kSetter && std::is_base_of<C, T>::value;
    static Quarn::qnFunctionPtr Pointer(void (C::*iMethod)(V)) {
      return Quarn::qnFunctionPtr(static_cast<void (T::*)(V)>(iMethod));
    }
  };
  template <class R, bool kSetter>
  struct Accessor<R (*)(), kSetter> {
    using Value = R;
    static constexpr Class::EMethodKind kKind = Class::kStatic;
    static constexpr bool kValid = !kSetter;
    static Quarn::qnFunctionPtr Pointer(R (*iFunction)()) { return Quarn::qnFunctionPtr(iFunction); }
  };
  template <class R, class Self>
  struct Accessor<R (*)(Self), false> {
    using Value = R;
    using SelfClass = std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<Self>>>;
    static constexpr Class::EMethodKind kKind = Class::kEmulated;
    static constexpr bool kValid =
        (std::is_lvalue_reference<Self>::value || std::is_pointer<Self>::value) && std::is_base_of<SelfClass, T>::value;
    static Quarn::qnFunctionPtr Pointer(R (*iFunction)(Self)) { return Quarn::qnFunctionPtr(iFunction); }
  };
  template <class V>
  struct Accessor<void (*)(V), true> {
    using Value = V;
    static constexpr Class::EMethodKind kKind = Class::kStatic;
    static constexpr bool kValid = true;
    static Quarn::qnFunctionPtr Pointer(void (*iFunction)(V)) { return Quarn::qnFunctionPtr(iFunction); }
  };
  template <class Self, class V>
  struct Accessor<void (*)(Self, V), true> {
    using Value = V;
    using SelfClass = std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<Self>>>;
    static constexpr Class::EMethodKind kKind = Class::kEmulated;
    static constexpr bool kValid =
        (std::is_lvalue_reference<Self>::value || std::is_pointer<Self>::value) && std::is_base_of<SelfClass, T>::value;
    static Quarn::qnFunctionPtr Pointer(void (*iFunction)(Self, V)) { return Quarn::qnFunctionPtr(iFunction); }
  };

  // The property's type text: classes by their plain name (the text layer adds the "*").
  template <class V>
  std::string PropertyText() {
    using Plain = std::remove_cv_t<std::remove_pointer_t<V>>;
    constexpr DeclareDetail::Kind kind = DeclareDetail::KindOf<Plain>();
    if constexpr (kind == DeclareDetail::Kind::kClass || kind == DeclareDetail::Kind::kValueClass) {
      static_assert(std::is_pointer<V>::value && !std::is_const<std::remove_pointer_t<V>>::value,
                    "ES::Declare: a class-typed property is read and written as T*");
      if constexpr (kind == DeclareDetail::Kind::kValueClass)
        return DeclareDetail::ValueClass<Plain>::kName;
      else
        return DeclareDetail::DeclaredName<Plain>(binder_);
    } else {
      static_assert(!std::is_reference<V>::value, "ES::Declare: a property's value is passed by value");
      return DeclareDetail::TypeText<V, true>(binder_);
    }
  }

  template <class G, class S, class... E>
  ClassDeclaration& Accessors(const char* iName, G iGetter, S iSetter, E&&... iExtras) {
    using Getter = Accessor<G, false>;
    static_assert(Getter::kValid,
                  "ES::Declare: a getter is a member function of T without parameters, a static function without "
                  "parameters, or a free function taking the instance");
    using Value = std::remove_cv_t<typename Getter::Value>;
    static_assert(!std::is_void<Value>::value, "ES::Declare: a getter returns the property's value");
    static_assert(!DeclareDetail::Extras<E...>::template Has<DeclarePolicy::Virtual>() &&
                      !DeclareDetail::Extras<E...>::template Has<DeclarePolicy::PureVirtual>() &&
                      DeclareDetail::Extras<E...>::kNames == 0 &&
                      (DeclareDetail::IsPolicy<std::decay_t<E>>::value && ...),
                  "ES::Declare: a property takes throw protection and result destructors only");
    DeclareDetail::Declarable<Value, true>();
    Quarn::qnFunctionPtr setter;
    Class::EMethodKind setterKind = Class::kNormal;
    if constexpr (!std::is_same<S, std::nullptr_t>::value) {
      using Setter = Accessor<S, true>;
      static_assert(Setter::kValid,
                    "ES::Declare: a setter is a member function of T taking the value, a static function taking "
                    "it, or a free function taking the instance and the value");
      static_assert(std::is_same<std::remove_cv_t<typename Setter::Value>, Value>::value,
                    "ES::Declare: the setter's value type is not the getter's");
      setter = Setter::Pointer(iSetter);
      setterKind = Setter::kKind;
    }
    last_ = Signature();
    const std::string text = class_.IsValued() ? PropertyText<Value>() : std::string();
    bool declared = !text.empty();
    if (declared) {
      ES::Property property =
          class_.AddProperty(iName, text.c_str(), Getter::Pointer(iGetter), setter, Getter::kKind, setterKind);
      declared = property.IsValued();
      if (declared) {
        auto extras = std::forward_as_tuple(iExtras...);
        last_ = property.GetGetter();
        declared = DeclareDetail::ApplyPolicies<Value>(last_, extras);
        if constexpr (DeclareDetail::Extras<E...>::template Has<DeclarePolicy::Throwable>())
          if (property.GetSetter().IsValued()) declared = property.GetSetter().SetThrowable(true) && declared;
        if constexpr (DeclareDetail::Extras<E...>::template Has<DeclarePolicy::MOXThrowable>())
          if (property.GetSetter().IsValued()) declared = property.GetSetter().SetMOXThrowable(true) && declared;
      }
    }
    accepted_ = declared && accepted_;
    return *this;
  }

  Binder* binder_;
  Class class_;
  Signature last_;
  bool accepted_ = false;
};

// Declares class T under iName in a namespace or a class; with Parent, derived from that
// declared base class.
template <class T, class Parent = void>
ClassDeclaration<T, Parent> Declare(Binder* iBinder, const Namespace& iOwner, const char* iName) {
  return ClassDeclaration<T, Parent>(iBinder, iOwner, iName);
}
template <class T, class Parent = void>
ClassDeclaration<T, Parent> Declare(Binder* iBinder, const Class& iOwner, const char* iName) {
  return ClassDeclaration<T, Parent>(iBinder, iOwner, iName);
}

}  // namespace ES
