#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Quarn/qnFunctionPtr.h"
#include "Quarn/qnType.h"

namespace Quarn {

class qnClassType;

// Signature flags word.
enum qnSignatureFlags : unsigned int {
  kSignatureMethod = 0x2,          // declared with a class (not a namespace) as owner
  kSignatureVirtual = 0x4,         // "virtual "
  kSignatureStatic = 0x8,          // "static "
  kSignaturePureVirtual = 0x10,    // "virtual ... = 0"
  kSignaturePublished = 0x20,      // installed for scripts; set and cleared by the host
  kSignatureEmulated = 0x100,      // "emulated ": a free function taking the instance first
  kSignatureThrowable = 0x200,     // the host catches native exceptions around calls
  kSignatureMOXThrowable = 0x400,  // the host catches host errors around calls
  kSignatureNoScript = 0x800,      // the host promises the function never runs script
  kSignatureNotAMethod = 0x10000,  // constructors, destructors, accessors: not published as methods
};

// One parameter of a signature.
class qnArgument {
 public:
  qnType* GetType() const;
  const char* GetTypeText() const;  // the type as the declaration wrote it ("const Foo&")
  const char* GetName() const;      // "" for an unnamed parameter
  bool IsRef() const;               // a reference (qualifier kind 1)
  // Bytes of the parameter's value: the type's size, 8 for pointers and references.
  unsigned int GetSize() const;
  // Bytes the parameter takes in the argument buffer: whole 8-byte slots.
  unsigned int GetBufferSize() const;

  bool HasDefault() const;
  const char* GetDefaultText() const;  // "" without default
  // The default value as GetSize() bytes (a scalar in its own width, a pointer for pointers);
  // null without default and for reference parameters, whose default is passed as null.
  const void* GetDefault() const;

 private:
  friend class qnSignature;
  friend class qnDeclarationParser;
  qnTypePtr m_Type;
  std::string m_TypeText;
  std::string m_Name;
  std::string m_DefaultText;
  bool m_HasDefault = false;
  std::vector<uint64_t> m_Default;  // 8-byte aligned value bytes; empty without a value
  std::string m_DefaultString;      // the text a "const char*" default points at
  bool m_DefaultIsText = false;
};

// A declared function: a class method, a namespace function or a free function, parsed from its
// declaration text (qnTypeManager::DeclareCFunction). Signatures belong to their type manager and
// stay valid until their context is deleted, also after RemoveFunction.
class qnSignature {
 public:
  const char* GetName() const;
  // The class or namespace that declares it; null for free functions.
  qnClassType* GetOwner() const;

  unsigned int GetArgumentCount() const;
  const qnArgument* GetArgument(unsigned int iIndex) const;  // null when out of range
  unsigned int GetDefaultCount() const;                      // parameters with a default value
  // Bytes of argument buffer a call takes: the parameters' slots, at most 255.
  unsigned int GetArgumentsSize() const;

  qnType* GetReturnType() const;
  const char* GetReturnTypeText() const;  // as the declaration wrote it

  const qnFunctionPtr& GetFunctionPtr() const;
  qnFunctionPtr::ECallType GetCallType() const;
  unsigned int GetAccess() const;  // access flags given at declaration

  // Declaration text rebuilt from the parts:
  //   iWithReturnType: the return type text and a blank in front;
  //   iWithDeclaration: the keyword ("virtual ", "static ", "emulated "), the defaults
  //                     (" = 3") and " = 0" of a pure virtual function;
  //   iWithOwner: the name qualified by the owner's complete name ("Geo::Point::Area").
  // Parameters are "<type text> <name>", or the type text alone when unnamed, joined by ", ".
  // GetCompleteName(true, true, false) gives back the declared text: for
  // "virtual double Distance(const MyPoint& iOther)" exactly that text.
  std::string GetCompleteName(bool iWithReturnType, bool iWithDeclaration, bool iWithOwner) const;

  // The next signature of the same name in the same owner, and how many follow this one.
  qnSignature* GetNextOverload() const;
  unsigned int GetOverloadCount() const;

  unsigned int GetFlags() const;
  void SetFlags(unsigned int iFlags);
  void AddFlags(unsigned int iFlags);
  void RemoveFlags(unsigned int iFlags);
  bool IsMethod() const;
  bool IsVirtual() const;
  bool IsPureVirtual() const;
  bool IsStatic() const;
  bool IsEmulated() const;
  bool IsPublished() const;
  void SetPublished(bool iOn);
  bool IsThrowable() const;
  void SetThrowable(bool iOn);
  bool IsMOXThrowable() const;
  void SetMOXThrowable(bool iOn);
  bool NeverCallsScript() const;
  void SetNeverCallsScript(bool iOn);
  bool IsNotAMethod() const;
  void SetNotAMethod(bool iOn);

  // Host data: the attributes of the script property that publishes it, and the NLS key.
  unsigned int GetV8EditFlags() const;
  void SetV8EditFlags(unsigned int iFlags);
  const char* GetNLSKey() const;
  void SetNLSKey(const char* iKey);

  // Callable as declared: a name, a function pointer, and complete types throughout (a type that
  // is still being declared or only forward-declared makes the signature invalid).
  bool IsValid() const;
  // Whether the type manager still lists it.
  bool IsRegistered() const;

 private:
  friend class qnTypeManager;
  friend class qnDeclarationParser;
  friend class qnFunctionList;
  qnSignature() = default;

  std::string m_Name;
  qnTypePtr m_Owner;  // a reference, so a removed signature still names its owner
  std::vector<qnArgument> m_Arguments;
  uint8_t m_ArgumentsSize = 0;
  qnTypePtr m_ReturnType;
  std::string m_ReturnTypeText;
  qnFunctionPtr m_Function;
  qnFunctionPtr::ECallType m_CallType = qnFunctionPtr::kFunctionCall;
  unsigned int m_Access = 0;
  unsigned int m_Flags = 0;
  unsigned int m_EditFlags = 0;
  std::string m_NLSKey;
  qnSignature* m_NextOverload = nullptr;
  bool m_Registered = false;
};

}  // namespace Quarn
