/*
 * Checks how log messages travel from Print to the listeners. SetInformation first stores the
 * module, level, number and source for the calling thread; Print then adds the text and reaches
 * the listeners whose mask has the level. The listeners are locals here, so they are removed
 * before they go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Quarn/qnLog.h"

using namespace Quarn;

namespace EST {
namespace {

class Recorder : public qnLogListener {
 public:
  explicit Recorder(unsigned int iMask) : qnLogListener(iMask, 0, 45) {}
  void OnLog(const qnLogInfo& iInfo) override {
    lines.push_back(BuildLog(iInfo, true));
    ++count;
  }
  // A plain vector, so calls of OnLog on one recorder must not overlap, even when several threads
  // print.
  std::vector<std::string> lines;
  std::atomic<int> count{0};
};

TEST(Log, ModulesAreRegisteredOnce) {
  const unsigned int id = qnLog::RegisterModule("ECMAScript");
  EXPECT_NE(id, 0u);
  EXPECT_EQ(qnLog::RegisterModule("ECMAScript"), id);
  EXPECT_NE(qnLog::RegisterModule("Other"), id);
  EXPECT_STREQ(qnLog::GetModuleName(id), "ECMAScript");
  EXPECT_EQ(qnLog::GetModuleName(9999), nullptr);
}

TEST(Log, PrintReachesListenersWhoseMaskHasTheLevel) {
  const unsigned int module = qnLog::RegisterModule("ECMAScript");
  // Levels are single bits. 25 is 16 + 8 + 1 and so takes level 8 but not 4, while 0x1000004 takes
  // 4 but not 8; each recorder therefore gets exactly one of the two messages.
  Recorder out(25), err(0x1000004);
  qnLog::AddListener(&out);
  qnLog::AddListener(&err);
  qnLog::SetInformation(module, 4, 123, "V8World");
  qnLog::Print("Failed to dispose world : not found...");
  qnLog::SetInformation(module, 8, 7, "ESValue");
  // This text brings its own line end and gets no second one, while the text above had none and
  // gets one added.
  qnLog::Print("leak\n");
  qnLog::RemoveListener(&out);
  qnLog::RemoveListener(&err);
  qnLog::Print("nobody hears this");

  ASSERT_EQ(err.lines.size(), 1u);
  EXPECT_EQ(err.lines[0], "[ECMAScript] Error V8World(123): Failed to dispose world : not found...\n");
  ASSERT_EQ(out.lines.size(), 1u);
  EXPECT_EQ(out.lines[0], "[ECMAScript] Warning ESValue(7): leak\n");
}

TEST(Log, BuildLogWithoutHeaderIsTheTextAlone) {
  Recorder listener(4);
  const qnLogInfo info{qnLog::RegisterModule("ECMAScript"), 4, 1, "S", "text"};
  EXPECT_EQ(listener.BuildLog(info, false), "text\n");
  EXPECT_EQ(listener.GetLevelMask(), 4u);
  EXPECT_EQ(listener.GetArg2(), 45);
}

TEST(Log, InformationBelongsToTheCallingThread) {
  const unsigned int module = qnLog::RegisterModule("ECMAScript");
  Recorder listener(4 | 8);
  qnLog::AddListener(&listener);
  qnLog::SetInformation(module, 4, 1, "Main");
  // The join fixes the order of the two lines; the worker's information must not replace what the
  // main thread stored before.
  std::thread([&] {
    qnLog::SetInformation(module, 8, 2, "Worker");
    qnLog::Print("from worker");
  }).join();
  qnLog::Print("from main");
  qnLog::RemoveListener(&listener);
  ASSERT_EQ(listener.lines.size(), 2u);
  EXPECT_EQ(listener.lines[0], "[ECMAScript] Warning Worker(2): from worker\n");
  EXPECT_EQ(listener.lines[1], "[ECMAScript] Error Main(1): from main\n");
}

TEST(Log, ListenersMayComeAndGoWhileOthersPrint) {
  const unsigned int module = qnLog::RegisterModule("ECMAScript");
  Recorder steady(4);
  qnLog::AddListener(&steady);
  std::atomic<bool> stop{false};
  std::thread churn([&] {
    while (!stop) {
      // Destroyed at the end of each round, so no call into it may still be running once
      // RemoveListener has returned.
      Recorder passing(4);
      qnLog::AddListener(&passing);
      qnLog::RemoveListener(&passing);
    }
  });
  std::vector<std::thread> printers;
  for (int i = 0; i < 4; ++i)
    printers.emplace_back([&] {
      // Set inside each thread, because information stored by another thread would not apply here.
      qnLog::SetInformation(module, 4, 0, "T");
      for (int n = 0; n < 500; ++n) qnLog::Print("x");
    });
  // The printers end before stop is set, so listeners keep coming and going during all the
  // printing.
  for (auto& printer : printers) printer.join();
  stop = true;
  churn.join();
  qnLog::RemoveListener(&steady);
  // Four threads with 500 messages each: none lost, none doubled.
  EXPECT_EQ(steady.count.load(), 2000);
}

}  // namespace
}  // namespace EST
