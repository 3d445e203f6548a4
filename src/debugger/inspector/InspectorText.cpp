/*
 * Converts strings between UTF-8 and the inspector's two forms, Latin-1 and UTF-16.
 */
#include "debugger/inspector/InspectorText.h"

#include "MOX/MOXUtf.h"

namespace ES {

v8_inspector::StringView View(const std::u16string& text) {
  // Copies nothing; the length counts 16-bit units, not characters.
  return v8_inspector::StringView(reinterpret_cast<const uint16_t*>(text.data()), text.size());
}

std::string ToUtf8(const v8_inspector::StringView& view) {
  std::string out;
  if (view.is8Bit()) {
    // Eight-bit inspector strings are Latin-1: each byte is its own code point.
    out.reserve(view.length());
    for (size_t i = 0; i < view.length(); ++i) {
      unsigned char code = view.characters8()[i];
      if (code < 0x80) {
        out.push_back(static_cast<char>(code));
      } else {
        // Codes from 0x80 up take two bytes, the top two bits going in the first: 0xE9 becomes
        // 0xC3 0xA9.
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
      }
    }
    return out;
  }
  MOXUtf::AppendUtf16(out, reinterpret_cast<const char16_t*>(view.characters16()), view.length());
  return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  MOXUtf::AppendUtf8(out, text.data(), text.size());
  return out;
}

}  // namespace ES
