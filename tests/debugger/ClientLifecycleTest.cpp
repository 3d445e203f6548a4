// Connecting, disconnecting and losing the server: the client reports what happened and can
// always be destroyed, within a bounded time.
#include <cstdlib>

#include "ESTestSupport.h"
#include "RemoteTestSupport.h"

namespace EST {
namespace {

using Clock = std::chrono::steady_clock;

// The fixture's members outlive every local of a test body, so a client created in a test is gone
// before the listener it reports to is destroyed.
class ClientLifecycle : public ::testing::Test {
 protected:
  void SetUp() override { UseDefaultInstallPath(); }

  LogCapture log;
  RecordingListener listener;
};

// A raw pointer lets the test choose the moment of destruction and then look at what the listener
// and the agent received.
TEST_F(ClientLifecycle, DestroyingAConnectedClientWaitsForTheDisconnectResponse) {
  AgentStandIn agent;
  agent.SetResponder(PlainAnswers);
  ES::RemoteDebugger* client = ES::RemoteDebugger::New(&listener);
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->ConnectToSocket("127.0.0.1", agent.Port()));
  // Waiting here fixes the order: the exception-break answer is message 0, so the disconnect
  // answer can only be message 1.
  ASSERT_NE(listener.WaitForResponse<ES::SetExceptionBreakResponse>(ES::DebugResponse::eSetExceptionBreak), nullptr);
  delete client;
  // Destruction returned only after the disconnect response had been delivered.
  std::vector<ES::DebugMessage*> messages = listener.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(static_cast<ES::DebugResponse*>(messages[1])->GetType(), ES::DebugResponse::eDisconnect);
  EXPECT_TRUE(static_cast<ES::DebugResponse*>(messages[1])->running);
  std::vector<std::string> requests = agent.WaitForRequests(2);
  ASSERT_EQ(requests.size(), 2u);
  // Request 0 is the exception-break request that connecting sends by itself. The disconnect is
  // compared as whole text, member order included, because the agent recognises it by its text.
  EXPECT_EQ(requests[1], R"({"seq":0,"type":"request","command":"disconnect"})");
  EXPECT_TRUE(log.Records().empty());
}

TEST_F(ClientLifecycle, DisconnectingEndsTheConnectionAndLaterCommandsAreDropped) {
  AgentStandIn agent;
  agent.SetResponder(PlainAnswers);
  std::unique_ptr<ES::RemoteDebugger> client(ES::RemoteDebugger::New(&listener));
  ASSERT_TRUE(client->ConnectToSocket("127.0.0.1", agent.Port()));
  client->DisconnectFromSocket();
  ASSERT_NE(listener.WaitForResponse<ES::DisconnectResponse>(ES::DebugResponse::eDisconnect), nullptr);
  // Two requests: the exception-break request from connecting, then the disconnect.
  EXPECT_EQ(agent.WaitForRequests(2).size(), 2u);
  // The worker has ended: the command is taken and dropped, nothing more goes out.
  client->SendCommand(new ES::ContinueCommand);
  // A second disconnect on an ended connection must be harmless and send no further request.
  client->DisconnectFromSocket();
  Clock::time_point start = Clock::now();
  client.reset();
  // A tighter bound than the ten seconds granted with a silent server: the disconnect was already
  // answered, so destruction has no response left to wait for.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(agent.WaitForRequests(2).size(), 2u);
}

TEST_F(ClientLifecycle, AServerThatNeverAnswersDelaysDestructionOnlyBriefly) {
  AgentStandIn agent;  // answers nothing, not even the disconnect request
  ES::RemoteDebugger* client = ES::RemoteDebugger::New(&listener);
  ASSERT_TRUE(client->ConnectToSocket("127.0.0.1", agent.Port()));
  // The agent has the first request before the clock starts, so the time measured below is that of
  // the destruction alone.
  EXPECT_EQ(agent.WaitForRequests(1).size(), 1u);
  Clock::time_point start = Clock::now();
  delete client;
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(log.Starting("ESRemoteDebugger", "The debugger did not answer the disconnect request").size(), 1u);
  // Giving up on the answer is only logged; the listener gets no made-up response in its place.
  EXPECT_EQ(listener.Count(), 0u);
}

TEST_F(ClientLifecycle, TheServerGoingAwayIsReported) {
  // Held by pointer so that the server can be taken away in the middle of the test while the
  // client lives on.
  std::unique_ptr<AgentStandIn> agent(new AgentStandIn);
  agent->SetResponder(PlainAnswers);
  std::unique_ptr<ES::RemoteDebugger> client(ES::RemoteDebugger::New(&listener));
  ASSERT_TRUE(client->ConnectToSocket("127.0.0.1", agent->Port()));
  ASSERT_NE(listener.WaitForResponse<ES::SetExceptionBreakResponse>(ES::DebugResponse::eSetExceptionBreak), nullptr);
  agent.reset();
  // No command is outstanding at this point, yet the loss arrives as a failed command: that is how
  // the listener learns of it.
  auto* lost = listener.WaitForResponse<ES::CommandFailedResponse>(ES::DebugResponse::eCommandFailed);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(Text(lost->message), "The connection to the debugger was lost");
  EXPECT_TRUE(log.Has(4, "ESRemoteDebugger", "The connection to the debugger was lost"));
  client->SendCommand(new ES::BacktraceCommand);
  Clock::time_point start = Clock::now();
  client.reset();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(listener.Overlapped());
}

TEST_F(ClientLifecycle, ReconnectingAfterALostServerStartsWithTheExceptionRequestAgain) {
  std::unique_ptr<ES::RemoteDebugger> client(ES::RemoteDebugger::New(&listener));
  {
    AgentStandIn first;
    first.SetResponder(PlainAnswers);
    ASSERT_TRUE(client->ConnectToSocket("127.0.0.1", first.Port()));
    ASSERT_EQ(first.WaitForRequests(1).size(), 1u);
  }
  // The loss must have been reported before connecting again. Until then the client may still
  // count as connected, and a connected client refuses a second connection.
  ASSERT_NE(listener.WaitForResponse<ES::CommandFailedResponse>(ES::DebugResponse::eCommandFailed), nullptr);
  AgentStandIn second;
  second.SetResponder(PlainAnswers);
  ASSERT_TRUE(client->ConnectToSocket("127.0.0.1", second.Port()));
  client->SendCommand(new ES::ScriptsCommand);
  std::vector<std::string> requests = second.WaitForRequests(2);
  ASSERT_EQ(requests.size(), 2u);
  // The new connection begins like the first one: the exception-break request goes out ahead of
  // the command the host sent, so scripts comes second.
  EXPECT_EQ(CommandOf(requests[0]), "setexceptionbreak");
  EXPECT_EQ(CommandOf(requests[1]), "scripts");
  client.reset();
  // The third request on this connection, after setexceptionbreak and scripts, comes from the
  // destruction just above.
  EXPECT_EQ(second.WaitForRequests(3).back(), R"({"seq":0,"type":"request","command":"disconnect"})");
}

TEST_F(ClientLifecycle, ASecondConnectionWhileConnectedIsRefused) {
  AgentStandIn agent, other;
  agent.SetResponder(PlainAnswers);
  std::unique_ptr<ES::RemoteDebugger> client(ES::RemoteDebugger::New(&listener));
  ASSERT_TRUE(client->ConnectToSocket("127.0.0.1", agent.Port()));
  EXPECT_FALSE(client->ConnectToSocket("127.0.0.1", other.Port()));
  EXPECT_TRUE(log.Has(4, "ESRemoteDebugger", "The remote debugger is already connected"));
  // The refused attempt must leave the first connection working: the command still reaches the
  // first agent, as its second request. at() throws if fewer than two arrived, which fails the
  // test instead of reading past the end.
  client->SendCommand(new ES::PauseCommand);
  EXPECT_EQ(CommandOf(agent.WaitForRequests(2).at(1)), "suspend");
}

TEST_F(ClientLifecycle, ConnectingWhereNothingListensFails) {
  unsigned short port = FreePort();
  std::unique_ptr<ES::RemoteDebugger> client(ES::RemoteDebugger::New(&listener));
  EXPECT_FALSE(client->ConnectToSocket("127.0.0.1", port));
  // The port differs between runs, so only the start of the message is compared.
  EXPECT_EQ(log.Starting("ESRemoteDebugger", "No debug agent answers at 127.0.0.1:").size(), 1u);
  // Not connected: commands are taken and dropped, disconnecting does nothing.
  client->SendCommand(new ES::ContinueCommand);
  client->DisconnectFromSocket();
  client->DisconnectFromNode();
  client.reset();
  // A failed connection shows in the return value and the log, not as a message to the listener.
  EXPECT_EQ(listener.Count(), 0u);
}

TEST_F(ClientLifecycle, TwoClientsInOneProcessHaveTheirOwnWorlds) {
  AgentStandIn firstAgent, secondAgent;
  firstAgent.SetResponder(PlainAnswers);
  secondAgent.SetResponder(PlainAnswers);
  RecordingListener other;
  std::unique_ptr<ES::RemoteDebugger> first(ES::RemoteDebugger::New(&listener));
  std::unique_ptr<ES::RemoteDebugger> second(ES::RemoteDebugger::New(&other));
  ASSERT_TRUE(first->ConnectToSocket("127.0.0.1", firstAgent.Port()));
  ASSERT_TRUE(second->ConnectToSocket("127.0.0.1", secondAgent.Port()));
  EXPECT_NE(listener.WaitForResponse<ES::SetExceptionBreakResponse>(ES::DebugResponse::eSetExceptionBreak), nullptr);
  EXPECT_NE(other.WaitForResponse<ES::SetExceptionBreakResponse>(ES::DebugResponse::eSetExceptionBreak), nullptr);
  // The first client goes while the second is still connected, and the second must still complete
  // its own disconnect.
  first.reset();
  second.reset();
  // Each listener gets two messages, the exception-break answer and the disconnect answer. One
  // delivered to the wrong client's listener would give 3 and 1 instead.
  EXPECT_EQ(listener.Count(), 2u);
  EXPECT_EQ(other.Count(), 2u);
}

// A listener that deletes its client from inside OnDebugMessage, once a message matches.
class DeletingListener : public ES::RemoteDebuggerListener {
 public:
  explicit DeletingListener(std::function<bool(ES::DebugMessage*)> last) : last_(std::move(last)) {}
  void OnDebugMessage(ES::DebugMessage* message) override {
    // Decided before the message is deleted, because the predicate reads it.
    bool last = last_(message);
    delete message;
    if (!last || !client) return;
    delete client;
    // Cleared so that a message delivered afterwards cannot delete the client a second time.
    client = nullptr;
    // The lock guards only deleted_. Notifying while it is held means the waiter cannot return
    // before notify_all has finished.
    std::lock_guard<std::mutex> guard(lock_);
    deleted_ = true;
    done_.notify_all();
  }
  bool WaitForDeletion() {
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate covers a deletion that happened before the wait began as well as spurious
    // wakeups; false means the time ran out.
    return done_.wait_for(guard, kRemoteWait, [this] { return deleted_; });
  }
  ES::RemoteDebugger* client = nullptr;

 private:
  std::function<bool(ES::DebugMessage*)> last_;
  std::mutex lock_;
  std::condition_variable done_;
  bool deleted_ = false;
};

// The deletion waits until the listener has returned; what the client still had to do (the
// disconnect request of a connected client) is done, and the host goes on.
TEST_F(ClientLifecycle, AListenerDeletesItsClientInsideOnDebugMessage) {
  struct Row {
    const char* name;
    bool disconnectFirst;
    // The response type that triggers the deletion.
    ES::DebugResponse::EType last;
  };
  const Row rows[] = {{"on the disconnect response", true, ES::DebugResponse::eDisconnect},
                      {"while connected", false, ES::DebugResponse::eSetExceptionBreak}};
  for (const Row& row : rows) {
    AgentStandIn agent;
    agent.SetResponder(PlainAnswers);
    DeletingListener deleting([&row](ES::DebugMessage* message) {
      // The kind is checked first, since only a response may be cast and asked for its type.
      return message->GetMessageKind() == ES::DebugMessage::eResponse &&
             static_cast<ES::DebugResponse*>(message)->GetType() == row.last;
    });
    ES::RemoteDebugger* client = ES::RemoteDebugger::New(&deleting);
    ASSERT_NE(client, nullptr);
    // Set before connecting: the matching answer may arrive at once, and with a null client the
    // listener would skip the deletion and the wait below would time out.
    deleting.client = client;
    ASSERT_TRUE(client->ConnectToSocket("127.0.0.1", agent.Port())) << row.name;
    if (row.disconnectFirst) client->DisconnectFromSocket();
    ASSERT_TRUE(deleting.WaitForDeletion()) << row.name;
    // A connected client still says goodbye.
    std::vector<std::string> requests = agent.WaitForRequests(2);
    // Both rows end with two requests. In the first the explicit disconnect sends the second one,
    // in the other the deletion does.
    ASSERT_EQ(requests.size(), 2u) << row.name;
    EXPECT_EQ(requests[1], R"({"seq":0,"type":"request","command":"disconnect"})") << row.name;
  }
  // A new client can still be created after others were deleted from inside their own callbacks.
  std::unique_ptr<ES::RemoteDebugger> next(ES::RemoteDebugger::New(&listener));
  EXPECT_NE(next, nullptr);
}

// A host that used a client, deleted it and the universe it debugged, and returns from main:
// the handles its threads dropped on the way are freed without the deleted engines.
TEST(ClientLifecycleDeathTest, AHostReturnsFromMainAfterDeletingItsClient) {
  // This style runs the test binary anew for the child process instead of continuing from a bare
  // fork, which matters because the statement starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::exit does not destroy locals, so the inner braces end the agent, the listener and the
  // world first; exit then runs the static destructors as a return from main would. A failing
  // ASSERT returns from the statement, which a death test counts as a failure.
  EXPECT_EXIT(
      {
        UseDefaultInstallPath();
        {
          ShortLivedWorld debuggee;
          AgentStandIn agent;
          agent.SetResponder(PlainAnswers);
          RecordingListener listener;
          ES::RemoteDebugger* client = ES::RemoteDebugger::New(&listener);
          ASSERT_TRUE(client->ConnectToSocket("127.0.0.1", agent.Port()));
          ASSERT_NE(listener.WaitForResponse<ES::SetExceptionBreakResponse>(ES::DebugResponse::eSetExceptionBreak),
                    nullptr);
          ES::Value kept = debuggee.world->Evaluate("({ n: 1 })", nullptr);
          std::thread([&kept] { ES::Value dropped = kept; }).join();
          listener.Clear();
          delete client;
          kept.Clear();
          debuggee.End();
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace EST
