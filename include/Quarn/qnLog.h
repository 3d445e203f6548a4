#pragma once

#include <string>

namespace Quarn {

// One log record as delivered to listeners. source and text stay valid during OnLog only.
struct qnLogInfo {
  unsigned int module;
  int level;
  int line;
  const char* source;
  const char* text;
};

// Log levels; a listener's mask selects the levels whose bit it has.
enum qnLogLevel : int {
  kLogFatal = 1,
  kLogAssert = 2,
  kLogError = 4,
  kLogWarning = 8,
  kLogInfo = 16,
  kLogTrace = 32,
};

// Level masks of listeners. Bit 24 selects no level of this kernel; the standard-error mask hosts
// pass has it, and it is kept so that the masks stay the ones hosts know.
constexpr unsigned int kLogAllLevels = 0xFFFFFFFFu;
constexpr unsigned int kLogHostBit = 0x1000000u;
// What a universe writes to standard output (25) and to standard error (0x1000004).
constexpr unsigned int kLogStandardOutputLevels = kLogFatal | kLogWarning | kLogInfo;
constexpr unsigned int kLogStandardErrorLevels = kLogError | kLogHostBit;
static_assert(kLogStandardOutputLevels == 25 && kLogStandardErrorLevels == 0x1000004u, "the masks hosts know");

class qnLogListener {
 public:
  // iArg1 and iArg2 are kept for the subclass (GetArg1, GetArg2); the kernel does not read them.
  qnLogListener(unsigned int iLevelMask, int iArg1, int iArg2);
  virtual ~qnLogListener();
  virtual void OnLog(const qnLogInfo& iInfo) = 0;

  // One line ending in "\n". With header: "[<module name>] <level word> <source>(<line>): <text>";
  // without: the text alone. The text is not changed; "\n" is added unless it already ends so.
  std::string BuildLog(const qnLogInfo& iInfo, bool iWithHeader) const;
  unsigned int GetLevelMask() const;
  int GetArg1() const;
  int GetArg2() const;

  // "Fatal", "Assert", "Error", "Warning", "Info", "Trace"; "Log" for any other level.
  static const char* GetLevelWord(int iLevel);

 private:
  unsigned int m_LevelMask;
  int m_Arg1;
  int m_Arg2;
};

// The process-wide log. Thread-safe: listeners may be added and removed and Print called from
// several threads at once; a listener may log from inside OnLog.
class qnLog {
 public:
  // Ids start at 1; the same name gives the same id. 0 for a null name.
  static unsigned int RegisterModule(const char* iName);
  static const char* GetModuleName(unsigned int iModule);  // null for an unknown id
  static void AddListener(qnLogListener* iListener);       // not owned; added once
  static void RemoveListener(qnLogListener* iListener);
  // Records (module, level, line, source) for the calling thread until the next call.
  static void SetInformation(unsigned int iModule, int iLevel, int iLine, const char* iSource);
  // Delivers one record with the thread's information and iText (UTF-8) to every listener whose
  // mask has a bit of the level.
  static void Print(const char* iText);
  static unsigned int s_InitFlags;
};

}  // namespace Quarn
