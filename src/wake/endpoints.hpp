#pragma once

#include <span>
#include <string>

#include "base/broadcast.hpp"
#include "http/handler.hpp"
#include "http/request.hpp"
#include "http/response.hpp"
#include "registry/machine_registry.hpp"

namespace lupre::wake {

// One machine's result in a wake-all.
struct StatusStruct {
  std::string PCName;  // the machine's name
  std::string MAC;     // its MAC text, exactly as stored
  std::string Status;  // "OK", or the text of the send's error
};

// "/wake/<name>": wakes the machine of that name in `registry` (the decoded path after
// "/wake/", exactly), its packet sent to each of `targets`. 404 "unknown machine",
// 500 "failed to wake device" (the cause goes to the log), else a 303 to "/manage" for an
// Accept of exactly "text/html" or the JSON {"host":name,"status":"ok"}. Quick; moves to the
// worker pool while the registry is busy.
http::Outcome answerWake(http::Response& response, const http::Request& request,
                         const registry::MachineRegistry& registry,
                         std::span<const base::DatagramTarget> targets);

// "/wakeall": wakes every machine of one snapshot of `registry` (the lock is released before the
// first send), each packet sent to each of `targets`, and answers with the results as a JSON
// array ("null" when there are none), leaving the content type to the server; then writes one
// line per machine to standard output, in the same order.
void answerWakeAll(http::Response& response, const http::Request& request,
                   const registry::MachineRegistry& registry,
                   std::span<const base::DatagramTarget> targets);

}  // namespace lupre::wake
