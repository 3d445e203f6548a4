// Bad input on both ports: each case gets its connection closed with one log line, and the
// hypervisor goes on serving well-behaved clients.
#include <gtest/gtest.h>
#include <malloc.h>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "NodeBusTestSupport.h"

namespace EST {
namespace {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;

// Small enough to exceed cheaply. The expected log lines below spell it out as 4096 and 4097, so a
// new value means new texts there too.
const size_t kMaxMessage = 4096;

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    HX::HypervisorSettings settings;
    // Port 0 lets the system pick a free port; tests ask GetWebSocketPort for the real one.
    settings.SetWebSocketPort(0);
    settings.SetMaxMessageSize(kMaxMessage);
    settings.SetMaxConnections(8);
    // Kept short because the row that stalls inside a message has to wait until this runs out.
    settings.SetTimeout(300);
    hypervisor.reset(new HX::Hypervisor(context, settings));
    hypervisor->ListenOnWebSocket();
    // Start returns 0 on success and fills in socketPort. A failed ASSERT in SetUp keeps the test
    // body from running without a port.
    ASSERT_EQ(hypervisor->Start(socketPort), 0);
    ASSERT_TRUE(launcher.Launch(server));
  }

  // A well-behaved client over the socket port is still answered.
  void ExpectStillServing() {
    RawClient client(socketPort);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.SendFrame(R"({"kind":"text","node":"Server","from":"Probe","text":"ping"})"));
    std::string bytes;
    // The reply may arrive in pieces or late, so reading goes on until "pong" shows up or 50 tries
    // are used up.
    for (int tries = 0; tries < 50 && bytes.find("pong") == std::string::npos; ++tries) client.ReadFor(100, bytes);
    EXPECT_NE(bytes.find("\"text\":\"pong\""), std::string::npos) << bytes;
    // The answer is addressed to the name given as "from" in the request, which shows that it was
    // routed back to its sender.
    EXPECT_NE(bytes.find("\"node\":\"Probe\""), std::string::npos) << bytes;
  }

  // Members are destroyed from the bottom up: node and launcher go before the hypervisor, the
  // hypervisor before the context it was built on, and the log capture last, so it outlives
  // whatever may still log.
  LogCapture log{kBusLogModule};
  HX::Context context;
  std::unique_ptr<HX::Hypervisor> hypervisor;
  HX::NodesLauncher launcher{context};
  RecordingNode server{"Server"};
  int socketPort = -1;
};

struct StreamCase {
  const char* name;
  std::string bytes;  // sent as they are; the connection then stays open
  const char* logged;
};

// A well-formed frame: the header announces exactly the bytes that follow. Rows that test the
// length itself build their header by hand.
std::string Frame(const std::string& body) { return RawClient::Header(body.size()) + body; }

TEST_F(BadInput, TheSocketPortClosesOnEachKindOfBadInput) {
  // Nesting takes 4000 bytes, under the limit of 4096, so that row is refused for its content and
  // not its size. The two oversize rows send no body, so the announced length alone must close
  // them. The stalling row announces 100 bytes and sends 7.
  const StreamCase cases[] = {
      {"garbage", Frame("hello, hypervisor"), "not a node-bus message (not a JSON object)"},
      {"array", Frame("[1,2,3]"), "not a JSON object"},
      {"unknown kind", Frame(R"({"kind":"shout","node":"Server"})"), "unknown kind \"shout\""},
      {"missing member", Frame(R"({"kind":"text","node":"Server","text":"x"})"), "no \"from\" member"},
      {"member not text", Frame(R"({"kind":"text","node":"Server","from":1,"text":"x"})"), "\"from\" is not a text"},
      {"bad id", Frame(R"({"kind":"connect","node":"Server","id":-4})"), "\"id\" is not a whole number"},
      {"deep nesting", Frame(std::string(2000, '[') + std::string(2000, ']')), "not a JSON object"},
      {"oversize", RawClient::Header(kMaxMessage + 1), "a message of 4097 bytes"},
      {"huge length", std::string("\xFF\xFF\xFF\xFF", 4), "a message of 4294967295 bytes"},
      {"empty frame", RawClient::Header(0), "a message of 0 bytes"},
      {"stalls inside a message", RawClient::Header(100) + "{\"kind\"", "did not arrive whole in time"},
  };
  for (const StreamCase& row : cases) {
    SCOPED_TRACE(row.name);
    // Drops the lines of the row before, so that the counts below belong to this row.
    log.Forget();
    RawClient client(socketPort);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(row.bytes));
    // Waiting for the close comes before counting: by then the bus has dealt with the input.
    EXPECT_TRUE(client.ClosedByPeer());
    EXPECT_EQ(log.CountContaining(row.logged), 1);
    // The total is checked as well, so a second line with other wording would also fail.
    EXPECT_EQ(log.Texts().size(), 1u);
  }
  ExpectStillServing();
}

TEST_F(BadInput, AClientVanishingInsideAMessageIsLoggedOnce) {
  // The first cut stops halfway through the four-byte header, the second after 8 of 64 announced
  // bytes. The zero bytes need the counted constructor, since a literal would end at the first
  // one.
  const std::string cuts[] = {std::string(2, '\0'), RawClient::Header(64) + "{\"kind\":"};
  for (const std::string& cut : cuts) {
    log.Forget();
    {
      // The inner block destroys the client right after sending, which is what cuts the message
      // off.
      RawClient client(socketPort);
      ASSERT_TRUE(client.Send(cut));
    }
    EXPECT_EQ(log.CountContaining("ended inside a message"), 1);
  }
  // Leaving between messages is ordinary and not logged.
  log.Forget();
  { RawClient client(socketPort); }
  // This round trip comes before the log check, so the bus has handled another client since the
  // quiet departure. Its own client leaves between messages too and must add no line.
  ExpectStillServing();
  EXPECT_TRUE(log.Texts().empty());
}

TEST_F(BadInput, ATextForAnUnknownNodeIsAnsweredWithAnError) {
  RawClient client(socketPort);
  // The message is well formed and merely names a node that does not exist, so the sender gets an
  // error reply and keeps its connection.
  ASSERT_TRUE(client.SendFrame(R"({"kind":"text","node":"Nobody","from":"Probe","text":"hi"})"));
  std::string bytes;
  EXPECT_TRUE(client.ReadFor(500, bytes));  // still open
  EXPECT_NE(bytes.find(R"("kind":"error")"), std::string::npos) << bytes;
  // The backslashes belong to the expected bytes: quotes inside a JSON text travel escaped.
  EXPECT_NE(bytes.find(R"(no node named \"Nobody\")"), std::string::npos) << bytes;
}

TEST_F(BadInput, AMessageOverTheLimitIsNotSentAndTheConnectionStays) {
  RawClient client(socketPort);
  ASSERT_TRUE(client.SendFrame(R"({"kind":"subscribe","node":"Server","topic":"news","from":"Probe","id":5})"));
  std::string bytes;
  // The event must not be emitted before the subscription is confirmed, or there might be no
  // subscriber to send it to.
  for (int tries = 0; tries < 50 && bytes.find("subscribed") == std::string::npos; ++tries) client.ReadFor(100, bytes);
  ASSERT_NE(bytes.find("subscribed"), std::string::npos);
  // The text alone fills the 4096 bytes, so the JSON around it takes the message over the limit.
  server.EmitText("news", std::string(kMaxMessage, 'x').c_str());
  EXPECT_EQ(log.CountContaining("was not sent"), 1);
  server.EmitText("news", "small");
  bytes.clear();
  for (int tries = 0; tries < 50 && bytes.find("small") == std::string::npos; ++tries)
    EXPECT_TRUE(client.ReadFor(100, bytes));
  EXPECT_NE(bytes.find(R"("text":"small")"), std::string::npos);
  // Not even a part of the long message may have gone out: a partial frame would garble whatever
  // follows it on the connection.
  EXPECT_EQ(bytes.find("xxxx"), std::string::npos);
}

TEST_F(BadInput, ConnectionsPastTheLimitAreRefusedAndTheRestServed) {
  std::vector<std::unique_ptr<RawClient>> clients;
  // Takes up the 8 places that SetUp allows, so the next client is one too many.
  for (int i = 0; i < 8; ++i) clients.emplace_back(new RawClient(socketPort));
  RawClient extra(socketPort);
  EXPECT_TRUE(extra.ClosedByPeer());
  EXPECT_EQ(log.CountContaining("8 connections are already open"), 1);
  clients.pop_back();
  // The freed place is taken by the next client once the bus has seen the close.
  for (int tries = 0; tries < 50; ++tries) {
    // A probe that comes too early is turned away and the loop tries again with a new connection.
    // The first "connected" reply ends the test; running out of tries is the failure.
    RawClient probe(socketPort);
    ASSERT_TRUE(probe.SendFrame(R"({"kind":"connect","node":"Server","id":3})"));
    std::string bytes;
    probe.ReadFor(100, bytes);
    if (bytes.find("connected") != std::string::npos) return;
  }
  ADD_FAILURE() << "no place freed";
}

// A web-socket client made with Beast, the way a browser page would talk to the bus.
class WebSocketClient {
 public:
  explicit WebSocketClient(int port) : stream_(io_) {
    // Connect and handshake block, and both throw on failure, so a refused client shows up as an
    // exception from the constructor.
    stream_.next_layer().connect(
        tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    stream_.handshake("127.0.0.1", "/");
  }
  void SendText(const std::string& text) {
    // The text or binary setting stays on the stream for later writes, so both send methods set it
    // anew.
    stream_.text(true);
    stream_.write(boost::asio::buffer(text));
  }
  void SendBinary(const std::string& bytes) {
    stream_.binary(true);
    stream_.write(boost::asio::buffer(bytes));
  }
  // The next message, or empty once the connection closed.
  std::string Read() {
    beast::flat_buffer buffer;
    beast::error_code error;
    stream_.read(buffer, error);
    // Any read error gives an empty string, so callers can not tell a clean close from a broken
    // connection.
    return error ? std::string() : beast::buffers_to_string(buffer.data());
  }

 private:
  // Declared before stream_, which is built on it: members are initialized in this order and
  // destroyed in reverse.
  boost::asio::io_context io_;
  websocket::stream<tcp::socket> stream_;
};

TEST_F(BadInput, TheWebSocketPortClosesOnEachKindOfBadInput) {
  int port = hypervisor->GetWebSocketPort();
  struct Row {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; kMaxMessage is a
    // constant at namespace scope.
    void (*send)(WebSocketClient&);
    const char* logged;
  } rows[] = {
      {"garbage", [](WebSocketClient& c) { c.SendText("not json at all"); }, "not a JSON object"},
      {"binary", [](WebSocketClient& c) { c.SendBinary(R"({"kind":"text"})"); }, "a binary message"},
      {"oversize", [](WebSocketClient& c) { c.SendText(std::string(kMaxMessage + 10, 'x')); },
       "a message over 4096 bytes"},
      {"unknown kind", [](WebSocketClient& c) { c.SendText(R"({"kind":"shout"})"); }, "unknown kind"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    log.Forget();
    WebSocketClient client(port);
    row.send(client);
    // Empty means that the connection closed without a reply. Reading first also makes the log
    // check wait for the close.
    EXPECT_EQ(client.Read(), "");
    EXPECT_EQ(log.CountContaining(row.logged), 1);
    EXPECT_EQ(log.Texts().size(), 1u);
  }
  log.Forget();
  RawClient notWebSocket(port);
  // The empty line ends what would be an HTTP request head, so the server has a complete head to
  // judge.
  ASSERT_TRUE(notWebSocket.Send("hello there\r\n\r\n"));
  EXPECT_TRUE(notWebSocket.ClosedByPeer());
  EXPECT_EQ(log.CountContaining("no web-socket handshake"), 1);

  // A good web-socket client still gets through.
  WebSocketClient good(port);
  good.SendText(R"({"kind":"connect","node":"Server","id":12})");
  // Replies are compared whole, so these checks also pin the members' alphabetical order, the lack
  // of spaces and the id that comes back from the request.
  EXPECT_EQ(good.Read(), R"({"id":12,"kind":"connected","node":"Server"})");
  good.SendText(R"({"kind":"text","node":"Server","from":"Page","text":"ping"})");
  EXPECT_EQ(good.Read(), R"({"from":"Server","kind":"text","node":"Page","text":"pong"})");
  good.SendText(R"({"kind":"subscribe","node":"Server","topic":"news","from":"Page","id":13})");
  EXPECT_EQ(good.Read(), R"({"id":13,"kind":"subscribed","node":"Server","topic":"news"})");
  good.SendText(R"({"kind":"subscribe","node":"Nobody","topic":"news","from":"Page","id":14})");
  // The error carries id 14 and the asker's name, and the connection survives it: the event below
  // arrives on the same stream.
  EXPECT_EQ(good.Read(), R"({"id":14,"kind":"error","node":"Page","text":"no node named \"Nobody\""})");
  server.EmitText("news", "fresh");
  EXPECT_EQ(good.Read(), R"({"from":"Server","kind":"event","node":"Page","text":"fresh","topic":"news"})");
  ExpectStillServing();
}

size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  // malloc serves large blocks by mmap and counts them apart in hblkhd; without that part, buffers
  // of several MiB could be missed.
  return info.uordblks + info.hblkhd;
}

// Peers that announce the longest messages and send a few bytes of them make the bus hold what
// arrived, not what they announced; past the total that started messages may announce, each
// is closed with one warning, and the bus goes on serving.
TEST(SlowPeers, AnnouncedMessagesHoldOnlyWhatArrived) {
  const size_t kMessage = 8u << 20;
  // Room for exactly four announcements: 4 times 8 MiB is 32 MiB. Of 60 peers, 56 must therefore
  // be refused.
  const size_t kPending = 4 * kMessage;
  const int kPeers = 60;
  LogCapture log{kBusLogModule};
  HX::Context context;
  HX::HypervisorSettings settings;
  settings.SetWebSocketPort(0);
  settings.SetMaxMessageSize(kMessage);
  // Four places to spare, so that the peers are refused for their announced bytes and not for the
  // number of connections.
  settings.SetMaxConnections(kPeers + 4);
  settings.SetMaxPendingBytes(kPending);
  HX::Hypervisor hypervisor(context, settings);
  int socketPort = -1;
  ASSERT_EQ(hypervisor.Start(socketPort), 0);
  HX::NodesLauncher launcher{context};
  RecordingNode server{"Server"};
  ASSERT_TRUE(launcher.Launch(server));

  // Measured after start-up and launch, so that their memory does not count as held for the peers.
  const size_t before = HeapInUse();
  std::vector<std::unique_ptr<RawClient>> peers;
  for (int i = 0; i < kPeers; ++i) {
    peers.emplace_back(new RawClient(socketPort));
    // A full header for 8 MiB, followed by just 100 bytes of body; the peer then stays connected
    // and silent.
    ASSERT_TRUE(peers.back()->Send(RawClient::Header(kMessage) + std::string(100, '{')));
  }
  auto refused = [&log] {
    int count = 0;
    for (const std::string& text : log.Texts())
      count += text.find("bytes that started messages may announce together") != std::string::npos;
    return count;
  };
  // Waits at most 40 times 50 ms, about two seconds, and stops as soon as 56 refusals are logged.
  for (int tries = 0; tries < 40 && refused() < kPeers - 4; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const size_t held = HeapInUse() - before;
  // Buffers allocated at the announced size for just the four admitted peers would already take 32
  // MiB, twice this bound.
  EXPECT_LT(held, size_t(16) << 20) << "bytes held for " << kPeers << " announced messages of 8 MiB";
  EXPECT_EQ(refused(), kPeers - 4);

  // peers is still in scope, so this client has to be served without the slow ones having hung up.
  RawClient client(socketPort);
  ASSERT_TRUE(client.SendFrame(R"({"kind":"text","node":"Server","from":"Probe","text":"ping"})"));
  std::string bytes;
  for (int tries = 0; tries < 50 && bytes.find("pong") == std::string::npos; ++tries) client.ReadFor(100, bytes);
  EXPECT_NE(bytes.find("\"text\":\"pong\""), std::string::npos) << bytes;
}

TEST_F(BadInput, ManyClientsAtOnceOnBothPortsLeaveTheBusWorking) {
  // Bounded: 6 rounds of 6 clients sending a mix of good and bad input and leaving abruptly.
  for (int round = 0; round < 6; ++round) {
    std::vector<std::thread> clients;
    for (int i = 0; i < 6; ++i) {
      // i is captured by value because the loop changes it while the threads run.
      clients.emplace_back([this, i] {
        if (i % 2 == 0) {
          RawClient client(socketPort);
          client.SendFrame(R"({"kind":"text","node":"Server","from":"Many","text":"ping"})");
          if (i == 2) client.Send("\x00\x00\x01");
        } else {
          // An exception that left the thread's function would end the whole test program, so it
          // is caught in here.
          try {
            WebSocketClient client(hypervisor->GetWebSocketPort());
            // Client 3 sends junk, 1 and 5 a good message; none of them waits for an answer before
            // leaving.
            client.SendText(i == 3 ? "junk" : R"({"kind":"text","node":"Server","from":"Many","text":"ping"})");
          } catch (const std::exception&) {
            // Refused past the connection limit: what this test provokes.
          }
        }
      });
    }
    // The threads use the fixture's members and must be joined before their vector is destroyed,
    // since destroying a running std::thread terminates the program.
    for (std::thread& client : clients) client.join();
  }
  ExpectStillServing();
}

}  // namespace
}  // namespace EST
