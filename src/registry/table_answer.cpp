/*
 * Tries to write the answer without waiting, and falls back to a handler that takes the lock by
 * waiting.
 */
#include "registry/table_answer.hpp"

#include "registry/machine_registry.hpp"

namespace lupre::registry {

http::Outcome answerFromTable(http::Response& response, const MachineRegistry& registry,
                              TableAnswer answer) {
  if (registry.tryRead([&](const MachineTable& machines) { answer(response, machines); })) {
    return http::answered;
  }
  // `answer` has not run yet, so nothing is written twice. The handler holds `registry` by
  // reference, so the registry must outlive it.
  return http::Outcome::moveTo(
      response, http::Pace::waits,
      [&registry, answer](http::Response& moved, const http::Request& /*unused*/) {
        registry.read([&](const MachineTable& machines) { answer(moved, machines); });
      });
}

}  // namespace lupre::registry
