#include "MOX/MOXSockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const long kFailure = -1;
const char* const kLoopback = MOXSockets::kLoopbackAddress;

// Takes the descriptor out of ioDescriptor and closes it; shutdown first wakes a blocked call
// on another thread, which close alone does not. False when the system reports an error.
bool CloseDescriptor(std::atomic<int>& ioDescriptor) {
  // The exchange lets just one of several concurrent callers get the descriptor, so it is closed
  // once. The others see -1 and report success, which makes repeated closing harmless.
  const int descriptor = ioDescriptor.exchange(-1);
  if (descriptor < 0) return true;
  ::shutdown(descriptor, SHUT_RDWR);
  return ::close(descriptor) == 0;
}

}  // namespace

// Takes over iDescriptor, which the destructor closes; every negative value is stored as -1.
MOXSockets::MOXSockets(int iDescriptor, void*) : descriptor_(iDescriptor < 0 ? -1 : iDescriptor) {}

MOXSockets::~MOXSockets() { Close(); }

long MOXSockets::Connect(unsigned short iPort, const char* iHost) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  char service[8];
  std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(iPort));
  addrinfo* addresses = nullptr;
  // A null or empty host means loopback. Host names are resolved too, and may give both IPv6 and
  // IPv4 addresses.
  if (getaddrinfo(iHost && *iHost ? iHost : kLoopback, service, &hints, &addresses) != 0) return kFailure;
  int connected = -1;
  // Tries the addresses in the order given until one connects; a failed attempt leaves connected
  // at -1, which moves the loop on.
  for (addrinfo* address = addresses; address && connected < 0; address = address->ai_next) {
    connected = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
    if (connected < 0) continue;
    int result;
    do {
      result = ::connect(connected, address->ai_addr, address->ai_addrlen);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      ::close(connected);
      connected = -1;
    }
  }
  freeaddrinfo(addresses);
  if (connected < 0) return kFailure;
  // Debug messages are small and interactive: send them at once.
  int noDelay = 1;
  setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  // Stored only once connected, so until then sends and receives on this object fail.
  descriptor_ = connected;
  return 0;
}

long MOXSockets::BasicSend(const void* iData, int iSize, int* oSent) {
  if (oSent) *oSent = 0;
  const int descriptor = descriptor_.load();
  if (descriptor < 0 || iSize < 0 || (!iData && iSize > 0)) return kFailure;
  const char* bytes = static_cast<const char*>(iData);
  int sent = 0;
  // The system may take only part of the data: if 6 of 10 bytes go out, the next pass sends the
  // remaining 4 from offset 6.
  while (sent < iSize) {
    // MSG_NOSIGNAL: a peer that went away is a failed send, not a SIGPIPE for the process.
    const ssize_t count = ::send(descriptor, bytes + sent, static_cast<size_t>(iSize - sent), MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    sent += static_cast<int>(count);
  }
  // Set on failure as well, so the caller learns how many bytes were handed over before the error.
  if (oSent) *oSent = sent;
  return sent == iSize ? 0 : kFailure;
}

long MOXSockets::BasicReceive(void* oData, int iSize, int* oReceived) {
  if (oReceived) *oReceived = 0;
  const int descriptor = descriptor_.load();
  // A size of 0 is refused because recv would then return 0, which below means that the peer
  // closed.
  if (descriptor < 0 || iSize <= 0 || !oData) return kFailure;
  ssize_t count;
  do {
    // One successful recv is enough, so fewer than iSize bytes may arrive; a caller that needs a
    // fixed length must loop on oReceived.
    count = ::recv(descriptor, oData, static_cast<size_t>(iSize), 0);
  } while (count < 0 && errno == EINTR);
  if (count == 0) return kClosed;
  if (count < 0) return kFailure;
  if (oReceived) *oReceived = static_cast<int>(count);
  return 0;
}

long MOXSockets::Close() { return CloseDescriptor(descriptor_) ? 0 : kFailure; }

// Ends traffic both ways but keeps the descriptor, so Close is still needed. Unlike Close, it
// fails on a socket that is already closed.
long MOXSockets::Shutdown() {
  const int descriptor = descriptor_.load();
  if (descriptor < 0) return kFailure;
  return ::shutdown(descriptor, SHUT_RDWR) == 0 ? 0 : kFailure;
}

MOXSocketConnector::MOXSocketConnector(unsigned short iPort, int iBacklog, int)
    : port_(iPort), backlog_(iBacklog > 0 ? iBacklog : SOMAXCONN) {}

MOXSocketConnector::~MOXSocketConnector() { Close(); }

long MOXSocketConnector::Declare(const char* iAddress) {
  Close();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  // Only numeric IPv4 addresses are accepted here: "localhost" fails. Nothing is open yet, so
  // there is nothing to clean up.
  if (inet_pton(AF_INET, iAddress && *iAddress ? iAddress : kLoopback, &address.sin_addr) != 1) return kFailure;
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return kFailure;
  // A restarted listener may rebind its port while old connections linger in TIME_WAIT.
  int reuse = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, backlog_) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener);
    return kFailure;
  }
  // With port 0 the system picks a free port; getsockname has read it back, and a later Declare
  // asks for that same port again.
  port_ = ntohs(address.sin_port);
  descriptor_ = listener;
  return 0;
}

long MOXSocketConnector::Accept(MOXSockets** oSocket) {
  if (!oSocket) return kFailure;
  *oSocket = nullptr;
  const int listener = descriptor_.load();
  if (listener < 0) return kFailure;
  int connection;
  do {
    // ECONNABORTED means that a client gave up before it was accepted; the listener is still good,
    // so wait for the next one.
    connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  } while (connection < 0 && (errno == EINTR || errno == ECONNABORTED));
  if (connection < 0) return kFailure;
  int noDelay = 1;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  *oSocket = new MOXSockets(connection);
  return 0;
}

long MOXSocketConnector::Close() { return CloseDescriptor(descriptor_) ? 0 : kFailure; }
