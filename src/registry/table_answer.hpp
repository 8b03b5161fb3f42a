#pragma once

#include "http/handler.hpp"
#include "registry/machine_registry.hpp"
#include "registry/machine_table.hpp"

namespace lupre::registry {

// An answer built from the whole machine table, written while the read lock is held.
using TableAnswer = void (*)(http::Response& response, const MachineTable& machines);

// Writes `answer` under `registry`'s read lock, for a quick route: on the I/O thread when the lock
// is free and the table small; otherwise the request moves to the worker pool, which writes it once
// the lock is free.
http::Outcome answerFromTable(http::Response& response, const MachineRegistry& registry,
                              TableAnswer answer);

}  // namespace lupre::registry
