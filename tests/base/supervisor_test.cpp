#include "base/supervisor.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "base/environment.hpp"
#include "support/temp_dir.hpp"

using namespace lupre;

namespace {

// A datagram socket standing in for the service manager's, bound to `name` as NOTIFY_SOCKET
// writes it (a path, or "@" for the abstract namespace).
class ManagerSocket {
 public:
  explicit ManagerSocket(const std::string& name) : socket_(::socket(AF_UNIX, SOCK_DGRAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    if (name.front() == '@') {
      address.sun_path[0] = '\0';
    }
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    EXPECT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), length), 0) << name;
  }
  ~ManagerSocket() { ::close(socket_); }
  ManagerSocket(const ManagerSocket&) = delete;
  ManagerSocket& operator=(const ManagerSocket&) = delete;

  // The datagram that arrived, or nullopt when none is there.
  std::optional<std::string> received() const {
    pollfd ready{socket_, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1) {
      return std::nullopt;
    }
    char buffer[256];
    const ssize_t length = ::recv(socket_, buffer, sizeof buffer, 0);
    return length < 0 ? std::nullopt : std::optional<std::string>(std::string(buffer, length));
  }

 private:
  int socket_;
};

class SupervisorReadiness : public testing::Test {
 protected:
  void TearDown() override { base::eraseEnvironmentValue("NOTIFY_SOCKET"); }
  testing_support::TempDir directory;
};

TEST_F(SupervisorReadiness, SaysReadyOnTheSocketThatTheManagerNamed) {
  const std::string path = (directory / "notify").string();
  const std::string abstractName = "@lupre-test-" + std::to_string(::getpid());
  for (const std::string& name : {path, abstractName}) {
    const ManagerSocket manager(name);
    base::setEnvironmentValue("NOTIFY_SOCKET", name);
    base::tellSupervisorReady();
    EXPECT_EQ(manager.received(), "READY=1") << name;
  }
}

TEST_F(SupervisorReadiness, WithoutAManagerNothingIsSentAndNothingFails) {
  const std::string path = (directory / "notify").string();
  const ManagerSocket manager(path);
  // Unset, empty, neither a path nor an abstract name, and a socket that nobody has bound.
  for (const char* name : {"", "notify", "@", "/nonexistent/lupre-notify"}) {
    base::setEnvironmentValue("NOTIFY_SOCKET", name);
    base::tellSupervisorReady();
  }
  base::eraseEnvironmentValue("NOTIFY_SOCKET");
  base::tellSupervisorReady();
  EXPECT_EQ(manager.received(), std::nullopt);
}

}  // namespace
