/*
 * Wraps std::string so that null C strings are accepted as empty text, and offers C-style
 * duplication for callers that need raw buffers. The duplicates come from new[] and belong to the
 * caller, who hands them back through qnStrFree or qnStrFreeW.
 */
#include "Quarn/qnString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace Quarn {

qnString::qnString(const char* iText) : m_Text(iText ? iText : "") {}
// The null test comes first because std::string must not be built from a null pointer. Otherwise
// iLength characters are taken, embedded zeros included.
qnString::qnString(const char* iText, size_t iLength) : m_Text(iText ? std::string(iText, iLength) : std::string()) {}
qnString::qnString(std::string iText) : m_Text(std::move(iText)) {}

const char* qnString::c_str() const { return m_Text.c_str(); }
size_t qnString::GetLength() const { return m_Text.size(); }
bool qnString::IsEmpty() const { return m_Text.empty(); }
const std::string& qnString::str() const { return m_Text; }

qnString& qnString::Append(const char* iText) {
  if (iText) m_Text += iText;
  return *this;
}
qnString& qnString::operator+=(const qnString& iOther) {
  m_Text += iOther.m_Text;
  return *this;
}

bool operator==(const qnString& iLeft, const qnString& iRight) { return iLeft.m_Text == iRight.m_Text; }
bool operator!=(const qnString& iLeft, const qnString& iRight) { return iLeft.m_Text != iRight.m_Text; }
bool operator<(const qnString& iLeft, const qnString& iRight) { return iLeft.m_Text < iRight.m_Text; }

char* qnStrDup(const char* iText) { return iText ? qnStrDup(iText, std::strlen(iText)) : nullptr; }

// Reads exactly iLength characters, so the source needs no terminator; one is added to the copy.
// Null input and a failed allocation both give null.
char* qnStrDup(const char* iText, size_t iLength) {
  if (!iText) return nullptr;
  char* copy = new (std::nothrow) char[iLength + 1];
  if (!copy) return nullptr;
  std::memcpy(copy, iText, iLength);
  copy[iLength] = '\0';
  return copy;
}

char16_t* qnStrDupW(const char16_t* iText) {
  if (!iText) return nullptr;
  size_t length = 0;
  while (iText[length]) ++length;
  return qnStrDupW(iText, length);
}

char16_t* qnStrDupW(const char16_t* iText, size_t iLength) {
  if (!iText) return nullptr;
  char16_t* copy = new (std::nothrow) char16_t[iLength + 1];
  if (!copy) return nullptr;
  // memcpy counts bytes, so the length in characters is scaled.
  std::memcpy(copy, iText, iLength * sizeof(char16_t));
  copy[iLength] = u'\0';
  return copy;
}

void qnStrFree(char* iText) { delete[] iText; }
void qnStrFreeW(char16_t* iText) { delete[] iText; }

int qnSScanf(const char* iText, const char* iFormat, ...) {
  // Null input gives -1, distinct from 0, which means nothing matched.
  if (!iText || !iFormat) return -1;
  va_list arguments;
  va_start(arguments, iFormat);
  const int assigned = std::vsscanf(iText, iFormat, arguments);
  va_end(arguments);
  return assigned;
}

}  // namespace Quarn
