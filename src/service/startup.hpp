#pragma once

namespace lupre::service {

// Starts the service and serves until a stop signal or a fatal failure ends the process; it
// never returns. A fatal failure (an unusable password setting, an unreadable machine file, a
// listener that cannot start or fails) is logged and ends the process with status 1.
[[noreturn]] void runService();

}  // namespace lupre::service
