#include "wire/session_log.hpp"

#include "base/log.hpp"
#include "wire/connection_failure.hpp"

namespace lupre::wire {

void logSessionEvents(std::string_view protocol, const std::vector<SessionEvent>& events,
                      const std::string& remoteAddr) {
  for (const SessionEvent& event : events) {
    if (event.code) {
      logFailure(protocol, event.code, event.what, remoteAddr);
      continue;
    }
    std::string line(protocol);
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
