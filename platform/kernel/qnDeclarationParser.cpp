#include "qnDeclarationParser.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Quarn/qnTypeManager.h"

namespace Quarn {

namespace qnText {

std::string Trim(const std::string& iText) {
  const char* blanks = " \t\r\n";
  const size_t first = iText.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  const size_t last = iText.find_last_not_of(blanks);
  return iText.substr(first, last - first + 1);
}

bool IsIdentifierChar(char iChar) {
  return (iChar >= 'a' && iChar <= 'z') || (iChar >= 'A' && iChar <= 'Z') || (iChar >= '0' && iChar <= '9') ||
         iChar == '_';
}

bool IsIdentifier(const std::string& iText) {
  if (iText.empty() || (iText[0] >= '0' && iText[0] <= '9')) return false;
  for (char c : iText)
    if (!IsIdentifierChar(c)) return false;
  return true;
}

}  // namespace qnText

namespace {

using qnText::Trim;

constexpr size_t kMaxArgumentsSize = 255;

bool StartsWithWord(const std::string& iText, const char* iWord, std::string& oRest) {
  const size_t length = std::strlen(iWord);
  if (iText.size() <= length || iText.compare(0, length, iWord) != 0) return false;
  if (iText[length] != ' ' && iText[length] != '\t') return false;
  oRest = Trim(iText.substr(length));
  return true;
}

// Splits a parameter list at its top-level commas; false when parentheses or quotes do not
// balance.
bool SplitParameters(const std::string& iText, std::vector<std::string>& oParts) {
  int depth = 0;
  char quote = 0;
  std::string current;
  for (size_t i = 0; i < iText.size(); ++i) {
    const char c = iText[i];
    if (quote) {
      current += c;
      if (c == '\\' && i + 1 < iText.size())
        current += iText[++i];
      else if (c == quote)
        quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth < 0) return false;
    } else if (c == ',' && depth == 0) {
      oParts.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  if (depth != 0 || quote) return false;
  oParts.push_back(current);
  return true;
}

// The first '=' outside quotes and parentheses, or npos.
size_t FindDefault(const std::string& iText) {
  int depth = 0;
  char quote = 0;
  for (size_t i = 0; i < iText.size(); ++i) {
    const char c = iText[i];
    if (quote) {
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '=' && depth == 0) {
      return i;
    }
  }
  return std::string::npos;
}

bool Unescape(const std::string& iQuoted, char iQuote, std::string& oText) {
  if (iQuoted.size() < 2 || iQuoted.front() != iQuote || iQuoted.back() != iQuote) return false;
  oText.clear();
  for (size_t i = 1; i + 1 < iQuoted.size(); ++i) {
    char c = iQuoted[i];
    if (c == '\\') {
      if (i + 2 >= iQuoted.size()) return false;
      switch (iQuoted[++i]) {
        case 'n':
          c = '\n';
          break;
        case 't':
          c = '\t';
          break;
        case 'r':
          c = '\r';
          break;
        case '0':
          c = '\0';
          break;
        default:
          c = iQuoted[i];
          break;
      }
    } else if (c == iQuote) {
      return false;
    }
    oText += c;
  }
  return true;
}

// An integer literal: decimal, hexadecimal or octal, signed, with C suffixes, or a character
// literal ('a', u'a').
bool ParseInteger(const std::string& iText, uint64_t& oValue) {
  std::string text = iText;
  if (!text.empty() && (text[0] == 'u' || text[0] == 'L') && text.size() > 1 && text[1] == '\'') text = text.substr(1);
  if (!text.empty() && text[0] == '\'') {
    std::string character;
    if (!Unescape(text, '\'', character) || character.size() != 1) return false;
    oValue = static_cast<unsigned char>(character[0]);
    return true;
  }
  bool negative = false;
  size_t start = 0;
  if (start < text.size() && (text[start] == '-' || text[start] == '+')) negative = text[start++] == '-';
  if (start >= text.size() || !(text[start] >= '0' && text[start] <= '9')) return false;
  const char* begin = text.c_str() + start;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(begin, &end, 0);
  if (errno == ERANGE || end == begin) return false;
  for (; *end; ++end)
    if (!std::strchr("uUlL", *end)) return false;
  oValue = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  return true;
}

bool ParseReal(const std::string& iText, double& oValue) {
  if (iText.empty()) return false;
  const char* begin = iText.c_str();
  char* end = nullptr;
  oValue = std::strtod(begin, &end);
  if (end == begin) return false;
  if (*end == 'f' || *end == 'F') ++end;
  return *end == '\0';
}

bool ParseBool(const std::string& iText, uint64_t& oValue) {
  if (iText == "true") {
    oValue = 1;
  } else if (iText == "false") {
    oValue = 0;
  } else {
    if (!ParseInteger(iText, oValue)) return false;
    oValue = oValue != 0;
  }
  return true;
}

void Store(std::vector<uint64_t>& oBuffer, const void* iValue, size_t iSize) {
  oBuffer.assign((iSize + 7) / 8, 0);
  std::memcpy(oBuffer.data(), iValue, iSize);
}

}  // namespace

bool qnDeclarationParser::ParseDefault(qnArgument& ioArgument) {
  const std::string& text = ioArgument.m_DefaultText;
  qnType* type = ioArgument.m_Type.Get();
  const int kind = type->GetQualifierKind();
  if (kind == kQualifierReference) return true;  // passed as a null reference by the caller
  if (kind != kQualifierNone) {
    if (text == "0" || text == "NULL" || text == "nullptr") {
      const void* null = nullptr;
      Store(ioArgument.m_Default, &null, sizeof(null));
      return true;
    }
    if (kind == kQualifierPointer && qnDynamicCast<qnChar8Type>(type->GetDeRefType()) &&
        Unescape(text, '"', ioArgument.m_DefaultString)) {
      ioArgument.m_DefaultIsText = true;  // the address is set once the signature is in place
      ioArgument.m_Default.assign(1, 0);
      return true;
    }
    return false;
  }
  qnType* plain = type->GetDeConstType();
  const size_t size = plain->GetSize();
  uint64_t bits = 0;
  if (qnDynamicCast<qnBoolType>(plain)) {
    if (!ParseBool(text, bits)) return false;
  } else if (qnEnumType* enumeration = qnEnumType::DynamicCast(plain)) {
    const size_t scope = text.rfind("::");
    const std::string name = scope == std::string::npos ? text : text.substr(scope + 2);
    bool found = false;
    const int value = enumeration->GetValue(name.c_str(), &found);
    if (found)
      bits = static_cast<uint32_t>(value);
    else if (!ParseInteger(text, bits))
      return false;
  } else if (qnIntegerType::DynamicCast(plain) || qnDynamicCast<qnChar8Type>(plain) ||
             qnDynamicCast<qnChar16Type>(plain)) {
    if (!ParseInteger(text, bits)) return false;
  } else if (qnDynamicCast<qnFloatType>(plain)) {
    double real = 0;
    if (!ParseReal(text, real)) return false;
    const float value = static_cast<float>(real);
    Store(ioArgument.m_Default, &value, sizeof(value));
    return true;
  } else if (qnDynamicCast<qnDoubleType>(plain)) {
    double real = 0;
    if (!ParseReal(text, real)) return false;
    Store(ioArgument.m_Default, &real, sizeof(real));
    return true;
  } else {
    return false;  // objects by value have no literal form
  }
  Store(ioArgument.m_Default, &bits, size);
  return true;
}

bool qnDeclarationParser::ParseParameter(const std::string& iText, qnArgument& oArgument) {
  std::string declaration = Trim(iText);
  const size_t equal = FindDefault(declaration);
  if (equal != std::string::npos) {
    oArgument.m_DefaultText = Trim(declaration.substr(equal + 1));
    if (oArgument.m_DefaultText.empty()) return false;
    oArgument.m_HasDefault = true;
    declaration = Trim(declaration.substr(0, equal));
  }
  if (declaration.empty()) return false;

  // A text that is a type as a whole ("unsigned int", "const Foo") has no name; otherwise the
  // last identifier is the name.
  qnType* type = m_Types.GetType(declaration.c_str());
  if (type) {
    oArgument.m_TypeText = declaration;
  } else {
    size_t start = declaration.size();
    while (start > 0 && qnText::IsIdentifierChar(declaration[start - 1])) --start;
    const std::string name = declaration.substr(start);
    const std::string typeText = Trim(declaration.substr(0, start));
    if (!qnText::IsIdentifier(name) || typeText.empty()) return false;
    type = m_Types.GetType(typeText.c_str());
    if (!type) return false;
    oArgument.m_TypeText = typeText;
    oArgument.m_Name = name;
  }
  if (!type->IsIndirect() && qnDynamicCast<qnVoidType>(type->GetDeConstType())) return false;
  oArgument.m_Type = type;
  return !oArgument.m_HasDefault || ParseDefault(oArgument);
}

std::unique_ptr<qnSignature> qnDeclarationParser::Parse(const char* iText) {
  if (!iText) return nullptr;
  std::string text = Trim(iText);
  std::unique_ptr<qnSignature> signature(new qnSignature());

  std::string rest;
  if (StartsWithWord(text, "virtual", rest))
    signature->m_Flags |= kSignatureVirtual;
  else if (StartsWithWord(text, "static", rest))
    signature->m_Flags |= kSignatureStatic;
  else if (StartsWithWord(text, "emulated", rest))
    signature->m_Flags |= kSignatureEmulated;
  else
    rest = text;

  const size_t open = rest.find('(');
  const size_t close = rest.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return nullptr;

  const std::string tail = Trim(rest.substr(close + 1));
  if (!tail.empty()) {
    if (Trim(tail.substr(1)) != "0" || tail[0] != '=' || !(signature->m_Flags & kSignatureVirtual)) return nullptr;
    signature->m_Flags |= kSignaturePureVirtual;
  }

  const std::string head = Trim(rest.substr(0, open));
  size_t nameStart = head.size();
  if (head.size() >= 2 && head.compare(head.size() - 2, 2, "[]") == 0) {
    nameStart -= 2;
  } else {
    while (nameStart > 0 && qnText::IsIdentifierChar(head[nameStart - 1])) --nameStart;
    if (!qnText::IsIdentifier(head.substr(nameStart))) return nullptr;
  }
  signature->m_Name = head.substr(nameStart);
  signature->m_ReturnTypeText = Trim(head.substr(0, nameStart));
  if (signature->m_ReturnTypeText.empty()) return nullptr;
  signature->m_ReturnType = m_Types.GetType(signature->m_ReturnTypeText.c_str());
  if (!signature->m_ReturnType) return nullptr;

  // "()" and "(void)" both declare no parameter.
  const std::string parameters = Trim(rest.substr(open + 1, close - open - 1));
  if (!parameters.empty() && parameters != "void") {
    std::vector<std::string> parts;
    if (!SplitParameters(parameters, parts)) return nullptr;
    signature->m_Arguments.resize(parts.size());
    size_t bytes = 0;
    bool defaults = false;
    for (size_t i = 0; i < parts.size(); ++i) {
      qnArgument& argument = signature->m_Arguments[i];
      if (!ParseParameter(parts[i], argument)) return nullptr;
      if (defaults && !argument.m_HasDefault) return nullptr;  // defaults must be trailing
      defaults = argument.m_HasDefault;
      bytes += argument.GetBufferSize();
      if (bytes > kMaxArgumentsSize) return nullptr;
    }
    signature->m_ArgumentsSize = static_cast<uint8_t>(bytes);
  }
  if ((signature->m_Flags & kSignatureEmulated) && signature->m_Arguments.empty()) return nullptr;

  for (qnArgument& argument : signature->m_Arguments)
    if (argument.m_DefaultIsText) {
      const char* address = argument.m_DefaultString.c_str();
      std::memcpy(argument.m_Default.data(), &address, sizeof(address));
    }
  return signature;
}

}  // namespace Quarn
