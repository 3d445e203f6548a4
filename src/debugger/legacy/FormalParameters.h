// The formal parameters of a function, read from its source where the inspector places it (the
// parameter list's opening parenthesis, or an arrow function's single parameter): the frames of
// the legacy protocol tell arguments from locals, which the inspector's local scope merges.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ES {

struct FormalParameters {
  // The source at the position starts a parameter list.
  bool found = false;
  // An arrow function: it has no arguments object of its own.
  bool arrow = false;
  // One per formal parameter in order; empty for a destructuring pattern.
  std::vector<std::u16string> names;
  // The body is a block (not an arrow function's expression).
  bool blockBody = false;
};

// Reads the list at position of source (UTF-16). Strings, template texts, comments and nested
// brackets inside default values are passed over; a list that does not end is not found.
FormalParameters ReadFormalParameters(const std::u16string& source, size_t position);

// Where the text of the function whose parameters start at position begins, as the function's
// toString shows it: its "async" or "function" keyword, else its method name, else position.
size_t FunctionTextStart(const std::u16string& source, size_t position);

}  // namespace ES
