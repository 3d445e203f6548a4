/*
 * Scans JavaScript source by hand, without a full parser, to recover a function's parameter names
 * and the place where its text begins. ReadFormalParameters walks forward and cuts the list at
 * commas outside nested brackets; SkipBlanks and SkipQuoted jump over comments and quoted texts
 * first, so brackets and commas inside those are not counted. FunctionTextStart walks backward
 * from the parameters over name, star and keywords. No state is kept between calls, and positions
 * count UTF-16 units.
 */
#include "debugger/legacy/FormalParameters.h"

namespace ES {

namespace {

bool IsNameCharacter(char16_t c) {
  // Units above 0x7F all pass, surrogate halves included, so a name outside ASCII stays whole
  // without Unicode tables.
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$' ||
         c > 0x7F;
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0xA0 || c == 0xFEFF;
}

// Position after blanks and comments from at; size when the source ends inside a comment.
size_t SkipBlanks(const std::u16string& source, size_t at) {
  while (at < source.size()) {
    if (IsBlank(source[at])) {
      ++at;
    } else if (source.compare(at, 2, u"//") == 0) {
      while (at < source.size() && source[at] != u'\n' && source[at] != u'\r') ++at;
    } else if (source.compare(at, 2, u"/*") == 0) {
      size_t end = source.find(u"*/", at + 2);
      at = end == std::u16string::npos ? source.size() : end + 2;
    } else {
      break;
    }
  }
  return at;
}

// Position after the string or template text that starts at at (its quote); npos when it does
// not end. A template's substitutions are passed over by bracket depth.
size_t SkipQuoted(const std::u16string& source, size_t at) {
  char16_t quote = source[at++];
  int depth = 0;
  while (at < source.size()) {
    char16_t c = source[at];
    if (c == u'\\') {
      // An escape takes the next unit with it, so an escaped quote does not end the text.
      at += 2;
      continue;
    }
    if (quote == u'`' && c == u'$' && at + 1 < source.size() && source[at + 1] == u'{') {
      ++depth;
      at += 2;
      continue;
    }
    if (depth > 0 && c == u'}')
      --depth;
    else if (depth == 0 && c == quote)
      return at + 1;
    ++at;
  }
  return std::u16string::npos;
}

// The name a parameter's text binds: its leading identifier (after a rest marker), or empty for
// a destructuring pattern.
std::u16string ParameterName(const std::u16string& text) {
  size_t at = SkipBlanks(text, 0);
  if (text.compare(at, 3, u"...") == 0) at = SkipBlanks(text, at + 3);
  size_t end = at;
  while (end < text.size() && IsNameCharacter(text[end])) ++end;
  // A pattern such as "{a, b}" stops the scan at its brace, so end equals at and the name is
  // empty.
  return text.substr(at, end - at);
}

}  // namespace

FormalParameters ReadFormalParameters(const std::u16string& source, size_t position) {
  FormalParameters list;
  if (position >= source.size()) return list;
  if (source[position] != u'(') {
    // An arrow function's single parameter, written without parentheses.
    size_t end = position;
    while (end < source.size() && IsNameCharacter(source[end])) ++end;
    size_t next = SkipBlanks(source, end);
    // For "x => x + 1" end is 1 and next is 2, where the arrow stands; a name without an arrow
    // after it is no parameter.
    if (end == position || source.compare(next, 2, u"=>") != 0) return list;
    list.found = list.arrow = true;
    list.names.push_back(source.substr(position, end - position));
    list.blockBody = source.compare(SkipBlanks(source, next + 2), 1, u"{") == 0;
    return list;
  }
  int depth = 0;
  size_t start = position + 1;
  size_t at = position + 1;
  for (;;) {
    at = SkipBlanks(source, at);
    if (at >= source.size()) return list;
    char16_t c = source[at];
    if (c == u'\'' || c == u'"' || c == u'`') {
      at = SkipQuoted(source, at);
      if (at == std::u16string::npos) return list;
      continue;
    }
    if (c == u'(' || c == u'[' || c == u'{') {
      ++depth;
    } else if (c == u')' || c == u']' || c == u'}') {
      if (depth == 0) {
        std::u16string last = source.substr(start, at - start);
        // A trailing comma ends the list without another parameter.
        if (SkipBlanks(last, 0) < last.size()) list.names.push_back(ParameterName(last));
        break;
      }
      --depth;
    } else if (c == u',' && depth == 0) {
      // In "(a, b = [1, 2])" the first comma yields "a"; the one in the brackets has depth 1 and
      // is passed over, and the closing parenthesis yields "b".
      list.names.push_back(ParameterName(source.substr(start, at - start)));
      start = at + 1;
    }
    ++at;
  }
  // Reached only past the closing parenthesis. The returns inside the loop leave found false,
  // though names may already hold entries.
  list.found = true;
  size_t next = SkipBlanks(source, at + 1);
  list.arrow = source.compare(next, 2, u"=>") == 0;
  list.blockBody = !list.arrow || source.compare(SkipBlanks(source, next + 2), 1, u"{") == 0;
  return list;
}

size_t FunctionTextStart(const std::u16string& source, size_t position) {
  auto blanksBefore = [&source](size_t at) {
    while (at > 0 && IsBlank(source[at - 1])) --at;
    return at;
  };
  auto wordBefore = [&source](size_t at) {
    while (at > 0 && IsNameCharacter(source[at - 1])) --at;
    return at;
  };
  auto keywordAt = [&source](size_t at, size_t end, const char16_t* keyword) {
    return source.compare(at, end - at, keyword) == 0;
  };
  size_t start = position;
  size_t end = blanksBefore(start);
  size_t word = wordBefore(end);
  // In "async function* load(a)" position is 20: start moves to 16 for the name, the star is
  // passed, then start moves to 6 and last to 0.
  if (word < end && !keywordAt(word, end, u"function") && !keywordAt(word, end, u"async")) {
    start = word;  // the function's or the method's name
    end = blanksBefore(word);
    word = wordBefore(end);
  }
  if (end > 0 && source[end - 1] == u'*') {
    end = blanksBefore(end - 1);
    word = wordBefore(end);
  }
  if (word < end && keywordAt(word, end, u"function")) {
    start = word;
    end = blanksBefore(word);
    word = wordBefore(end);
  }
  if (word < end && keywordAt(word, end, u"async")) start = word;
  return start;
}

}  // namespace ES
