/*
 * Turns session events into log lines: one with an error code goes to logFailure, any other is put
 * together here and written through a limit chosen by its kind.
 */
#include "wire/session_log.hpp"

#include "wire/connection_failure.hpp"

namespace lupre::wire {

base::LimitedLog& SessionLog::limitOf(std::string_view what) {
  // File errors have a limit of their own, apart from everything else.
  return what == protocol::SessionEvent::fileFailed ? fileErrors_ : unanswered_;
}

void SessionLog::write(const std::vector<protocol::SessionEvent>& events,
                       const std::string& remoteAddr) {
  for (const protocol::SessionEvent& event : events) {
    if (event.code) {
      logFailure(protocolName_, event.code, event.what, remoteAddr);
      continue;
    }
    std::string line(protocolName_);
    line += ": ";
    line += event.what;
    line += ' ';
    line += remoteAddr;
    line += ": ";
    line += event.reason;
    limitOf(event.what).write(line);
  }
}

SessionLog& http1SessionLog() {
  // Built on the first call and shared by every caller, and so are its limits.
  static SessionLog log("http");
  return log;
}

SessionLog& http2SessionLog() {
  static SessionLog log("http2");
  return log;
}

}  // namespace lupre::wire
