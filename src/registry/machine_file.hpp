#pragma once

#include <string>

#include "registry/machine_registry.hpp"

// Appends the machine file's exact text for `table`: one compact JSON object whose members
// stand in ascending byte order of their names, then a line feed. The "/list" answer is the
// same text.
void appendMachineFileJson(std::string& out, const MachineTable& table);
