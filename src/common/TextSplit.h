// Splitting a text at a separator, as module paths, require.paths and index files need it.
#pragma once

#include <vector>

#include "MOX/MOXUnicodeString.h"

namespace ES {

// The pieces between separators, in order. An empty piece between two separators or before the
// first is kept; the text after the last separator is a piece only when it is not empty; an
// empty text gives no piece.
inline std::vector<MOXUnicodeString> SplitText(const MOXUnicodeString& text, const MOXUnicodeString& separator) {
  std::vector<MOXUnicodeString> pieces;
  const int length = text.GetLengthInChar();
  const int step = separator.GetLengthInChar();
  if (length == 0 || step == 0) {
    if (length) pieces.push_back(text);
    return pieces;
  }
  int start = 0;
  for (int found = text.SearchSubString(separator, 0, 1); found >= 0;
       found = text.SearchSubString(separator, start, 1)) {
    pieces.push_back(text.SubString(start, found - start));
    start = found + step;
    if (start >= length) break;
  }
  if (start < length) pieces.push_back(text.SubString(start, length - start));
  return pieces;
}

}  // namespace ES
