/*
 * Keeps text as UTF-16 units in text_ and converts to and from UTF-8 at its edges through MOXUtf.
 * ConvertToChar builds the narrow form on demand and keeps it in narrow_ for as long as
 * narrowValid_ holds, so code that alters text_ in an existing object ends with a call to
 * Changed(). Numbers take a longer path: the printf format is parsed into pieces, the value is
 * cast to the type its conversion reads, and the formatted bytes are assigned like any other UTF-8
 * text. Positions and counts throughout are UTF-16 units, not characters.
 */
#include "MOX/MOXUnicodeString.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "MOX/MOXUtf.h"

MOXUnicodeString::MOXUnicodeString() = default;

MOXUnicodeString::MOXUnicodeString(const char* iText) {
  if (iText) MOXUtf::AppendUtf8(text_, iText, std::strlen(iText));
}

// A negative iLength means iText ends at its first zero byte. Otherwise exactly iLength bytes are
// decoded, and zero bytes among them become part of the text.
MOXUnicodeString::MOXUnicodeString(const char* iText, int iLength) {
  if (!iText) return;
  size_t length = iLength < 0 ? std::strlen(iText) : static_cast<size_t>(iLength);
  MOXUtf::AppendUtf8(text_, iText, length);
}

MOXUnicodeString::MOXUnicodeString(const MOXUnicodeString& iOther) : text_(iOther.text_) {}

MOXUnicodeString::MOXUnicodeString(MOXUnicodeString&& iOther) noexcept : text_(std::move(iOther.text_)) {
  // The source has given up its text, so a narrow form it built earlier no longer matches it.
  iOther.Changed();
}

MOXUnicodeString::~MOXUnicodeString() = default;

MOXUnicodeString& MOXUnicodeString::operator=(const MOXUnicodeString& iOther) {
  if (this != &iOther) {
    text_ = iOther.text_;
    Changed();
  }
  return *this;
}

MOXUnicodeString& MOXUnicodeString::operator=(MOXUnicodeString&& iOther) noexcept {
  // Without this test, moving a string onto itself would reach the clear() below and lose the
  // text.
  if (this != &iOther) {
    text_ = std::move(iOther.text_);
    // A moved-from std::u16string is valid but unspecified, so clearing it guarantees that the
    // source ends up empty.
    iOther.text_.clear();
    iOther.Changed();
    Changed();
  }
  return *this;
}

MOXUnicodeString& MOXUnicodeString::operator=(const char* iText) {
  // Decode first: iText may point into this string's own narrow form.
  std::u16string decoded;
  if (iText) MOXUtf::AppendUtf8(decoded, iText, std::strlen(iText));
  // A null iText leaves decoded empty, so assigning null empties the string.
  text_.swap(decoded);
  Changed();
  return *this;
}

MOXUnicodeString& MOXUnicodeString::Append(const MOXUnicodeString& iText) {
  text_ += iText.text_;
  Changed();
  return *this;
}

MOXUnicodeString& MOXUnicodeString::Append(const char* iText) {
  // Null leaves the text as it was, unlike assignment, where null empties it.
  if (!iText) return *this;
  std::u16string decoded;
  // Each call decodes on its own. A UTF-8 sequence split over two calls is not joined: C3 in one
  // and A9 in the next give two U+FFFD, not one U+00E9.
  MOXUtf::AppendUtf8(decoded, iText, std::strlen(iText));
  text_ += decoded;
  Changed();
  return *this;
}

MOXUnicodeString MOXUnicodeString::operator+(const MOXUnicodeString& iText) const {
  MOXUnicodeString result(*this);
  result.Append(iText);
  return result;
}

bool MOXUnicodeString::operator==(const MOXUnicodeString& iOther) const { return text_ == iOther.text_; }
bool MOXUnicodeString::operator!=(const MOXUnicodeString& iOther) const { return text_ != iOther.text_; }
// Orders by unit value, without locale or case rules. Surrogates sort below U+E000, so a character
// above U+FFFF comes before U+FFFD.
bool MOXUnicodeString::operator<(const MOXUnicodeString& iOther) const { return text_ < iOther.text_; }

// A character above U+FFFF is stored as a surrogate pair and counts as 2.
int MOXUnicodeString::GetLengthInChar() const { return static_cast<int>(text_.size()); }
bool MOXUnicodeString::IsEmpty() const { return text_.empty(); }

namespace {

// Clamps [iStart, iStart + iCount) to a text of iLength units; a negative count runs to the end.
void ClampRange(int iLength, int iStart, int iCount, size_t& oStart, size_t& oCount) {
  // The start is clamped first and the count is then cut to what remains, without ever adding the
  // two, so a huge count cannot overflow. With length 5, start 3 and count 10 give 3 and 2, and
  // start 9 gives 5 and 0. A negative start becomes 0 and the count is not shortened for it.
  long long start = std::max(0, iStart);
  if (start > iLength) start = iLength;
  long long count = iCount < 0 ? iLength - start : std::min<long long>(iCount, iLength - start);
  oStart = static_cast<size_t>(start);
  oCount = static_cast<size_t>(count);
}

}  // namespace

MOXUnicodeString MOXUnicodeString::SubString(int iStart, int iCount) const {
  size_t start, count;
  ClampRange(GetLengthInChar(), iStart, iCount, start, count);
  MOXUnicodeString result;
  result.text_ = text_.substr(start, count);
  return result;
}

// Returns the unit index of the match, or -1 when there is none or iMode is neither of the two
// modes. Backward search takes the last match starting at or before iFrom, and -1 there means from
// the end: in "abab", "ab" is found at 0 from 1 and at 2 from -1.
int MOXUnicodeString::SearchSubString(const MOXUnicodeString& iText, int iFrom, int iMode) const {
  const int length = GetLengthInChar();
  size_t found = std::u16string::npos;
  if (iMode == kSearchForward) {
    if (iFrom > length) return -1;
    found = text_.find(iText.text_, static_cast<size_t>(std::max(0, iFrom)));
  } else if (iMode == kSearchBackward) {
    if (iFrom < -1) return -1;
    size_t from = (iFrom == -1 || iFrom > length) ? std::u16string::npos : static_cast<size_t>(iFrom);
    found = text_.rfind(iText.text_, from);
  }
  return found == std::u16string::npos ? -1 : static_cast<int>(found);
}

// Makes one pass from left to right over the old text and never rescans what it inserted, so
// replacing "a" with "aa" ends. Matches do not overlap: "aaa" with "aa" replaced by "b" becomes
// "ba" and returns 1. The result is built aside, so either argument may be this string.
int MOXUnicodeString::ReplaceAll(const MOXUnicodeString& iOld, const MOXUnicodeString& iNew) {
  // An empty pattern would match at the same position for ever, because position would not
  // advance.
  if (iOld.text_.empty()) return 0;
  std::u16string result;
  int replaced = 0;
  size_t position = 0;
  for (size_t found; (found = text_.find(iOld.text_, position)) != std::u16string::npos;
       position = found + iOld.text_.size()) {
    result.append(text_, position, found - position);
    result += iNew.text_;
    ++replaced;
  }
  // With no match, text_ and the cached narrow form stay untouched.
  if (replaced == 0) return 0;
  result.append(text_, position, std::u16string::npos);
  text_.swap(result);
  Changed();
  return replaced;
}

// A count of 0 inserts iNew at iStart, and a negative count replaces everything from iStart on.
MOXUnicodeString& MOXUnicodeString::ReplaceSubString(int iStart, int iCount, const MOXUnicodeString& iNew) {
  size_t start, count;
  ClampRange(GetLengthInChar(), iStart, iCount, start, count);
  std::u16string replacement = iNew.text_;  // iNew may be this string
  text_.replace(start, count, replacement);
  Changed();
  return *this;
}

namespace {

// Maps one unit to one unit for Latin, Greek and Cyrillic letters and returns everything else
// unchanged. Letters whose capital form needs two characters, such as U+00DF, therefore stay as
// they are.
char16_t UpperOf(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - 0x20;
  if (c < 0xB5) return c;
  if (c == 0xB5) return 0x39C;
  // U+00F7 is the division sign, which sits among the letters and has no capital.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // These two have plain ASCII capitals and must be caught before the parity rules, which would
    // turn 0x131 into 0x130.
    if (c == 0x131) return u'I';
    if (c == 0x17F) return u'S';
    // Here capitals are even and small letters follow them, so 0x101 gives 0x100. In the ranges of
    // the next test capitals are odd, so 0x13A gives 0x139.
    if (c <= 0x137 || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c - 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    return c;
  }
  if (c >= 0x3AC && c <= 0x3CE) {
    if (c == 0x3AC) return 0x386;
    if (c <= 0x3AF) return c - 37;
    // Final sigma shares its capital with ordinary sigma; the subtraction below would give the
    // unassigned 0x3A2.
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x3B1 && c <= 0x3CB) return c - 0x20;
    if (c == 0x3CC) return 0x38C;
    if (c >= 0x3CD) return c - 63;
    return c;
  }
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// The parts of a printf format holding exactly one numeric conversion.
struct NumericFormat {
  std::string prefix;  // text before the '%', "%%" kept as is
  std::string spec;    // flags, width and precision, without the length modifier
  // Can also be "L", which is accepted only before a floating conversion. FormatFloat leaves it
  // out because it passes a double.
  std::string length;  // "", "hh", "h" or "ll" (l, j, z and t are read as ll)
  char conversion = 0;
  std::string suffix;
};

bool IsFloatConversion(char c) { return std::strchr("fFeEgGaA", c) != nullptr; }
bool IsIntegerConversion(char c) { return std::strchr("diouxX", c) != nullptr; }

// Copies literal text and stops with true at a '%' that starts a conversion, or returns false at
// the end of the text. "%%" stays doubled because the pieces go through snprintf again.
bool SkipLiteral(const char*& p, std::string& oText) {
  while (*p) {
    if (*p != '%') {
      oText += *p++;
    } else if (p[1] == '%') {
      oText += "%%";
      p += 2;
    } else {
      return true;
    }
  }
  return false;
}

// Splits "%05.1f%%" into spec "05.1", conversion 'f' and suffix "%%". A '*' width is refused,
// since it would make snprintf read an argument that is not passed. After a false result oFormat
// may be partly filled.
bool ParseNumericFormat(const char* iFormat, NumericFormat& oFormat) {
  if (!iFormat) return false;
  const char* p = iFormat;
  if (!SkipLiteral(p, oFormat.prefix)) return false;
  ++p;
  while (*p && std::strchr("-+ #0'", *p)) oFormat.spec += *p++;
  while (*p >= '0' && *p <= '9') oFormat.spec += *p++;
  if (*p == '.') {
    oFormat.spec += *p++;
    while (*p >= '0' && *p <= '9') oFormat.spec += *p++;
  }
  // "hh" has to be tested before "h", or the second h would be taken for the conversion.
  if (p[0] == 'h' && p[1] == 'h') {
    oFormat.length = "hh";
    p += 2;
  } else if (p[0] == 'h') {
    oFormat.length = "h";
    ++p;
  } else if (p[0] == 'l' && p[1] == 'l') {
    oFormat.length = "ll";
    p += 2;
  } else if (*p && std::strchr("ljztL", *p)) {
    oFormat.length = *p == 'L' ? "L" : "ll";
    ++p;
  }
  oFormat.conversion = *p;
  if (!IsFloatConversion(*p) && !IsIntegerConversion(*p)) return false;
  if (IsFloatConversion(*p) ? oFormat.length != "" && oFormat.length != "L" : oFormat.length == "L") return false;
  ++p;
  // A second conversion in the suffix would also read a missing argument, so it makes the format
  // invalid.
  return !SkipLiteral(p, oFormat.suffix);
}

template <typename T>
std::string FormatOne(const std::string& iFormat, T iValue) {
  int size = std::snprintf(nullptr, 0, iFormat.c_str(), iValue);
  if (size < 0) return std::string();
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(&text[0], text.size(), iFormat.c_str(), iValue);
  text.resize(static_cast<size_t>(size));
  return text;
}

std::string FormatInteger(const NumericFormat& iFormat, long long iNumber) {
  const std::string head = iFormat.prefix + "%" + iFormat.spec;
  const std::string tail = std::string(1, iFormat.conversion) + iFormat.suffix;
  const bool isSigned = iFormat.conversion == 'd' || iFormat.conversion == 'i';
  // Cast to exactly the type the conversion reads, as printf would have seen it.
  if (iFormat.length == "ll") {
    return isSigned ? FormatOne(head + "ll" + tail, iNumber)
                    : FormatOne(head + "ll" + tail, static_cast<unsigned long long>(iNumber));
  }
  // The value is narrowed here, so the length modifier can be left out of the format: 65537 with
  // "%hu" prints 1, and 300 with "%hhd" prints 44.
  if (iFormat.length == "h") {
    return isSigned ? FormatOne(head + tail, static_cast<int>(static_cast<short>(iNumber)))
                    : FormatOne(head + tail, static_cast<unsigned>(static_cast<unsigned short>(iNumber)));
  }
  if (iFormat.length == "hh") {
    return isSigned ? FormatOne(head + tail, static_cast<int>(static_cast<signed char>(iNumber)))
                    : FormatOne(head + tail, static_cast<unsigned>(static_cast<unsigned char>(iNumber)));
  }
  return isSigned ? FormatOne(head + tail, static_cast<int>(iNumber))
                  : FormatOne(head + tail, static_cast<unsigned>(iNumber));
}

std::string FormatFloat(const NumericFormat& iFormat, double iNumber) {
  return FormatOne(iFormat.prefix + "%" + iFormat.spec + iFormat.conversion + iFormat.suffix, iNumber);
}

}  // namespace

MOXUnicodeString& MOXUnicodeString::ToUpper() {
  for (char16_t& c : text_) c = UpperOf(c);
  Changed();
  return *this;
}

// A format that ParseNumericFormat refuses leaves text empty, so the string becomes empty. A
// floating conversion is accepted for an integer: 3 with "%.1f" gives "3.0".
MOXUnicodeString& MOXUnicodeString::BuildFromNum(long long iNumber, const char* iFormat) {
  NumericFormat format;
  std::string text;
  if (ParseNumericFormat(iFormat, format)) {
    text = IsFloatConversion(format.conversion) ? FormatFloat(format, static_cast<double>(iNumber))
                                                : FormatInteger(format, iNumber);
  }
  return *this = text.c_str();
}

MOXUnicodeString& MOXUnicodeString::BuildFromNum(double iNumber, const char* iFormat) {
  NumericFormat format;
  std::string text;
  if (ParseNumericFormat(iFormat, format)) {
    text = IsFloatConversion(format.conversion) ? FormatFloat(format, iNumber)
                                                : FormatInteger(format, MOXUtf::ClampToInt64(iNumber));
  }
  return *this = text.c_str();
}

// Null gives an empty string, and a negative iLength reads up to the first zero unit. The text is
// copied into a temporary first, so iText may point into this string.
MOXUnicodeString& MOXUnicodeString::BuildFromWChar(const char16_t* iText, int iLength) {
  if (!iText) {
    text_.clear();
  } else if (iLength < 0) {
    text_ = std::u16string(iText);
  } else {
    text_ = std::u16string(iText, static_cast<size_t>(iLength));
  }
  Changed();
  return *this;
}

const char* MOXUnicodeString::ConvertToChar() const {
  if (!narrowValid_) {
    narrow_.clear();
    MOXUtf::AppendUtf16(narrow_, text_.data(), text_.size());
    // Set last, so that an exception during the conversion leaves the cache marked as not built.
    narrowValid_ = true;
  }
  // The pointer belongs to narrow_ and must not be used after the string is changed or destroyed.
  return narrow_.c_str();
}

const char16_t* MOXUnicodeString::ConvertToUCChar() const { return text_.c_str(); }
