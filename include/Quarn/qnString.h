#pragma once

#include <cstddef>
#include <string>

namespace Quarn {

// The kernel's text: UTF-8, owned, always zero-terminated.
class qnString {
 public:
  qnString() = default;
  qnString(const char* iText);  // null gives ""
  qnString(const char* iText, size_t iLength);
  qnString(std::string iText);

  const char* c_str() const;
  size_t GetLength() const;  // in bytes
  bool IsEmpty() const;
  const std::string& str() const;

  qnString& Append(const char* iText);
  qnString& operator+=(const qnString& iOther);

  friend bool operator==(const qnString& iLeft, const qnString& iRight);
  friend bool operator!=(const qnString& iLeft, const qnString& iRight);
  friend bool operator<(const qnString& iLeft, const qnString& iRight);

 private:
  std::string m_Text;
};

// Heap copies of zero-terminated texts, for callees that take ownership of a text. Null in,
// null out. Release them with qnStrFree / qnStrFreeW.
char* qnStrDup(const char* iText);
char* qnStrDup(const char* iText, size_t iLength);  // iLength bytes, then a zero
char16_t* qnStrDupW(const char16_t* iText);
char16_t* qnStrDupW(const char16_t* iText, size_t iLength);  // iLength units, then a zero
void qnStrFree(char* iText);
void qnStrFreeW(char16_t* iText);

// sscanf over a kernel text: the number of fields assigned, or -1 (null text or format, or input
// failure before the first conversion).
int qnSScanf(const char* iText, const char* iFormat, ...)
#if defined(__GNUC__)
    __attribute__((format(scanf, 2, 3)))
#endif
    ;

}  // namespace Quarn
