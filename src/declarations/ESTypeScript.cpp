/*
 * Produces TypeScript declarations for what a world has published to its scripts. Writer starts at
 * the binder's global namespace and descends through functions, types and nested namespaces,
 * appending finished lines to one text buffer. Signatures are turned into text by ParameterList
 * and ResultType, which both rely on ScriptType to map kernel types to script types. Types that
 * aren't sealed are left out, and a reference to an unsealed class falls back to "any", so the
 * text doesn't name a class it hasn't declared. Sealing should therefore be finished before the
 * declarations are requested.
 */
#include <cctype>
#include <string>

#include "ES/Binder.h"
#include "ES/Declarations.h"
#include "ES/TypeScript.h"
#include "ES/ValueTypes.h"
#include "ES/World.h"
#include "Quarn/Quarn.h"

namespace ES {

namespace {

// The script type of each script value class, by its kernel record.
struct ValueRow {
  // Matched against a type's exact kernel record, so the order of the rows carries no meaning.
  EValueRecord record;
  const char* script;
};

// An entry X of the typed array list becomes the row {kXRecord, "X"}: the script name is the
// entry's own name.
#define ES_TYPESCRIPT_TYPED_ARRAY(Name, size, unused) {k##Name##Record, #Name},
const ValueRow kValueRows[] = {{kValueRecord, "any"},
                               {kObjectRecord, "object"},
                               {kNativeObjectRecord, "object"},
                               {kNumberRecord, "number"},
                               {kIntegerRecord, "number"},
                               {kStringRecord, "string"},
                               {kBooleanRecord, "boolean"},
                               {kSymbolRecord, "symbol"},
                               {kDateRecord, "Date"},
                               {kProxyRecord, "any"},
                               {kPromiseRecord, "Promise<any>"},
                               {kArrayRecord, "any[]"},
                               {kRegExpRecord, "RegExp"},
                               {kFunctionRecord, "Function"},
                               {kArrayBufferRecord, "ArrayBuffer"},
                               {kArrayBufferViewRecord, "ArrayBufferView"},
                               {kSetRecord, "Set<any>"},
                               {kMapRecord, "Map<any, any>"},
                               ES_TYPED_ARRAY_LIST(ES_TYPESCRIPT_TYPED_ARRAY, )};
#undef ES_TYPESCRIPT_TYPED_ARRAY

// Words TypeScript keeps for itself in a parameter's place.
const char* const kReserved[] = {
    "break",      "case",      "catch",   "class",   "const",     "continue",   "debugger",  "default",
    "delete",     "do",        "else",    "enum",    "export",    "extends",    "false",     "finally",
    "for",        "function",  "if",      "import",  "in",        "instanceof", "new",       "null",
    "return",     "super",     "switch",  "this",    "throw",     "true",       "try",       "typeof",
    "var",        "void",      "while",   "with",    "let",       "static",     "yield",     "await",
    "implements", "interface", "package", "private", "protected", "public",     "arguments", "eval"};

// The cast to unsigned char is needed because the ctype functions have undefined behaviour for
// negative values, which plain char can hold for non-ASCII bytes. Reserved words pass this test;
// ParameterName deals with them separately.
bool IsIdentifier(const char* text) {
  if (!text || !*text || std::isdigit(static_cast<unsigned char>(*text))) return false;
  for (const char* c = text; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_' && *c != '$') return false;
  return true;
}

// Always yields a usable parameter name. A missing or malformed name at index 2 becomes "arg2",
// and a reserved word gets an underscore, so "class" becomes "class_". Parameter names don't
// affect how a script calls the function, so changing them is harmless, unlike a member name.
std::string ParameterName(const char* name, unsigned int index) {
  std::string text = IsIdentifier(name) ? name : "arg" + std::to_string(index);
  for (const char* word : kReserved)
    if (text == word) return text + "_";
  return text;
}

// A member name as TypeScript writes it: bare when it is an identifier, quoted otherwise.
std::string MemberName(const char* name) {
  // Reserved words stay bare here, since TypeScript accepts them as member names.
  if (IsIdentifier(name)) return name;
  std::string quoted = "\"";
  for (const char* c = name; c && *c; ++c) {
    // Quotes and backslashes are escaped so that they can't end the literal early: a"b is written
    // as "a\"b".
    if (*c == '"' || *c == '\\') quoted += '\\';
    quoted += *c;
  }
  return quoted + "\"";
}

// Turns "A::B::C" into "A.B.C". The search resumes one character after each match because the
// two-character separator has just shrunk to a single dot. A null name gives an empty string.
std::string Dotted(const char* completeName) {
  std::string text = completeName ? completeName : "";
  for (size_t at = text.find("::"); at != std::string::npos; at = text.find("::", at + 1)) text.replace(at, 2, ".");
  return text;
}

// Collects the declarations of one world. The world pointer is borrowed and is dereferenced
// without a check, so the caller must rule out null first.
class Writer {
 public:
  explicit Writer(World* world) : world_(world) {}

  std::string Write() {
    Binder* binder = world_->GetBinder();
    // Without a binder there is nothing to walk, and the result is entirely empty, without even
    // the heading line.
    if (!binder) return text_;
    text_ = "// Declarations of what world \"" + std::string(world_->GetName().ConvertToChar()) +
            "\" publishes to scripts.\n";
    WriteContents(binder->GetGlobalNamespace(), 0, true);
    return text_;
  }

 private:
  // Whether a type is one scripts see: sealed (a namespace: committed).
  static bool Published(const Type& type) { return type.IsValued() && type.IsSealed(); }

  // The script type of a kernel type; pointers to classes and the like add " | null" when
  // nullable.
  std::string ScriptType(Quarn::qnType* type, bool nullable) {
    if (!type) return "any";
    const int kind = type->GetQualifierKind();
    // Relies on the order of the qualifier constants: kinds beyond a plain pointer have no script
    // counterpart here and become "any".
    if (kind > Quarn::kQualifierPointer) return "any";
    // Strips the type down to its bare form. For "const Foo&" the reference goes first, leaving
    // "const Foo", and the next line removes the const; an unqualified type only has its const
    // removed.
    Quarn::qnType* plain = kind == Quarn::kQualifierNone ? type->GetDeConstType() : type->GetDeRefType();
    if (plain) plain = plain->GetDeConstType();
    if (!plain) return "any";
    const bool pointer = kind == Quarn::kQualifierPointer;
    // Script value classes are settled before the general class test, which would otherwise look
    // for a published class of that name. A value class without a row of its own becomes "any".
    if (plain->IsKindOf(GetValueRecord(kValueRecord))) {
      for (const ValueRow& row : kValueRows)
        if (plain->GetRTTI() == GetValueRecord(row.record)) return row.script;
      return "any";
    }
    if (Quarn::qnDynamicCast<Quarn::qnVoidType>(plain)) return kind == Quarn::kQualifierNone ? "void" : "any";
    if (Quarn::qnDynamicCast<Quarn::qnBoolType>(plain)) return "boolean";
    // Characters are settled before the numeric tests: a pointer to characters is text to a
    // script, while a lone character or a reference to one has no mapping and becomes "any".
    if (Quarn::qnDynamicCast<Quarn::qnChar8Type>(plain) || Quarn::qnDynamicCast<Quarn::qnChar16Type>(plain))
      return pointer ? "string" : "any";
    // Tested before enumerations because flag sets pass that cast too. Combined flags need not
    // equal any single declared value, so a plain number describes them better than the
    // enumeration name.
    if (Quarn::qnFlagType::DynamicCast(plain)) return "number";
    if (Quarn::qnEnumType::DynamicCast(plain))
      return Published(Type(world_, plain)) ? Dotted(plain->GetCompleteName()) : "number";
    if (Quarn::qnIntegerType::DynamicCast(plain) || Quarn::qnDynamicCast<Quarn::qnFloatType>(plain) ||
        Quarn::qnDynamicCast<Quarn::qnDoubleType>(plain))
      return "number";
    // Only a pointer can be null. For a published class A::Foo, "const A::Foo*" gives "A.Foo |
    // null" and "const A::Foo&" gives "A.Foo".
    if (Quarn::qnClassType::DynamicCast(plain) && Published(Type(world_, plain))) {
      std::string name = Dotted(plain->GetCompleteName());
      return pointer && nullable ? name + " | null" : name;
    }
    return "any";
  }

  // Recognises native functions that take the script's arguments as one array: a single "const
  // ES::Array&" parameter named iParams and an "ES::Value*" result. The parameter name is part of
  // the match, so renaming it in a host function changes the generated declaration from a rest
  // parameter to an ordinary one.
  static bool IsGeneric(const Signature& signature) {
    Quarn::qnSignature* kernel = signature.GetKernelSignature();
    if (!kernel || kernel->GetArgumentCount() != 1) return false;
    const Quarn::qnArgument* argument = kernel->GetArgument(0);
    return std::string(signature.GetReturnType().GetCompleteName().ConvertToChar()) == "ES::Value*" &&
           std::string(argument->GetType()->GetCompleteName()) == "const ES::Array&" &&
           std::string(argument->GetName()) == "iParams";
  }

  // "(a: number, b?: string)" from the parameters after the first skipped ones.
  std::string ParameterList(const Signature& signature, unsigned int skipped) {
    Quarn::qnSignature* kernel = signature.GetKernelSignature();
    if (IsGeneric(signature)) return "(...args: any[])";
    std::string list = "(";
    for (unsigned int index = skipped; kernel && index < kernel->GetArgumentCount(); ++index) {
      const Quarn::qnArgument* argument = kernel->GetArgument(index);
      if (index > skipped) list += ", ";
      // Numbering starts after the skipped parameters: with one skipped, an unnamed kernel
      // argument 1 is written as "arg0", the first one a script sees.
      list += ParameterName(argument->GetName(), index - skipped);
      // A default value makes the argument optional, which TypeScript marks with a question mark
      // after the name.
      list += argument->HasDefault() ? "?: " : ": ";
      list += ScriptType(argument->GetType(), true);
    }
    return list + ")";
  }

  std::string ResultType(const Signature& signature) {
    if (IsGeneric(signature)) return "any";
    return ScriptType(signature.GetReturnType().GetKernelType(), true);
  }

  void Line(int depth, const std::string& line) { text_ += std::string(depth * 2, ' ') + line + "\n"; }

  void WriteFunctions(const Namespace& space, int depth, bool top) {
    for (unsigned int index = 0; index < space.GetFunctionCount(); ++index) {
      // An overload set is a chain linked by GetNextOverload. Each published overload gets its own
      // declaration line, which is how TypeScript expresses overloads.
      for (Quarn::qnSignature* kernel = space.GetFunctionByIndex(index).GetKernelSignature(); kernel;
           kernel = kernel->GetNextOverload()) {
        // A function declaration can't quote its name the way a class member can, so a name that
        // is no identifier has to be dropped.
        if (!kernel->IsPublished() || !IsIdentifier(kernel->GetName())) continue;
        Signature signature(world_, kernel);
        // "declare" is written only at the top level; TypeScript rejects it inside a namespace
        // that is already declared.
        Line(depth, std::string(top ? "declare " : "") + "function " + kernel->GetName() + ParameterList(signature, 0) +
                        ": " + ResultType(signature) + ";");
      }
    }
  }

  void WriteEnum(const Type& type, int depth, bool top) {
    std::string line = std::string(top ? "declare " : "") + "enum " + type.GetName().ConvertToChar() + " {";
    Quarn::qnEnumType* kernel = Quarn::qnEnumType::DynamicCast(type.GetKernelType());
    Quarn::qnFlagType* flags = Quarn::qnFlagType::DynamicCast(type.GetKernelType());
    for (unsigned int index = 0; kernel && index < kernel->GetValueCount(); ++index) {
      // Flag values are read through the flag view and written as signed integers, so 0x80000000
      // appears as -2147483648, which is also what JavaScript's bitwise operators yield for that
      // bit.
      const int value = flags ? static_cast<int>(flags->GetFlagValue(index)) : kernel->GetValue(index);
      // The first value is preceded by a space and later ones by a comma, giving "enum E { A = 0,
      // B = 1 }".
      line += std::string(index ? ", " : " ") + MemberName(kernel->GetName(index)) + " = " + std::to_string(value);
    }
    Line(depth, line + " }");
  }

  void WriteClass(const Class& cls, int depth, bool top) {
    std::string head = std::string(top ? "declare " : "") + "class " + cls.GetName().ConvertToChar();
    Class parent = cls.GetParent();
    // An unpublished parent is left out, since naming it would refer to a class that isn't
    // declared anywhere in the text.
    if (Published(parent)) head += std::string(" extends ") + Dotted(parent.GetCompleteName().ConvertToChar());
    Line(depth, head + " {");
    Signature constructor = cls.GetConstructor();
    // Without a constructor the class would get TypeScript's implicit public one, and "new" would
    // pass the type check. The protected form rules that out while still letting declared
    // subclasses extend the class.
    if (constructor.IsValued())
      Line(depth + 1, "constructor" + ParameterList(constructor, 0) + ";");
    else
      Line(depth + 1, "protected constructor();");
    for (unsigned int index = 0; index < cls.GetSelfPropertyCount(); ++index) {
      // Only the class's own properties are listed; those of a published parent arrive through
      // "extends". A property without a getter has no readable type and is skipped, and one
      // without a setter is marked readonly.
      Property property = cls.GetSelfPropertyByIndex(index);
      Signature getter = property.GetGetter();
      if (!property.IsValued() || !getter.IsValued()) continue;
      Line(depth + 1, std::string(property.GetSetter().IsValued() ? "" : "readonly ") +
                          MemberName(property.GetName().ConvertToChar()) + ": " + ResultType(getter) + ";");
    }
    Quarn::qnClassType* kernel = Quarn::qnClassType::DynamicCast(cls.GetKernelType());
    for (unsigned int index = 0; kernel && index < kernel->GetFunctionCount(); ++index) {
      for (Quarn::qnSignature* method = kernel->GetFunctionByIndex(index); method; method = method->GetNextOverload()) {
        if (method->IsNotAMethod()) continue;
        Signature signature(world_, method);
        // An emulated method is a native function whose first argument stands for the object
        // itself, so that argument is hidden from the script's parameter list.
        const unsigned int skipped = method->IsEmulated() ? 1 : 0;
        if (std::string(method->GetName()) == "[]") {
          // An indexing operator becomes an index signature, which has room for exactly one key;
          // forms with another argument count are dropped.
          if (method->GetArgumentCount() == 1) Line(depth + 1, "[index: number]: " + ResultType(signature) + ";");
          continue;
        }
        Line(depth + 1, std::string(method->IsStatic() ? "static " : "") + MemberName(method->GetName()) +
                            ParameterList(signature, skipped) + ": " + ResultType(signature) + ";");
      }
    }
    Line(depth, "}");
    // Types nested in the class are properties of its constructor: a namespace of the same name.
    bool opened = false;
    // The namespace is opened only when the first published inner type turns up, so a class
    // without any gets no empty block after it.
    for (unsigned int index = 0; index < cls.GetTypeCount(); ++index) {
      Type inner = cls.GetTypeByIndex(index);
      if (!Published(inner)) continue;
      if (!opened)
        Line(depth, std::string(top ? "declare " : "") + "namespace " + cls.GetName().ConvertToChar() + " {");
      opened = true;
      WriteType(inner, depth + 1, false);
    }
    if (opened) Line(depth, "}");
  }

  // The one place where types are filtered and dispatched. Unsealed types and those whose names
  // can't be declared are dropped silently, as is anything that is neither an enumeration, a flag
  // set nor a class.
  void WriteType(const Type& type, int depth, bool top) {
    if (!Published(type) || !IsIdentifier(type.GetName().ConvertToChar())) return;
    if (type.IsEnum() || type.IsFlag())
      WriteEnum(type, depth, top);
    else if (type.IsClass())
      WriteClass(Class::Cast(type), depth, top);
  }

  // Whether anything of the namespace (functions, types, sub-namespaces) reaches scripts.
  bool HasContents(const Namespace& space) {
    // Looks through all overloads, since the first in a chain may be unpublished while a later one
    // is not. Nested namespaces are searched last and recursively, and the first hit ends the
    // search.
    for (unsigned int index = 0; index < space.GetFunctionCount(); ++index)
      for (Quarn::qnSignature* kernel = space.GetFunctionByIndex(index).GetKernelSignature(); kernel;
           kernel = kernel->GetNextOverload())
        if (kernel->IsPublished()) return true;
    for (unsigned int index = 0; index < space.GetTypeCount(); ++index)
      if (Published(space.GetTypeByIndex(index))) return true;
    for (unsigned int index = 0; index < space.GetNamespaceCount(); ++index)
      if (HasContents(space.GetNamespaceByIndex(index))) return true;
    return false;
  }

  void WriteContents(const Namespace& space, int depth, bool top) {
    // Depth grows by one with each nested namespace, while top is true only for the global one.
    WriteFunctions(space, depth, top);
    for (unsigned int index = 0; index < space.GetTypeCount(); ++index)
      WriteType(space.GetTypeByIndex(index), depth, top);
    for (unsigned int index = 0; index < space.GetNamespaceCount(); ++index) {
      Namespace inner = space.GetNamespaceByIndex(index);
      const std::string name = inner.GetName().ConvertToChar();
      // The value types' namespace "ES" is the layer's own, not the host's.
      if (top && name == "ES") continue;
      if (!IsIdentifier(name.c_str()) || !HasContents(inner)) continue;
      Line(depth, std::string(top ? "declare " : "") + "namespace " + name + " {");
      WriteContents(inner, depth + 1, false);
      Line(depth, "}");
    }
  }

  World* world_;
  std::string text_;
};

}  // namespace

// A null world gives an empty string. The Writer lives for this one call, so nothing carries over
// from one request to the next.
std::string GetTypeScriptDeclarations(World* iWorld) { return iWorld ? Writer(iWorld).Write() : std::string(); }

}  // namespace ES
