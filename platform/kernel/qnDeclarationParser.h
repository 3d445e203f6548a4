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
std::string_view Trim(std::string_view iText);
bool IsIdentifierChar(char iChar);
bool IsIdentifier(std::string_view iText);
}  // namespace qnText

}  // namespace Quarn
