// Messages of this library: formatted through one routine and written to the type kernel's log
// under the module "ECMAScript", tagged with the logging unit's name and a line of it.
#pragma once

#include <cstdarg>

#include "MOX/MOXUnicodeString.h"

namespace ES {

enum ELogLevel { kLogError = 4, kLogWarning = 8 };

// printf rules. Short texts are formatted in a fixed 2048-byte buffer; a longer one is formatted
// whole into a buffer of its own size, never cut.
MOXUnicodeString FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
MOXUnicodeString FormatMessageV(const char* format, va_list arguments);
void AppendInt(MOXUnicodeString& text, int value);
void AppendUnsigned(MOXUnicodeString& text, unsigned value);
void AppendText(MOXUnicodeString& text, const char* value);
void AppendText(MOXUnicodeString& text, const MOXUnicodeString& value);

// The kernel log module id of "ECMAScript" (registered on first use).
unsigned int LogModule();
void LogText(int level, const char* source, int line, const MOXUnicodeString& text);
void LogFormat(int level, const char* source, int line, const char* format, ...) __attribute__((format(printf, 4, 5)));

}  // namespace ES

#define ES_LOG_ERROR(source, ...) ::ES::LogFormat(::ES::kLogError, source, __LINE__, __VA_ARGS__)
#define ES_LOG_WARNING(source, ...) ::ES::LogFormat(::ES::kLogWarning, source, __LINE__, __VA_ARGS__)
