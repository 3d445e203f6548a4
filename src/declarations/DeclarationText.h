// The one grammar of declaration texts. Methods, namespace functions, constructors, destructors
// and property accessors are all declared by building a C++-like text that the kernel parses
// ("virtual double Distance(const MyPoint& iOther)"); every rule that turns a host's parameter
// strings and return type into that text lives here, so the declaring units share one copy.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Quarn/Quarn.h"

namespace ES {

// Where a text is built: the kernel context whose types it names, and the unit that reports a
// refusal (the log source).
struct DeclarationSite {
  Quarn::qnTypeManager* types;
  const char* source;
};

// The two parameter grammars. Methods and namespace functions normalise "&" and "*", take the
// last word as the name unless it is a type ("unsigned int") and refuse host strings;
// constructors only trim and take the text after the first blank as the name.
enum class ParameterRules { kMethod, kConstructor };

// Access flags every declaration of this layer passes to the kernel.
constexpr unsigned int kDeclarationAccess = 0xFFFFFF;

const char* TextOrEmpty(const char* text);
std::string TrimmedText(const std::string& text);
// Trimmed, with the blanks in front of the first "&" and then of the first "*" taken out, and a
// name written against such a mark set off by one blank: "Foo &" gives "Foo&", "Foo * p" gives
// "Foo* p", "const Foo &iRef" gives "const Foo& iRef".
std::string NormalisedTypeText(const char* text);

// The kernel type a declaration's type text names; null for an empty text, which would name the
// global namespace.
Quarn::qnType* LookUpTypeText(Quarn::qnTypeManager* types, std::string_view text);
// A class (or namespace) type taken by value, const or not.
bool IsClassByValue(const Quarn::qnType* type);
// A type whose plain type under every qualifier is one of the host's string classes.
bool IsHostStringBased(const Quarn::qnType* type);
// Whether the type text is qualified (pointer, reference or deeper) over a host string class.
bool IsIndirectHostString(const Quarn::qnType* type);

// Appends the parameter list (without its parentheses) to ioText: ", " between parameters, each
// as "<type> <name>", or "<type> param<index>" when unnamed, then " = <default>" when it has one.
// At the first refused parameter one message is logged under the site's source and the result
// is false. iFunctionName names the function in the host-string message.
bool AppendParameters(const DeclarationSite& site, ParameterRules rules, const char* iFunctionName,
                      const std::vector<const char*>& iParameters, std::string& ioText);

// How a return type is checked: refusals quote iReported; a non-null iHostStringFunction also
// refuses pointers and references to host strings, naming that function.
Quarn::qnType* CheckReturnType(const DeclarationSite& site, const std::string& iNormalised, const char* iReported,
                               const char* iHostStringFunction);

// "ES::Value* <name>(const ES::Array& iParams)": the text of a function that takes all script
// arguments as one array; the template side recognises it by this exact spelling.
std::string GenericDeclaration(const char* iName);
// iPrefix followed by iName with its first letter upper-cased: "_Get" and "radius" give
// "_GetRadius".
std::string AccessorName(const char* iPrefix, const char* iName);

// Declares the text in the kernel; null when the kernel refuses it or the signature it made is
// not callable as declared (that one is taken out again, so the owner stays as it was).
Quarn::qnSignature* DeclareText(Quarn::qnTypeManager* types, const std::string& iText,
                                const Quarn::qnFunctionPtr& iFunction, Quarn::qnFunctionPtr::ECallType iCallType,
                                Quarn::qnType* iOwner);

// Declares again, in another context, a signature of another world: the source's declaration
// text, function pointer, call type and the attributes this layer keeps on it.
Quarn::qnSignature* RedeclareSignature(Quarn::qnTypeManager* types, const Quarn::qnSignature& iSource,
                                       Quarn::qnType* iOwner);

}  // namespace ES
