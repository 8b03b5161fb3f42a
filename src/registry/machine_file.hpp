#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "registry/machine_registry.hpp"

namespace lupre::registry {

// Appends the machine file's exact text for `table`: one compact JSON object whose members
// stand in ascending byte order of their names, then a line feed. The "/list" answer is the
// same text.
void appendMachineFileJson(std::string& out, const MachineTable& table);

// Reads the machine file at `path`. A file that does not exist, or a missing directory on its
// path, gives an empty table. Otherwise the error is the whole fatal message:
// "cannot open PATH: REASON" or "decode PATH: REASON".
base::Result<MachineTable> readMachineFile(const std::string& path);

// Fills `registry` from the machine file at `path`. On failure the registry stays as it was and
// the result is the fatal message, which start-up logs before it ends the process.
base::Status loadMachines(MachineRegistry& registry, const std::string& path);

// The machine file's text for `registry` as it stands, composed under the read lock, and the
// number of changes that it holds.
struct MachineFileText {
  std::string content;
  std::uint64_t changes = 0;
};
MachineFileText composeMachineFile(const MachineRegistry& registry);

// Puts `content` in place of the file at `path` in one step: "PATH.tmp" is written, synced
// and renamed onto `path`, then the folder is synced, so that a crash at any moment leaves the
// old file or the new one. On failure the file at `path` keeps its previous content and no
// "PATH.tmp" stays behind (unless it was there and could not be opened).
base::Status writeMachineFile(const std::string& path, std::string_view content);

// Writes `registry` to `path` with writeMachineFile. The file's text is composed under the read
// lock; the file is written after it is released.
base::Status saveMachines(const MachineRegistry& registry, const std::string& path);

}  // namespace lupre::registry
