#pragma once

#include <boost/system/error_code.hpp>
#include <string>
#include <string_view>

namespace lupre::protocol {

// Something a protocol core met that the connection is to log: the cores write no log lines,
// so that they stay bytes in and bytes out. `what` is the step ("error sending file to",
// "cannot answer", "read from"), told of the peer; `reason` says why, or `code` does, for a
// failure the connection's own failures are logged like.
struct SessionEvent {
  // The steps an event names.
  static constexpr std::string_view fileFailed = "error sending file to";
  static constexpr std::string_view unanswered = "cannot answer";
  static constexpr std::string_view readFailed = "read from";

  std::string_view what;
  std::string reason;
  boost::system::error_code code;
};

}  // namespace lupre::protocol
