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

// A UDP socket bound to 0.0.0.0:port that hands over each datagram whole, byte for byte.
class DatagramCapture {
 public:
  explicit DatagramCapture(unsigned short port = 9);
  ~DatagramCapture();
  DatagramCapture(const DatagramCapture&) = delete;
  DatagramCapture& operator=(const DatagramCapture&) = delete;

  // The next datagram, waiting at most `timeout`; nullopt when none came by then.
  std::optional<std::string> next(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  int fd_ = -1;
};

}  // namespace testing_support
