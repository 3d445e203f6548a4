/*
 * Converts between UTF-8 and UTF-16 by appending to the caller's string. Malformed input never
 * fails: each bad piece becomes U+FFFD and decoding goes on behind it. Both directions work out a
 * code point first and leave its encoding to the matching PushCodePoint. ClampToInt64 stands apart
 * and makes a double fit a 64-bit integer.
 */
#include "MOX/MOXUtf.h"

#include <cmath>

namespace MOXUtf {

namespace {

const char16_t kReplacement = 0xFFFD;

void PushCodePoint(std::u16string& ioText, char32_t iCode) {
  if (iCode < 0x10000) {
    ioText.push_back(static_cast<char16_t>(iCode));
  } else {
    // U+1F600 leaves 0xF600 here: its top bits, 0x3D, give D83D and its low ten bits, 0x200, give
    // DE00.
    iCode -= 0x10000;
    ioText.push_back(static_cast<char16_t>(0xD800 + (iCode >> 10)));
    ioText.push_back(static_cast<char16_t>(0xDC00 + (iCode & 0x3FF)));
  }
}

void PushCodePoint(std::string& ioText, char32_t iCode) {
  if (iCode < 0x80) {
    ioText.push_back(static_cast<char>(iCode));
  } else if (iCode < 0x800) {
    ioText.push_back(static_cast<char>(0xC0 | (iCode >> 6)));
    ioText.push_back(static_cast<char>(0x80 | (iCode & 0x3F)));
  } else if (iCode < 0x10000) {
    // U+20AC becomes E2 82 AC.
    ioText.push_back(static_cast<char>(0xE0 | (iCode >> 12)));
    ioText.push_back(static_cast<char>(0x80 | ((iCode >> 6) & 0x3F)));
    ioText.push_back(static_cast<char>(0x80 | (iCode & 0x3F)));
  } else {
    ioText.push_back(static_cast<char>(0xF0 | (iCode >> 18)));
    ioText.push_back(static_cast<char>(0x80 | ((iCode >> 12) & 0x3F)));
    ioText.push_back(static_cast<char>(0x80 | ((iCode >> 6) & 0x3F)));
    ioText.push_back(static_cast<char>(0x80 | (iCode & 0x3F)));
  }
}

}  // namespace

void AppendUtf8(std::u16string& ioText, const char* iText, size_t iLength) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(iText);
  ioText.reserve(ioText.size() + iLength);
  size_t i = 0;
  while (i < iLength) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ioText.push_back(lead);
      ++i;
      continue;
    }
    // The range allowed for the second byte excludes overlong forms, surrogates and code
    // points above U+10FFFF.
    int trailing;
    char32_t code;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trailing = 1;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trailing = 2;
      code = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trailing = 3;
      code = lead & 0x07;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      // Bytes 80 to C1 and F5 to FF cannot start a sequence, so each one becomes its own
      // replacement.
      ioText.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t next = i + 1;
    int read = 0;
    for (; read < trailing && next < iLength; ++read, ++next) {
      const unsigned char byte = bytes[next];
      if (byte < low || byte > high) break;
      // Only the second byte has a narrowed range; later ones may be anything from 80 to BF.
      low = 0x80;
      high = 0xBF;
      code = (code << 6) | (byte & 0x3F);
    }
    if (read < trailing) {
      ioText.push_back(kReplacement);
    } else {
      PushCodePoint(ioText, code);
    }
    // next stands on the byte that broke the sequence, which is then read again as a lead. E2 82
    // 41 therefore gives U+FFFD followed by 'A'.
    i = next;
  }
}

void AppendUtf16(std::string& ioText, const char16_t* iText, size_t iLength) {
  ioText.reserve(ioText.size() + iLength);
  for (size_t i = 0; i < iLength; ++i) {
    const char16_t unit = iText[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < iLength && iText[i + 1] >= 0xDC00 && iText[i + 1] <= 0xDFFF) {
      PushCodePoint(ioText, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (iText[i + 1] - 0xDC00));
      // The low half of the pair is already used. A surrogate without its partner falls to the
      // next branch and becomes U+FFFD.
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      PushCodePoint(ioText, kReplacement);
    } else {
      PushCodePoint(ioText, unit);
    }
  }
}

long long ClampToInt64(double iNumber) {
  if (std::isnan(iNumber)) return 0;
  // The constant rounds to 2^63 as a double, one above the largest long long, so >= catches the
  // first value whose cast would be undefined.
  if (iNumber >= 9223372036854775807.0) return 9223372036854775807LL;
  // The minimum is written as a subtraction because 9223372036854775808 does not fit a long long
  // literal.
  if (iNumber <= -9223372036854775808.0) return -9223372036854775807LL - 1;
  return static_cast<long long>(iNumber);
}

}  // namespace MOXUtf
