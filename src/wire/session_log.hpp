#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/session_event.hpp"

namespace lupre::wire {

// Logs what a protocol core met ("http2: cannot answer 1.2.3.4:5678: <reason>"); a failure
// with a code as logFailure does.
void logSessionEvents(std::string_view protocolName,
                      const std::vector<protocol::SessionEvent>& events,
                      const std::string& remoteAddr);

}  // namespace lupre::wire
