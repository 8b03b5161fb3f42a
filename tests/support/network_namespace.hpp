#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace testing_support {

// The interface of the private network that carries its default route, and its address.
inline constexpr const char* privateInterface = "lupre0";
inline constexpr const char* privateAddress = "192.0.2.1";

// Registers the test environment that moves this test program, before its first test, into a
// network namespace of its own: loopback up, and a veth pair whose end "lupre0" holds
// 192.0.2.1/24 and carries the default route. A broadcast to 255.255.255.255 then stays inside
// the namespace and is looped back to local sockets, and loopback is the only other network.
// Call it at namespace scope in the test file, so that it runs before any thread exists:
//     const bool privateNetwork = testing_support::usePrivateNetwork();
// Where namespaces cannot be made (not root), no test of the program runs: all are skipped.
// When the program already runs a second thread, or the network cannot be set up, it fails.
bool usePrivateNetwork();

// While it lives, the private network has no default route, so a connect to 255.255.255.255
// fails with "network is unreachable". The route comes back when it ends.
class WithoutDefaultRoute {
 public:
  WithoutDefaultRoute();
  ~WithoutDefaultRoute();
  WithoutDefaultRoute(const WithoutDefaultRoute&) = delete;
  WithoutDefaultRoute& operator=(const WithoutDefaultRoute&) = delete;
};

// Adds to the private network a further one, on a veth pair of its own whose end `name`
// holds `addressWithPrefix` ("198.51.100.1/24"): its directed broadcast then leaves there and
// is looped back to local sockets. No route but the network's own leads to it. Once per name
// and program; throws when the network cannot be set up.
void addPrivateSubnet(const std::string& name, const std::string& addressWithPrefix);

// One datagram as it arrived: its bytes and the sender's address, "192.0.2.1".
struct Datagram {
  std::string bytes;
  std::string source;
};

// A UDP socket bound to address:port (by default 0.0.0.0:port) that hands over each datagram
// whole, byte for byte. Bound to a broadcast address, it gets only what was sent to that
// address; several captures may share a port.
class DatagramCapture {
 public:
  explicit DatagramCapture(unsigned short port = 9, const std::string& address = "0.0.0.0");
  ~DatagramCapture();
  DatagramCapture(const DatagramCapture&) = delete;
  DatagramCapture& operator=(const DatagramCapture&) = delete;

  // The next datagram, waiting at most `timeout`; nullopt when none came by then.
  std::optional<std::string> next(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The same with the sender's address.
  std::optional<Datagram> receive(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  int fd_ = -1;
};

}  // namespace testing_support
