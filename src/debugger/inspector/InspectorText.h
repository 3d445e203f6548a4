// Text conversions between the inspector's strings and UTF-8.
#pragma once

#include <v8-inspector.h>

#include <string>

namespace ES {

std::string ToUtf8(const v8_inspector::StringView& view);
std::u16string Utf8ToUtf16(const std::string& text);
// A view of text, valid while text lives.
v8_inspector::StringView View(const std::u16string& text);

}  // namespace ES
