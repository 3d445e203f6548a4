/*
 * Delivers log records to registered listeners and gives module names numeric ids. A record is
 * written in two steps on one thread: SetInformation stores module, level, line and source in
 * thread-local storage, then Print joins them with the text and hands the record to the listeners
 * whose mask matches the level. The listener and module lists are shared by the whole process
 * behind one recursive mutex, while the pending record needs no lock because each thread has its
 * own.
 */
#include "Quarn/qnLog.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace Quarn {

namespace {
struct LogState {
  // Recursive: a listener may log from inside OnLog on the same thread.
  std::recursive_mutex mutex;
  // Not owned: only the pointers are kept, and a listener takes itself out in its destructor.
  std::vector<qnLogListener*> listeners;
  std::vector<std::string> modules;  // id i is modules[i - 1]
};
LogState& State() {
  // Built on first use, so static initialisers of other units can already register modules and
  // listeners.
  static LogState state;
  return state;
}

struct ThreadInformation {
  unsigned int module = 0;
  int level = 0;
  int line = 0;
  std::string source;
};
thread_local ThreadInformation t_Information;
}  // namespace

unsigned int qnLog::s_InitFlags = 0;

qnLogListener::qnLogListener(unsigned int iLevelMask, int iArg1, int iArg2)
    : m_LevelMask(iLevelMask), m_Arg1(iArg1), m_Arg2(iArg2) {}

qnLogListener::~qnLogListener() { qnLog::RemoveListener(this); }

unsigned int qnLogListener::GetLevelMask() const { return m_LevelMask; }
int qnLogListener::GetArg1() const { return m_Arg1; }
int qnLogListener::GetArg2() const { return m_Arg2; }

const char* qnLogListener::GetLevelWord(int iLevel) {
  switch (iLevel) {
    case kLogFatal:
      return "Fatal";
    case kLogAssert:
      return "Assert";
    case kLogError:
      return "Error";
    case kLogWarning:
      return "Warning";
    case kLogInfo:
      return "Info";
    case kLogTrace:
      return "Trace";
    default:
      return "Log";
  }
}

std::string qnLogListener::BuildLog(const qnLogInfo& iInfo, bool iWithHeader) const {
  std::string text;
  if (iWithHeader) {
    const char* module = qnLog::GetModuleName(iInfo.module);
    text += '[';
    text += module ? module : "";
    text += "] ";
    text += GetLevelWord(iInfo.level);
    text += ' ';
    text += iInfo.source ? iInfo.source : "";
    text += '(';
    text += std::to_string(iInfo.line);
    text += "): ";
  }
  if (iInfo.text) text += iInfo.text;
  if (text.empty() || text.back() != '\n') text += '\n';
  return text;
}

unsigned int qnLog::RegisterModule(const char* iName) {
  if (!iName) return 0;
  LogState& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  auto found = std::find(state.modules.begin(), state.modules.end(), iName);
  // Ids start at 1 so that 0 can mean no module: the first name sits at index 0 and gets id 1, and
  // registering it again finds it and returns 1 once more.
  if (found != state.modules.end()) return static_cast<unsigned int>(found - state.modules.begin()) + 1;
  state.modules.emplace_back(iName);
  return static_cast<unsigned int>(state.modules.size());
}

const char* qnLog::GetModuleName(unsigned int iModule) {
  LogState& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  if (iModule == 0 || iModule > state.modules.size()) return nullptr;
  return state.modules[iModule - 1].c_str();
}

void qnLog::AddListener(qnLogListener* iListener) {
  if (!iListener) return;
  LogState& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  if (std::find(state.listeners.begin(), state.listeners.end(), iListener) == state.listeners.end())
    state.listeners.push_back(iListener);
}

void qnLog::RemoveListener(qnLogListener* iListener) {
  LogState& state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  state.listeners.erase(std::remove(state.listeners.begin(), state.listeners.end(), iListener), state.listeners.end());
}

void qnLog::SetInformation(unsigned int iModule, int iLevel, int iLine, const char* iSource) {
  t_Information.module = iModule;
  t_Information.level = iLevel;
  t_Information.line = iLine;
  t_Information.source = iSource ? iSource : "";
}

void qnLog::Print(const char* iText) {
  // Copied so that a listener logging from OnLog cannot change this record under us.
  const ThreadInformation information = t_Information;
  // The strings are only pointed at, so the record holds good during delivery alone; a listener
  // that keeps it must copy them.
  const qnLogInfo info{information.module, information.level, information.line, information.source.c_str(),
                       iText ? iText : ""};
  LogState& state = State();
  // The lock is held while delivering so that a listener is never called after RemoveListener
  // returned on another thread.
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  const std::vector<qnLogListener*> listeners = state.listeners;
  for (qnLogListener* listener : listeners) {
    // Levels are tested as bits: mask 6 lets levels 2 and 4 through but not 8. Level 0, a thread's
    // state before its first SetInformation, matches no mask.
    if (!(listener->GetLevelMask() & static_cast<unsigned int>(info.level))) continue;
    // Skip a listener removed by an earlier one during this delivery.
    if (std::find(state.listeners.begin(), state.listeners.end(), listener) == state.listeners.end()) continue;
    listener->OnLog(info);
  }
}

}  // namespace Quarn
