#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Quarn/qnSignature.h"

namespace Quarn {

class qnTypeManager;

// Reads a function declaration text into a new signature (name, parameters, defaults, return
// type, keyword flags and argument-buffer size); the type manager sets owner and function.
class qnDeclarationParser {
 public:
  explicit qnDeclarationParser(qnTypeManager& iTypes) : m_Types(iTypes) {}
  // Null when the text is malformed, names an unknown type, has a default that does not parse
  // or needs more than 255 bytes of argument buffer.
  std::unique_ptr<qnSignature> Parse(const char* iText);

 private:
  bool ParseParameter(std::string_view iText, qnArgument& oArgument);
  bool ParseDefault(qnArgument& ioArgument);

  qnTypeManager& m_Types;
};

// Text helpers shared by the kernel's parsers; they read slices of the caller's text.
namespace qnText {
// Without the blanks (space, tab, CR, LF) at both ends.
inline std::string_view Trim(std::string_view iText) {
  const auto blank = [](char iChar) { return iChar == ' ' || iChar == '\t' || iChar == '\r' || iChar == '\n'; };
  size_t first = 0;
  size_t last = iText.size();
  while (first < last && blank(iText[first])) ++first;
  while (last > first && blank(iText[last - 1])) --last;
  return iText.substr(first, last - first);
}
inline bool IsIdentifierChar(char iChar) {
  return (iChar >= 'a' && iChar <= 'z') || (iChar >= 'A' && iChar <= 'Z') || (iChar >= '0' && iChar <= '9') ||
         iChar == '_';
}
bool IsIdentifier(std::string_view iText);
}  // namespace qnText

}  // namespace Quarn
