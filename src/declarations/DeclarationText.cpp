#include "declarations/DeclarationText.h"

#include <cctype>
#include <string_view>

#include "ES/ValueTypes.h"
#include "common/ESLog.h"
#include "common/ESMessages.h"

namespace ES {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsMark(char c) { return c == '&' || c == '*'; }
// The cast to unsigned char is needed because isalpha is undefined for negative values, which a
// plain char can hold for non-ASCII text.
bool StartsName(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }

const char kConst[] = "const ";
// The blank counts and the terminator does not: sizeof gives 7, so the length is 6, the index just
// after "const ".
const size_t kConstLength = sizeof kConst - 1;

std::string_view TrimmedView(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Takes the blanks out in front of the first occurrence of mark, and sets a name that follows
// the run of marks apart by one blank.
void TightenMark(std::string& text, char mark) {
  size_t at = text.find(mark);
  if (at == std::string::npos) return;
  size_t start = at;
  while (start > 0 && IsBlank(text[start - 1])) --start;
  // After the erase the mark itself stands at start, so the scan over the run of marks begins
  // there. In "Foo **p" the mark moves from 4 to 3, the run ends at 5, and the blank inserted
  // there gives "Foo** p".
  text.erase(start, at - start);
  size_t after = start;
  while (after < text.size() && IsMark(text[after])) ++after;
  if (after < text.size() && StartsName(text[after])) text.insert(after, 1, ' ');
}

// The plain type under every qualifier, const dropped.
const Quarn::qnType* PlainType(const Quarn::qnType* type) {
  // Each step removes one indirection; the kernel's qualifier kinds stop at a small depth, the
  // bound only guards against a type that answers itself.
  for (int depth = 0; type && type->IsIndirect() && depth < 16; ++depth) type = type->GetDeRefType();
  return type ? type->GetDeConstType() : nullptr;
}

// Slices of one parameter string (or of its normalised copy).
struct ParameterText {
  std::string_view type;
  std::string_view name;
  std::string_view defaultText;
  bool hasDefault = false;
};

// Splits off the default after the first "=" and answers the text before it.
std::string_view SplitDefault(std::string_view text, ParameterText& parameter) {
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return text;
  parameter.hasDefault = true;
  parameter.defaultText = TrimmedView(text.substr(equals + 1));
  return TrimmedView(text.substr(0, equals));
}

// Where the search for the name starts: after a leading "const ".
size_t SearchStart(std::string_view declaration) {
  return declaration.compare(0, kConstLength, kConst) == 0 ? kConstLength : 0;
}

// Method rules: the last word is the name unless the kernel knows it as a type. The slices view
// normalised, which the caller keeps.
ParameterText SplitMethodParameter(Quarn::qnTypeManager* types, const std::string& normalised) {
  ParameterText parameter;
  const std::string_view declaration = SplitDefault(normalised, parameter);
  const size_t blank = declaration.find_last_of(" \t");
  if (blank != std::string_view::npos && blank >= SearchStart(declaration)) {
    const std::string_view word = TrimmedView(declaration.substr(blank + 1));
    if (!LookUpTypeText(types, word)) {
      parameter.name = word;
      parameter.type = TrimmedView(declaration.substr(0, blank));
      return parameter;
    }
  }
  parameter.type = declaration;
  return parameter;
}

// Constructor rules: the text after the first blank is the name, whatever it is.
ParameterText SplitConstructorParameter(const char* raw) {
  ParameterText parameter;
  const std::string_view declaration = SplitDefault(TrimmedView(raw), parameter);
  const size_t blank = declaration.find_first_of(" \t", SearchStart(declaration));
  if (blank != std::string_view::npos) {
    parameter.name = TrimmedView(declaration.substr(blank + 1));
    parameter.type = TrimmedView(declaration.substr(0, blank));
  } else {
    parameter.type = declaration;
  }
  return parameter;
}

// One parameter's kernel type, or null with its refusal logged.
const Quarn::qnType* CheckParameter(const DeclarationSite& site, ParameterRules rules, const char* functionName,
                                    const char* raw, const ParameterText& parameter) {
  const Quarn::qnType* type = LookUpTypeText(site.types, parameter.type);
  if (rules == ParameterRules::kConstructor) {
    if (!type) {
      ES_LOG_ERROR(site.source, messages::kUnknownTypeQuoted, raw);
    } else if (IsClassByValue(type)) {
      ES_LOG_ERROR(site.source, messages::kFunctionTakingAStructureByCopyAsParameterIsNotSupported);
      type = nullptr;
    }
    return type;
  }
  if (!type) {
    ES_LOG_ERROR(site.source, messages::kUnknownArgumentType, raw);
  } else if (IsIndirectHostString(type)) {
    ES_LOG_ERROR(site.source, messages::kBindingParameterTypeErrorWhileBindingFunction, functionName);
    type = nullptr;
  } else if (IsClassByValue(type)) {
    ES_LOG_ERROR(site.source, messages::kFunctionTakingAClassByCopyAsParameterIsNotSupported, raw);
    type = nullptr;
  }
  return type;
}

}  // namespace

// Lets null texts from the host count as empty; building a std::string from a null pointer would
// be undefined.
const char* TextOrEmpty(const char* text) { return text ? text : ""; }

std::string TrimmedText(const std::string& text) { return std::string(TrimmedView(text)); }

std::string NormalisedTypeText(const char* text) {
  std::string normalised(TrimmedView(TextOrEmpty(text)));
  TightenMark(normalised, '&');
  TightenMark(normalised, '*');
  return normalised;
}

Quarn::qnType* LookUpTypeText(Quarn::qnTypeManager* types, std::string_view text) {
  return text.empty() ? nullptr : types->FindType(text);
}

bool IsClassByValue(const Quarn::qnType* type) {
  // Const is removed before the class test, so that "const Foo" is recognised just like "Foo".
  // Pointers and references are ruled out first.
  return type && !type->IsIndirect() && Quarn::qnClassType::DynamicCast(type->GetDeConstType());
}

bool IsHostStringBased(const Quarn::qnType* type) {
  const Quarn::qnType* plain = PlainType(type);
  return plain && (plain->IsKindOf(GetValueRecord(kMOXUnicodeStringRecord)) ||
                   plain->IsKindOf(GetValueRecord(kMOXSysTSUnicodeStringRecord)));
}

bool IsIndirectHostString(const Quarn::qnType* type) { return type && type->IsIndirect() && IsHostStringBased(type); }

bool AppendParameters(const DeclarationSite& site, ParameterRules rules, const char* iFunctionName,
                      const std::vector<const char*>& iParameters, std::string& ioText) {
  std::string normalised;
  for (size_t index = 0; index < iParameters.size(); ++index) {
    const char* raw = TextOrEmpty(iParameters[index]);
    if (rules == ParameterRules::kMethod) normalised = NormalisedTypeText(raw);
    const ParameterText parameter = rules == ParameterRules::kMethod ? SplitMethodParameter(site.types, normalised)
                                                                       : SplitConstructorParameter(raw);
    if (!CheckParameter(site, rules, TextOrEmpty(iFunctionName), raw, parameter)) return false;
    if (index > 0) ioText += ", ";
    ioText += parameter.type;
    if (parameter.name.empty()) {
      ioText += " param";
      ioText += std::to_string(index);
    } else {
      ioText += ' ';
      ioText += parameter.name;
    }
    if (parameter.hasDefault) {
      ioText += " = ";
      ioText += parameter.defaultText;
    }
  }
  return true;
}

Quarn::qnType* CheckReturnType(const DeclarationSite& site, const std::string& iNormalised, const char* iReported,
                               const char* iHostStringFunction) {
  Quarn::qnType* type = LookUpTypeText(site.types, iNormalised);
  if (!type) {
    ES_LOG_ERROR(site.source, messages::kUnknownType, iReported);
  } else if (IsClassByValue(type)) {
    ES_LOG_ERROR(site.source, messages::kFunctionReturningAClassByCopyIsNotSupported, iReported);
    type = nullptr;
  } else if (iHostStringFunction && IsIndirectHostString(type)) {
    ES_LOG_ERROR(site.source, messages::kBindingParameterTypeErrorWhileBindingFunction, iHostStringFunction);
    type = nullptr;
  }
  return type;
}

std::string GenericDeclaration(const char* iName) {
  return std::string("ES::Value* ") + TextOrEmpty(iName) + "(const ES::Array& iParams)";
}

std::string AccessorName(const char* iPrefix, const char* iName) {
  std::string name = TextOrEmpty(iName);
  // An empty name has no first letter to change, and a null or empty iName gives the prefix alone.
  // iPrefix itself must not be null.
  if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  return std::string(iPrefix) + name;
}

Quarn::qnSignature* DeclareText(Quarn::qnTypeManager* types, const std::string& iText,
                                const Quarn::qnFunctionPtr& iFunction, Quarn::qnFunctionPtr::ECallType iCallType,
                                Quarn::qnType* iOwner) {
  Quarn::qnSignature* signature =
      types->DeclareCFunction(iText.c_str(), iFunction, iCallType, iOwner, kDeclarationAccess);
  if (signature && !signature->IsValid()) {
    types->RemoveFunction(signature);
    return nullptr;
  }
  return signature;
}

Quarn::qnSignature* RedeclareSignature(Quarn::qnTypeManager* types, const Quarn::qnSignature& iSource,
                                       Quarn::qnType* iOwner) {
  Quarn::qnSignature* signature = DeclareText(types, iSource.GetCompleteName(true, true, false),
                                              iSource.GetFunctionPtr(), iSource.GetCallType(), iOwner);
  if (!signature) return nullptr;
  signature->SetThrowable(iSource.IsThrowable());
  signature->SetMOXThrowable(iSource.IsMOXThrowable());
  signature->SetNotAMethod(iSource.IsNotAMethod());
  signature->SetNeverCallsScript(iSource.NeverCallsScript());
  signature->SetV8EditFlags(iSource.GetV8EditFlags());
  signature->SetNLSKey(iSource.GetNLSKey());
  return signature;
}

}  // namespace ES
