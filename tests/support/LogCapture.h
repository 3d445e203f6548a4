// The one recorder of the kernel's log for tests: the messages of one log module (or of every
// module) while it lives, with their level, source and text. The platform only, so the platform
// suites use it too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Quarn/qnLog.h"

namespace EST {

struct LogRecord {
  int level;
  std::string source;
  std::string text;
};

// Final: it leaves the log in its own destructor, before any part of it is taken down, while the
// log's other threads may still be calling it.
class LogCapture final : public Quarn::qnLogListener {
 public:
  // module: the log module's name ("ECMAScript", the layer's); nullptr records every module.
  explicit LogCapture(const char* module = "ECMAScript")
      : Quarn::qnLogListener(0xFFFFFFFFu, 0, 0),
        everyModule_(module == nullptr),
        module_(module ? Quarn::qnLog::RegisterModule(module) : 0) {
    Quarn::qnLog::AddListener(this);
  }
  ~LogCapture() override { Quarn::qnLog::RemoveListener(this); }

  void OnLog(const Quarn::qnLogInfo& info) override {
    if (!everyModule_ && info.module != module_) return;
    std::lock_guard<std::mutex> guard(lock_);
    records_.push_back({info.level, info.source ? info.source : "", info.text ? info.text : ""});
    changed_.notify_all();
  }
  std::vector<LogRecord> Records() {
    std::lock_guard<std::mutex> guard(lock_);
    return records_;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const LogRecord& record : Records()) texts.push_back(record.text);
    return texts;
  }
  void Forget() {
    std::lock_guard<std::mutex> guard(lock_);
    records_.clear();
  }
  int Count(const std::string& text) {
    int count = 0;
    for (const LogRecord& record : Records()) count += record.text == text;
    return count;
  }
  bool Has(int level, const std::string& source, const std::string& text) {
    for (const LogRecord& record : Records())
      if (record.level == level && record.source == source && record.text == text) return true;
    return false;
  }
  // The records of one source whose text starts with prefix.
  std::vector<LogRecord> Starting(const std::string& source, const std::string& prefix) {
    std::vector<LogRecord> found;
    for (const LogRecord& record : Records())
      if (record.source == source && record.text.compare(0, prefix.size(), prefix) == 0) found.push_back(record);
    return found;
  }
  // Waits up to 5 s for a message containing part (messages may come from other threads); how
  // many messages contain it.
  int CountContaining(const std::string& part) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(5), [&] { return Containing(part) > 0; });
    return Containing(part);
  }

 private:
  int Containing(const std::string& part) {
    int count = 0;
    for (const LogRecord& record : records_) count += record.text.find(part) != std::string::npos;
    return count;
  }

  bool everyModule_;
  unsigned int module_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<LogRecord> records_;
};

}  // namespace EST
