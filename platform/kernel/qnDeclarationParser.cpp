/*
 * Turns the text of a function declaration into a qnSignature, or null if any part is refused.
 * Parse peels the text from the outside in: leading keyword, parentheses, "= 0" tail, name and
 * return type, then the parameter list. ForEachParameter cuts that list at its top-level commas,
 * and ParseParameter splits each slice into type, name and default. ParseDefault then converts the
 * default to raw bytes according to the type already found. Text defaults get their address last,
 * once the argument vector has its final size.
 */
#include "qnDeclarationParser.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Quarn/qnTypeManager.h"

namespace Quarn {

namespace qnText {

// Accepts ASCII letters, digits and underscores with no digit in front: "a1" passes, "1a" and the
// empty text do not.
bool IsIdentifier(std::string_view iText) {
  if (iText.empty() || (iText[0] >= '0' && iText[0] <= '9')) return false;
  for (char c : iText)
    if (!IsIdentifierChar(c)) return false;
  return true;
}

}  // namespace qnText

namespace {

using qnText::Trim;

// The largest total that fits the uint8_t in which the signature keeps its argument size.
constexpr size_t kMaxArgumentsSize = 255;

// The word must be followed by a space or tab, so "virtually" does not count as "virtual". The
// size test also keeps iText[length] in range. oRest is written only on success.
bool StartsWithWord(std::string_view iText, std::string_view iWord, std::string_view& oRest) {
  const size_t length = iWord.size();
  if (iText.size() <= length || iText[0] != iWord[0] || iText.compare(0, length, iWord) != 0) return false;
  if (iText[length] != ' ' && iText[length] != '\t') return false;
  oRest = Trim(iText.substr(length));
  return true;
}

// Calls iVisit with each slice of a parameter list between its top-level commas, until iVisit
// answers false; false then, or when parentheses or quotes do not balance.
template <class Visit>
bool ForEachParameter(std::string_view iText, Visit&& iVisit) {
  int depth = 0;
  char quote = 0;
  size_t start = 0;
  for (size_t i = 0; i < iText.size(); ++i) {
    const char c = iText[i];
    if (quote) {
      // Skips the escaped character, so that a quote after a backslash does not end the literal.
      if (c == '\\' && i + 1 < iText.size())
        ++i;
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
      // A comma inside quotes or parentheses does not get here: int a, const char* b = "x,y" gives
      // two slices, not three.
      if (!iVisit(iText.substr(start, i - start))) return false;
      start = i + 1;
    }
  }
  if (depth != 0 || quote) return false;
  // The last slice has no comma after it, so it is visited here. After a trailing comma it is
  // empty, and ParseParameter refuses it.
  return iVisit(iText.substr(start));
}

// The first '=' outside quotes and parentheses, or npos.
size_t FindDefault(std::string_view iText) {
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
      // Needs no check for a negative depth, since ForEachParameter has already refused unbalanced
      // text.
      --depth;
    } else if (c == '=' && depth == 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

// Strips the quotes and resolves the escapes. The size test keeps a lone quote from serving as
// both the opening and the closing one.
bool Unescape(const std::string& iQuoted, char iQuote, std::string& oText) {
  if (iQuoted.size() < 2 || iQuoted.front() != iQuote || iQuoted.back() != iQuote) return false;
  oText.clear();
  for (size_t i = 1; i + 1 < iQuoted.size(); ++i) {
    char c = iQuoted[i];
    if (c == '\\') {
      // A backslash right before the final quote escapes that quote, which leaves the literal
      // without an end.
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
  // Demands a digit after the sign, because strtoull would accept blanks and a second sign by
  // itself, as in "--5".
  if (start >= text.size() || !(text[start] >= '0' && text[start] <= '9')) return false;
  const char* begin = text.c_str() + start;
  char* end = nullptr;
  errno = 0;
  // Base 0 lets the prefix choose the radix: "0x10" gives 16, "010" gives 8 and "10" gives 10.
  const unsigned long long value = std::strtoull(begin, &end, 0);
  if (errno == ERANGE || end == begin) return false;
  for (; *end; ++end)
    if (!std::strchr("uUlL", *end)) return false;
  // Negation wraps modulo 2^64, so "-1" becomes all one bits, and a narrower type that keeps only
  // the low bytes still reads -1.
  oValue = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
  return true;
}

bool ParseReal(const std::string& iText, double& oValue) {
  if (iText.empty()) return false;
  const char* begin = iText.c_str();
  char* end = nullptr;
  oValue = std::strtod(begin, &end);
  if (end == begin) return false;
  // Allows one float suffix, as in "1.5f"; anything after it makes the text invalid.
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
    // Any non-zero number is stored as 1, so "5" and "true" give the same bytes.
    oValue = oValue != 0;
  }
  return true;
}

void Store(std::vector<uint64_t>& oBuffer, const void* iValue, size_t iSize) {
  // Rounds up to whole 8-byte words, zeroed first: 4 bytes take one word and 12 take two, with the
  // unused bytes left at zero.
  oBuffer.assign((iSize + 7) / 8, 0);
  std::memcpy(oBuffer.data(), iValue, iSize);
}

}  // namespace

// Needs m_Type and m_DefaultText to be set. Indirect types are dealt with first, since they accept
// only a null or, for a pointer to qnChar8Type, a quoted text.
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
    // Drops any scope before the lookup, so "Color::Red" is searched as "Red". A name the enum
    // does not know may still be a plain number.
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

bool qnDeclarationParser::ParseParameter(std::string_view iText, qnArgument& oArgument) {
  std::string_view declaration = Trim(iText);
  // The default is cut off first, so that the search for the name below sees only the type and the
  // name.
  const size_t equal = FindDefault(declaration);
  if (equal != std::string_view::npos) {
    oArgument.m_DefaultText.assign(Trim(declaration.substr(equal + 1)));
    if (oArgument.m_DefaultText.empty()) return false;
    oArgument.m_HasDefault = true;
    declaration = Trim(declaration.substr(0, equal));
  }
  if (declaration.empty()) return false;

  // A text that is a type as a whole ("unsigned int", "const Foo") has no name; otherwise the
  // last identifier is the name.
  qnType* type = m_Types.FindType(declaration);
  if (type) {
    oArgument.m_TypeText.assign(declaration);
  } else {
    // Walks back over the identifier at the end: "const char* text" splits into "const char*" and
    // "text". No blank is needed before the name, so "int*p" works too.
    size_t start = declaration.size();
    while (start > 0 && qnText::IsIdentifierChar(declaration[start - 1])) --start;
    const std::string_view name = declaration.substr(start);
    const std::string_view typeText = Trim(declaration.substr(0, start));
    if (!qnText::IsIdentifier(name) || typeText.empty()) return false;
    type = m_Types.FindType(typeText);
    if (!type) return false;
    oArgument.m_TypeText.assign(typeText);
    oArgument.m_Name.assign(name);
  }
  // Refuses void by value, while an indirect type such as "void* p" is allowed.
  if (!type->IsIndirect() && qnDynamicCast<qnVoidType>(type->GetDeConstType())) return false;
  oArgument.m_Type = type;
  return !oArgument.m_HasDefault || ParseDefault(oArgument);
}

std::unique_ptr<qnSignature> qnDeclarationParser::Parse(const char* iText) {
  if (!iText) return nullptr;
  const std::string_view text = Trim(iText);
  std::unique_ptr<qnSignature> signature(new qnSignature());

  std::string_view rest;
  // At most one keyword is consumed. A second one stays in the text and is read as part of the
  // return type.
  if (StartsWithWord(text, "virtual", rest))
    signature->m_Flags |= kSignatureVirtual;
  else if (StartsWithWord(text, "static", rest))
    signature->m_Flags |= kSignatureStatic;
  else if (StartsWithWord(text, "emulated", rest))
    signature->m_Flags |= kSignatureEmulated;
  else
    rest = text;

  // The first '(' and the last ')' bound the list, so parentheses inside a default value stay
  // within it.
  const size_t open = rest.find('(');
  const size_t close = rest.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return nullptr;

  const std::string_view tail = Trim(rest.substr(close + 1));
  if (!tail.empty()) {
    // Only "= 0", with or without blanks between the two, may follow the list, and only after
    // "virtual".
    if (Trim(tail.substr(1)) != "0" || tail[0] != '=' || !(signature->m_Flags & kSignatureVirtual)) return nullptr;
    signature->m_Flags |= kSignaturePureVirtual;
  }

  const std::string_view head = Trim(rest.substr(0, open));
  size_t nameStart = head.size();
  // "[]" is not an identifier, so it is matched as a name of its own: "int [](int i)" has the name
  // "[]" and returns int.
  if (head.size() >= 2 && head.compare(head.size() - 2, 2, "[]") == 0) {
    nameStart -= 2;
  } else {
    while (nameStart > 0 && qnText::IsIdentifierChar(head[nameStart - 1])) --nameStart;
    if (!qnText::IsIdentifier(head.substr(nameStart))) return nullptr;
  }
  signature->m_Name.assign(head.substr(nameStart));
  const std::string_view returnTypeText = Trim(head.substr(0, nameStart));
  if (returnTypeText.empty()) return nullptr;
  signature->m_ReturnTypeText.assign(returnTypeText);
  signature->m_ReturnType = m_Types.FindType(returnTypeText);
  if (!signature->m_ReturnType) return nullptr;

  // "()" and "(void)" both declare no parameter.
  const std::string_view parameters = Trim(rest.substr(open + 1, close - open - 1));
  if (!parameters.empty() && parameters != "void") {
    // Every parameter takes a slot of 8 bytes at least: a longer list is refused unread.
    constexpr size_t kMaxParameters = kMaxArgumentsSize / 8 + 1;
    std::string_view parts[kMaxParameters];
    size_t count = 0;
    // The limit is 255 / 8 + 1 = 32. Since 32 slots of 8 bytes already make 256, stopping there
    // refuses no list that would fit.
    const auto keep = [&](std::string_view iPart) {
      if (count == kMaxParameters) return false;
      parts[count++] = iPart;
      return true;
    };
    if (!ForEachParameter(parameters, keep)) return nullptr;
    signature->m_Arguments.resize(count);
    size_t bytes = 0;
    bool defaults = false;
    for (size_t i = 0; i < count; ++i) {
      qnArgument& argument = signature->m_Arguments[i];
      if (!ParseParameter(parts[i], argument)) return nullptr;
      if (defaults && !argument.m_HasDefault) return nullptr;  // defaults must be trailing
      // Once one parameter has a default, the next must have one too: "int a = 1, int b" fails at
      // b.
      defaults = argument.m_HasDefault;
      bytes += argument.GetBufferSize();
      if (bytes > kMaxArgumentsSize) return nullptr;
    }
    signature->m_ArgumentsSize = static_cast<uint8_t>(bytes);
  }
  if ((signature->m_Flags & kSignatureEmulated) && signature->m_Arguments.empty()) return nullptr;

  // Done after all arguments are filled, because a short std::string may keep its characters
  // inside itself, so moving the argument would change the address. The vector and these strings
  // must stay untouched from here on.
  for (qnArgument& argument : signature->m_Arguments)
    if (argument.m_DefaultIsText) {
      const char* address = argument.m_DefaultString.c_str();
      std::memcpy(argument.m_Default.data(), &address, sizeof(address));
    }
  return signature;
}

}  // namespace Quarn
