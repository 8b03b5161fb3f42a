#include "wire/session_log.hpp"

#include "base/log.hpp"
#include "wire/connection_failure.hpp"

namespace lupre::wire {

void logSessionEvents(std::string_view protocolName,
                      const std::vector<protocol::SessionEvent>& events,
                      const std::string& remoteAddr) {
  for (const protocol::SessionEvent& event : events) {
    if (event.code) {
      logFailure(protocolName, event.code, event.what, remoteAddr);
      continue;
    }
    std::string line(protocolName);
    line += ": ";
    line += event.what;
    line += ' ';
    line += remoteAddr;
    line += ": ";
    line += event.reason;
    base::logLine(line);
  }
}

}  // namespace lupre::wire
