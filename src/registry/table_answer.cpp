#include "registry/table_answer.hpp"

#include "registry/machine_registry.hpp"

http::Outcome answerFromTable(http::Response& response, TableAnswer answer) {
  if (machineRegistry().tryRead(
          [&](const MachineTable& machines) { answer(response, machines); })) {
    return http::answered;
  }
  return http::Outcome::moveTo(
      http::Pace::waits, [answer](http::Response& moved, const http::Request& /*unused*/) {
        machineRegistry().read([&](const MachineTable& machines) { answer(moved, machines); });
      });
}
