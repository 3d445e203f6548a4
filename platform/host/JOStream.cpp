#include "JSON/JOStream.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "MOX/MOXUtf.h"

namespace JSON {

namespace {

// Every control character is escaped, U+0000 included; text from U+0080 up stays UTF-8, which
// RFC 8259 allows.
std::string Quote(const MOXUnicodeString& iText) {
  std::string utf8;
  MOXUtf::AppendUtf16(utf8, iText.GetText().data(), iText.GetText().size());
  std::string json("\"");
  for (const char byte : utf8) {
    const unsigned char c = static_cast<unsigned char>(byte);
    switch (c) {
      case '"':
        json += "\\\"";
        break;
      case '\\':
        json += "\\\\";
        break;
      case '\b':
        json += "\\b";
        break;
      case '\f':
        json += "\\f";
        break;
      case '\n':
        json += "\\n";
        break;
      case '\r':
        json += "\\r";
        break;
      case '\t':
        json += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          json += escape;
        } else {
          json += static_cast<char>(c);
        }
    }
  }
  json += '"';
  return json;
}

// The shortest decimal text that reads back as the same double.
std::string Number(double iValue) {
  // JSON has no text for infinities and NaN, so they are written as null.
  if (!std::isfinite(iValue)) return "null";
  char text[32];
  // 17 significant digits identify any double, so the last pass needs no fallback. 0.1 already
  // reads back at 15 digits, 1.0/3 needs 16, and 0.1 + 0.2 needs 17 (0.30000000000000004).
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, iValue);
    if (std::strtod(text, nullptr) == iValue) break;
  }
  return text;
}

// The conversion in iFormat must match T exactly, as snprintf cannot check it. A 64-bit value
// takes at most 20 characters, sign included, so the buffer is large enough.
template <typename T>
std::string Integer(const char* iFormat, T iValue) {
  char text[32];
  std::snprintf(text, sizeof text, iFormat, iValue);
  return text;
}

// iWrite must return finished JSON for one element, since its result is inserted unchanged. An
// empty vector gives "[]".
template <typename T, typename F>
std::string Array(const std::vector<T>& iValues, F iWrite) {
  std::string json("[");
  for (size_t i = 0; i < iValues.size(); ++i) {
    if (i) json += ',';
    json += iWrite(iValues[i]);
  }
  json += ']';
  return json;
}

}  // namespace

JOStream::JOStream() = default;
JOStream::JOStream(const JOStream& iOther) = default;
JOStream& JOStream::operator=(const JOStream& iOther) = default;
JOStream::~JOStream() = default;

// iJson must already be valid JSON; only the name is quoted here. A null name drops the member
// without notice, and a repeated name is kept as a second member instead of replacing the first.
// Returning the stream lets calls be chained.
JOStream& JOStream::AddRaw(const char* iName, std::string iJson) {
  if (iName) members_.emplace_back(Quote(MOXUnicodeString(iName)), std::move(iJson));
  return *this;
}

JOStream& JOStream::Add(const char* iName, const MOXUnicodeString& iValue) { return AddRaw(iName, Quote(iValue)); }

JOStream& JOStream::Add(const char* iName, const char* iValue) {
  // Decoding first turns ill-formed UTF-8 into U+FFFD, so the output stays valid.
  return AddRaw(iName, iValue ? Quote(MOXUnicodeString(iValue)) : "null");
}

JOStream& JOStream::Add(const char* iName, int iValue) { return AddRaw(iName, Integer("%d", iValue)); }
JOStream& JOStream::Add(const char* iName, unsigned int iValue) { return AddRaw(iName, Integer("%u", iValue)); }
JOStream& JOStream::Add(const char* iName, long iValue) { return AddRaw(iName, Integer("%ld", iValue)); }
JOStream& JOStream::Add(const char* iName, unsigned long iValue) { return AddRaw(iName, Integer("%lu", iValue)); }
JOStream& JOStream::Add(const char* iName, long long iValue) { return AddRaw(iName, Integer("%lld", iValue)); }
JOStream& JOStream::Add(const char* iName, unsigned long long iValue) { return AddRaw(iName, Integer("%llu", iValue)); }
JOStream& JOStream::Add(const char* iName, double iValue) { return AddRaw(iName, Number(iValue)); }
JOStream& JOStream::Add(const char* iName, bool iValue) { return AddRaw(iName, iValue ? "true" : "false"); }
JOStream& JOStream::Add(const char* iName, const JOStream& iValue) { return AddRaw(iName, iValue.StringifyUTF8()); }

JOStream& JOStream::Add(const char* iName, const std::vector<int>& iValues) {
  return AddRaw(iName, Array(iValues, [](int iValue) { return Integer("%d", iValue); }));
}

JOStream& JOStream::Add(const char* iName, const std::vector<JOStream>& iValues) {
  return AddRaw(iName, Array(iValues, [](const JOStream& iValue) { return iValue.StringifyUTF8(); }));
}

JOStream& JOStream::Add(const char* iName, const std::vector<MOXUnicodeString>& iValues) {
  return AddRaw(iName, Array(iValues, [](const MOXUnicodeString& iValue) { return Quote(iValue); }));
}

// Leaves the members untouched, so more can be added and the text built again. Without members the
// result is "{}"; with a = 1 and b = true it is {"a":1,"b":true}.
std::string JOStream::StringifyUTF8() const {
  std::string json("{");
  for (size_t i = 0; i < members_.size(); ++i) {
    if (i) json += ',';
    json += members_[i].first;
    json += ':';
    json += members_[i].second;
  }
  json += '}';
  return json;
}

MOXUnicodeString JOStream::Stringify() const {
  const std::string json = StringifyUTF8();
  return MOXUnicodeString(json.data(), static_cast<int>(json.size()));
}

}  // namespace JSON
