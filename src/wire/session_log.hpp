#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/limited_log.hpp"
#include "protocol/session_event.hpp"

namespace lupre::wire {

// The log lines of what one protocol's cores met ("http2: cannot answer 1.2.3.4:5678:
// <reason>"), each kind limited on its own, since any client may cause them again and again (ask
// for a file that changes while it is sent, make memory short); a failure with a code goes as
// logFailure logs it.
class SessionLog {
 public:
  explicit SessionLog(std::string_view protocolName) : protocolName_(protocolName) {}

  void write(const std::vector<protocol::SessionEvent>& events, const std::string& remoteAddr);

 private:
  base::LimitedLog& limitOf(std::string_view what);

  const std::string_view protocolName_;
  base::LimitedLog fileErrors_;
  base::LimitedLog unanswered_;
};

// The one of each protocol, shared by all its connections.
SessionLog& http1SessionLog();
SessionLog& http2SessionLog();

}  // namespace lupre::wire
