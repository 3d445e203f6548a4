// UTF-16 text, the host's one string type. Narrow text is UTF-8 both ways.
#pragma once

#include <string>

class MOXUnicodeString {
 public:
  MOXUnicodeString();
  MOXUnicodeString(const char* iText);               // UTF-8; null gives empty
  MOXUnicodeString(const char* iText, int iLength);  // first iLength bytes of UTF-8 (negative: up to the NUL)
  MOXUnicodeString(const MOXUnicodeString& iOther);
  MOXUnicodeString(MOXUnicodeString&& iOther) noexcept;
  ~MOXUnicodeString();

  MOXUnicodeString& operator=(const MOXUnicodeString& iOther);
  MOXUnicodeString& operator=(MOXUnicodeString&& iOther) noexcept;
  MOXUnicodeString& operator=(const char* iText);

  MOXUnicodeString& Append(const MOXUnicodeString& iText);
  MOXUnicodeString& Append(const char* iText);
  MOXUnicodeString operator+(const MOXUnicodeString& iText) const;

  bool operator==(const MOXUnicodeString& iOther) const;
  bool operator!=(const MOXUnicodeString& iOther) const;
  // Strict order on UTF-16 code units, so the string can key ordered maps.
  bool operator<(const MOXUnicodeString& iOther) const;

  int GetLengthInChar() const;  // UTF-16 code units
  bool IsEmpty() const;

  // Start and count are clamped to the text; a count of -1 (or any negative) runs to the end.
  MOXUnicodeString SubString(int iStart, int iCount) const;

  enum { kSearchForward = 1, kSearchBackward = 2 };
  // Mode 1: first occurrence starting at or after iFrom. Mode 2: last occurrence starting at or
  // before iFrom (-1: the end). The position in code units, or -1 when absent.
  int SearchSubString(const MOXUnicodeString& iText, int iFrom = 0, int iMode = kSearchForward) const;
  // Replaces every non-overlapping occurrence, left to right; returns how many were replaced.
  int ReplaceAll(const MOXUnicodeString& iOld, const MOXUnicodeString& iNew);
  // Replaces iCount code units from iStart (both clamped; negative count: to the end) by iNew.
  MOXUnicodeString& ReplaceSubString(int iStart, int iCount, const MOXUnicodeString& iNew);
  // Simple case mapping of the Latin, Greek and Cyrillic letters.
  MOXUnicodeString& ToUpper();

  // printf-style with one conversion; the number is passed as the conversion expects, so a
  // "%d", "%u", "%x" or "%f" format is safe with either overload. A format that is not exactly
  // one numeric conversion leaves the text empty.
  MOXUnicodeString& BuildFromNum(long long iNumber, const char* iFormat = "%lld");
  MOXUnicodeString& BuildFromNum(double iNumber, const char* iFormat);
  MOXUnicodeString& BuildFromWChar(const char16_t* iText, int iLength = -1);  // -1: up to the first NUL

  // UTF-8, NUL-terminated, owned by the string, valid until the string next changes.
  // Unpaired surrogates come out as U+FFFD.
  const char* ConvertToChar() const;
  // UTF-16, NUL-terminated, owned by the string, valid until the string next changes.
  const char16_t* ConvertToUCChar() const;

  const std::u16string& GetText() const { return text_; }

 private:
  void Changed() { narrowValid_ = false; }

  std::u16string text_;
  // Narrow form built on demand; concurrent ConvertToChar calls on one shared string must be
  // serialised by the caller, as for any mutation.
  mutable std::string narrow_;
  mutable bool narrowValid_ = false;
};
