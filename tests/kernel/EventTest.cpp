/*
 * Checks which type events a context sends, in what order and to whom. A listener turns each event
 * into one line of a log, and the tests compare that log with the exact lines expected after
 * declaring or removing types. The listeners are locals of a test while the events manager belongs
 * to the context, which goes in TearDown, so a test unregisters its listeners before it ends.
 */
#include <functional>
#include <string>
#include <vector>

#include "KernelContext.h"

using namespace Quarn;

namespace EST {
namespace {

// Entries read name:kind:type, with "?" added when the type is not complete: a class gives
// "low:1:Foo", a forward declaration "l:1:Later?". The recorders of a test share one log by
// reference, which is what shows the order between them.
class Recorder : public qnEventsListener {
 public:
  Recorder(std::vector<std::string>& ioLog, const char* iName) : m_Log(ioLog), m_Name(iName) {}
  bool OnEvent(const qnEvent& iEvent) override {
    // The cast is unchecked, so a recorder may only be registered where type events arrive, even
    // when it listens under the parent record.
    const auto* event = static_cast<const qnTypeEvent*>(&iEvent);
    m_Log.push_back(m_Name + ":" + std::to_string(iEvent.GetKind()) + ":" + event->GetType()->GetCompleteName() +
                    (event->GetType()->IsComplete() ? "" : "?"));
    // Runs after the entry is written, so the log has the event even when the hook changes the
    // listeners.
    if (onEvent) onEvent();
    return true;
  }
  std::function<void()> onEvent;

 private:
  std::vector<std::string>& m_Log;
  std::string m_Name;
};

class Events : public KernelContext {
 protected:
  void SetUp() override {
    KernelContext::SetUp();
    m_Events = qnEventsManager::Instance(m_Context);
    ASSERT_NE(m_Events, nullptr);
  }
  qnEventsManager* m_Events = nullptr;
  std::vector<std::string> m_Log;
};

TEST_F(Events, HigherPrioritiesFirstThenRegistrationOrder) {
  Recorder low(m_Log, "low"), high(m_Log, "high"), second(m_Log, "second");
  ASSERT_TRUE(m_Events->RegisterEventsListener(&low, qnTypeEvent::ClassRTTI(), 0));
  ASSERT_TRUE(m_Events->RegisterEventsListener(&high, qnTypeEvent::ClassRTTI(), 10));
  ASSERT_TRUE(m_Events->RegisterEventsListener(&second, qnEvent::ClassRTTI(), 0));  // a parent record
  // The same listener and record are refused a second time even with another priority, and the
  // count stays at 3.
  EXPECT_FALSE(m_Events->RegisterEventsListener(&low, qnTypeEvent::ClassRTTI(), 5));
  EXPECT_EQ(m_Events->GetListenerCount(), 3u);
  DeclareClass("Foo");
  EXPECT_EQ(m_Log, (std::vector<std::string>{"high:1:Foo", "low:1:Foo", "second:1:Foo"}));
  EXPECT_TRUE(m_Events->UnregisterEventsListener(&low));
  EXPECT_TRUE(m_Events->UnregisterEventsListener(&high, qnTypeEvent::ClassRTTI()));
  EXPECT_TRUE(m_Events->UnregisterEventsListener(&second));
  EXPECT_FALSE(m_Events->UnregisterEventsListener(&second));
}

TEST_F(Events, EachTypeIsAnnouncedOnceWhenItsDeclarationEnds) {
  Recorder listener(m_Log, "l");
  m_Events->RegisterEventsListener(&listener, qnTypeEvent::ClassRTTI(), 0);

  qnClassType* type = m_Types->BeginClass("Foo", nullptr, 8, nullptr, nullptr, 0);
  EXPECT_TRUE(m_Log.empty());
  m_Types->EndClass();
  m_Types->CompleteType(type);
  qnNamespaceType* geo = m_Types->BeginNamespace("Geo");
  m_Types->BeginEnum("Color", nullptr);
  m_Types->EndEnum();
  m_Types->BeginFlags("Mode", nullptr);
  m_Types->EndFlags();
  // Geo is announced when it closes here, hence after its inner Color and Mode.
  m_Types->EndNamespace();
  m_Types->BeginNamespace(geo);  // re-opened: nothing new
  m_Types->EndNamespace();
  m_Types->GetType("Foo*");  // qualified forms are never announced
  m_Types->DeclareIncompleteType("Later", nullptr);
  m_Types->AddNameAlias("Bar", "Foo");
  EXPECT_EQ(m_Log, (std::vector<std::string>{"l:1:Foo", "l:1:Geo::Color", "l:1:Geo::Mode", "l:1:Geo", "l:1:Later?"}));
  m_Events->UnregisterEventsListener(&listener);
}

TEST_F(Events, RemovalsAnnounceInnerTypesFirst) {
  qnNamespaceType* geo = m_Types->BeginNamespace("Geo");
  m_Types->BeginNamespace("Sub");
  DeclareClass("Point");
  m_Types->EndNamespace();
  DeclareClass("Shape");
  m_Types->EndNamespace();
  Recorder listener(m_Log, "l");
  std::vector<std::string> owners;
  // The lookup also runs during the event for Geo::Sub itself and still finds it, which gives
  // "sub" three times; by the event for Geo it is gone.
  listener.onEvent = [&] {
    // The owner is still in place when a removal is announced.
    owners.push_back(m_Types->GetType("Geo::Sub") ? "sub" : "-");
  };
  m_Events->RegisterEventsListener(&listener, qnTypeEvent::ClassRTTI(), 0);
  EXPECT_TRUE(m_Types->UnregisterType(geo));
  EXPECT_EQ(m_Log, (std::vector<std::string>{"l:2:Geo::Shape", "l:2:Geo::Sub::Point", "l:2:Geo::Sub", "l:2:Geo"}));
  EXPECT_EQ(owners, (std::vector<std::string>{"sub", "sub", "sub", "-"}));
  m_Events->UnregisterEventsListener(&listener);
}

TEST_F(Events, ListenersMayUnsubscribeWhileBeingCalled) {
  Recorder first(m_Log, "first"), second(m_Log, "second");
  // Priority 1 puts first ahead of second, so second is removed in the middle of the same
  // notification and must not get Foo.
  first.onEvent = [&] { m_Events->UnregisterEventsListener(&second); };
  m_Events->RegisterEventsListener(&first, qnTypeEvent::ClassRTTI(), 1);
  m_Events->RegisterEventsListener(&second, qnTypeEvent::ClassRTTI(), 0);
  DeclareClass("Foo");
  EXPECT_EQ(m_Log, (std::vector<std::string>{"first:1:Foo"}));
  EXPECT_TRUE(m_Events->Notify(qnTypeEvent(m_Types->GetType("Foo"), qnTypeEvent::kTypeRemoved)));
  m_Events->UnregisterEventsListener(&first);
  // With no listener left Notify gives false, where it gave true above.
  EXPECT_FALSE(m_Events->Notify(qnTypeEvent(m_Types->GetType("Foo"), qnTypeEvent::kTypeRemoved)));
  EXPECT_FALSE(m_Events->RegisterEventsListener(nullptr, qnTypeEvent::ClassRTTI(), 0));
  EXPECT_FALSE(m_Events->RegisterEventsListener(&first, nullptr, 0));
}

TEST_F(Events, ContextsHaveTheirOwnListeners) {
  Recorder listener(m_Log, "l");
  m_Events->RegisterEventsListener(&listener, qnTypeEvent::ClassRTTI(), 0);
  const unsigned int other = qnContext::CreateContext("Other", true);
  qnTypeManager* types = qnTypeManager::Instance(other);
  // Called directly because DeclareClass would declare in the fixture's own context.
  types->BeginClass("Elsewhere", nullptr, 0, nullptr, nullptr, 0);
  types->EndClass();
  EXPECT_TRUE(m_Log.empty());
  EXPECT_TRUE(qnContext::DeleteContext(other));
  EXPECT_TRUE(m_Log.empty());  // tearing a context down announces nothing
  m_Events->UnregisterEventsListener(&listener);
}

}  // namespace
}  // namespace EST
