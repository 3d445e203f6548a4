/*
 * Runs a listener and clients in one process, with a second thread wherever a call may block.
 * Listeners ask for port 0, so the system picks a free one that GetPort gives after Declare; the
 * port-in-use case alone asks for a fixed number. Calls return 0 on success, and the orderly end
 * of a stream has its own status, kClosed.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "MOX/MOXSockets.h"

namespace EST {
namespace {

// Receives until iCount bytes arrived or the connection ends.
std::string ReceiveAll(MOXSockets& iSocket, size_t iCount) {
  std::string text;
  char buffer[1000];
  int received = 0;
  // A stream may deliver fewer bytes than asked for, so pieces are appended until the count is
  // met. The 100000-byte message takes at least 100 calls with this buffer.
  while (text.size() < iCount && iSocket.BasicReceive(buffer, sizeof buffer, &received) == 0) {
    text.append(buffer, static_cast<size_t>(received));
  }
  return text;
}

TEST(Sockets, LoopbackEchoOnAnEphemeralPort) {
  MOXSocketConnector listener(0, 10, 2);
  ASSERT_EQ(listener.Declare(nullptr), 0);
  ASSERT_NE(listener.GetPort(), 0);

  const std::string message(100000, 'x');
  std::thread server([&] {
    MOXSockets* connection = nullptr;
    ASSERT_EQ(listener.Accept(&connection), 0);
    ASSERT_NE(connection, nullptr);
    // The whole message is read before the echo starts, so the two sides never send at the same
    // time and cannot block each other on full buffers.
    const std::string echoed = ReceiveAll(*connection, message.size());
    int sent = 0;
    EXPECT_EQ(connection->BasicSend(echoed.data(), static_cast<int>(echoed.size()), &sent), 0);
    EXPECT_EQ(sent, static_cast<int>(echoed.size()));
    delete connection;  // closes: the client then sees the end of the stream
  });

  MOXSockets client(-1, nullptr);
  ASSERT_EQ(client.Connect(listener.GetPort(), "localhost"), 0);
  EXPECT_GE(client.GetDescriptor(), 0);
  int sent = 0;
  ASSERT_EQ(client.BasicSend(message.data(), static_cast<int>(message.size()), &sent), 0);
  EXPECT_EQ(sent, static_cast<int>(message.size()));
  EXPECT_EQ(ReceiveAll(client, message.size()), message);
  server.join();

  char byte;
  int received = 7;
  EXPECT_EQ(client.BasicReceive(&byte, 1, &received), MOXSockets::kClosed);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(client.Close(), 0);
  EXPECT_LT(client.BasicSend("x", 1, &sent), 0);
  EXPECT_LT(client.BasicReceive(&byte, 1, &received), 0);
}

TEST(Sockets, ConnectToAPortNobodyListensOnFails) {
  // The listener picks a free port and gives it up at the end of the block, which leaves a number
  // nobody listens on.
  unsigned short port;
  {
    MOXSocketConnector listener(0, 10, 2);
    ASSERT_EQ(listener.Declare("127.0.0.1"), 0);
    port = listener.GetPort();
  }
  MOXSockets client;
  EXPECT_LT(client.Connect(port, nullptr), 0);
  EXPECT_EQ(client.GetDescriptor(), -1);
  EXPECT_LT(client.Connect(port, "no.such.host.invalid"), 0);
}

TEST(Sockets, ClosingTheListenerEndsAPendingAccept) {
  MOXSocketConnector listener(0, 10, 2);
  ASSERT_EQ(listener.Declare(nullptr), 0);
  long status = 0;
  // Starts non-null to show that a failed accept clears it.
  MOXSockets* connection = reinterpret_cast<MOXSockets*>(1);
  std::thread acceptor([&] { status = listener.Accept(&connection); });
  // Whether Close lands before or during the accept, the accept must fail.
  EXPECT_EQ(listener.Close(), 0);
  // The acceptor writes status and connection, so both may be read only after this join.
  acceptor.join();
  EXPECT_LT(status, 0);
  EXPECT_EQ(connection, nullptr);
}

TEST(Sockets, DeclareRefusesABadAddressAndAPortInUse) {
  MOXSocketConnector bad(0, 10, 2);
  EXPECT_LT(bad.Declare("not an address"), 0);
  MOXSocketConnector first(0, 10, 2);
  ASSERT_EQ(first.Declare(nullptr), 0);
  MOXSocketConnector second(first.GetPort(), 10, 2);
  EXPECT_LT(second.Declare(nullptr), 0);
  MOXSockets* connection = reinterpret_cast<MOXSockets*>(1);
  EXPECT_LT(second.Accept(&connection), 0);
  EXPECT_EQ(connection, nullptr);
}

TEST(Sockets, ShutdownWakesABlockedReceiveAndKeepsTheDescriptor) {
  MOXSocketConnector listener(0, 10, 2);
  ASSERT_EQ(listener.Declare(nullptr), 0);
  MOXSockets* accepted = nullptr;
  std::thread acceptor([&] { listener.Accept(&accepted); });
  MOXSockets client;
  ASSERT_EQ(client.Connect(listener.GetPort(), nullptr), 0);
  acceptor.join();
  ASSERT_NE(accepted, nullptr);
  long status = 0;
  std::thread reader([&] {
    char byte;
    int received = 0;
    status = client.BasicReceive(&byte, 1, &received);
  });
  // The reader may not have reached its receive yet. Either order gives kClosed, because a socket
  // that is shut down reports the end of the stream at once.
  EXPECT_EQ(client.Shutdown(), 0);
  reader.join();
  EXPECT_EQ(status, MOXSockets::kClosed);
  // The descriptor outlives Shutdown, so Close is still needed; Shutdown fails only after that.
  EXPECT_GE(client.GetDescriptor(), 0);
  EXPECT_EQ(client.Close(), 0);
  EXPECT_LT(client.Shutdown(), 0);
  delete accepted;
}

}  // namespace
}  // namespace EST
