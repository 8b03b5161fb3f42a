#pragma once

#include <string>

namespace lupre::base {

// Readies a process that the service control manager started, before the service's own
// start-up reads its settings: the data folder (made, restricted to SYSTEM and the
// Administrators, the working folder from now on), the log file lupre.log there, the settings
// from the service's Parameters key, the machine file's default there, and a certificate of
// its own when none is configured and none is there. A step that fails ends the process, with
// the reason in the log where there is one and setUp as the exit code.
void prepareServiceMode();

// The folder "static" beside the program.
std::string programStaticFolder();

}  // namespace lupre::base
