// Conversions between UTF-8 and UTF-16 shared by the host services.
#pragma once

#include <cstddef>
#include <string>

namespace MOXUtf {

// Appends the UTF-16 form of iLength bytes of UTF-8. Ill-formed sequences become U+FFFD, one per
// maximal ill-formed subpart, as the Unicode standard recommends.
void AppendUtf8(std::u16string& ioText, const char* iText, size_t iLength);

// Appends the UTF-8 form of iLength UTF-16 units; unpaired surrogates become U+FFFD.
void AppendUtf16(std::string& ioText, const char16_t* iText, size_t iLength);

// The integer nearest to iNumber within the range of long long (0 for NaN).
long long ClampToInt64(double iNumber);

}  // namespace MOXUtf
