#pragma once

#include <optional>
#include <string>

namespace lupre::base {

// Runs `body`, which never returns, as the life of this process. A process that Windows'
// service control manager started as the service "lupre" first becomes that service: it
// reports its start to the manager, takes its settings from the service's Parameters key into
// its environment, works in its data folder (C:\ProgramData\lupre: machine file, certificate,
// key, log), logs to lupre.log there, and makes a certificate of its own when none is
// configured or there. Started any other way (a console, any POSIX system), `body` just runs.
[[noreturn]] void runAsServiceOrProgram(void (*body)());

// The static folder that the way this process runs decides: in service mode the folder
// "static" beside the program; nullopt otherwise, where the settings decide.
std::optional<std::string> hostStaticFolder();

}  // namespace lupre::base
