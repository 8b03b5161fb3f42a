#pragma once

#include <string>

#include "base/result.hpp"
#include "registry/machine_registry.hpp"

// Appends the machine file's exact text for `table`: one compact JSON object whose members
// stand in ascending byte order of their names, then a line feed. The "/list" answer is the
// same text.
void appendMachineFileJson(std::string& out, const MachineTable& table);

// Reads the machine file at `path`. A file that does not exist, or a missing directory on its
// path, gives an empty table. Otherwise the error is the whole fatal message:
// "cannot open PATH: REASON" or "decode PATH: REASON".
Result<MachineTable> readMachineFile(const std::string& path);

// Fills machineRegistry() from the machine file at `path`. On failure the registry stays as it
// was and the result is the fatal message, which start-up logs before it ends the process.
Status loadMachines(const std::string& path);

// Writes machineRegistry() to `path` through "PATH.tmp" and a rename onto `path`, holding the
// read lock throughout. On failure the file at `path` keeps its previous content.
Status saveMachines(const std::string& path);
