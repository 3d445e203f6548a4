/*
 * Expands printf-style arguments into text and hands log messages to the kernel. LogFormat passes
 * its arguments to FormatMessageV and the resulting text to LogText, which sets module, level,
 * line and source before it prints. The number helpers take the same formatting path through
 * FormatMessage.
 */
#include "common/ESLog.h"

#include <cstdio>
#include <vector>

#include "Quarn/Quarn.h"

namespace ES {

namespace {
const int kMessageBufferSize = 2048;
}

MOXUnicodeString FormatMessageV(const char* format, va_list arguments) {
  char buffer[kMessageBufferSize];
  va_list again;
  // The first vsnprintf uses up arguments, so a second pass needs its own copy; each return path
  // must end that copy.
  va_copy(again, arguments);
  int needed = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  MOXUnicodeString text;
  // A formatting error yields an empty text.
  if (needed < 0) {
    va_end(again);
    return text;
  }
  // needed leaves out the terminating null: 2047 characters still fit the buffer, while 2048 take
  // the second pass with 2049 bytes.
  if (needed < kMessageBufferSize) {
    text = MOXUnicodeString(buffer, needed);
  } else {
    std::vector<char> large(static_cast<size_t>(needed) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    text = MOXUnicodeString(large.data(), needed);
  }
  va_end(again);
  return text;
}

MOXUnicodeString FormatMessage(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  MOXUnicodeString text = FormatMessageV(format, arguments);
  va_end(arguments);
  return text;
}

void AppendInt(MOXUnicodeString& text, int value) { text.Append(FormatMessage("%d", value)); }
void AppendUnsigned(MOXUnicodeString& text, unsigned value) { text.Append(FormatMessage("%u", value)); }
void AppendText(MOXUnicodeString& text, const char* value) { text.Append(value); }
void AppendText(MOXUnicodeString& text, const MOXUnicodeString& value) { text.Append(value); }

unsigned int LogModule() {
  // The static registers the module once, and later calls reuse its id.
  static const unsigned int module = Quarn::qnLog::RegisterModule("ECMAScript");
  return module;
}

void LogText(int level, const char* source, int line, const MOXUnicodeString& text) {
  Quarn::qnLog::SetInformation(LogModule(), level, line, source);
  Quarn::qnLog::Print(text.ConvertToChar());
}

void LogFormat(int level, const char* source, int line, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  MOXUnicodeString text = FormatMessageV(format, arguments);
  va_end(arguments);
  LogText(level, source, line, text);
}

}  // namespace ES
