#pragma once

#include <optional>
#include <string>

namespace lupre::base {

// The value of an environment variable as UTF-8, or nullopt when it is not set.
std::optional<std::string> environmentValue(const char* name);

// Reads a boolean environment variable: "1", "t", "true" give true and "0", "f", "false"
// false, in any letter case; anything else, unset and empty included, gives `fallback`.
bool Enabled(const char* name, bool fallback);

// Overwrites the variable's value in the process's own copy of the environment, then removes
// it: a secret should not stay readable there (/proc/PID/environ) for the life of the process.
void eraseEnvironmentValue(const char* name);

// Sets the variable in the process's own environment, where environmentValue reads it.
void setEnvironmentValue(const char* name, const std::string& value);

}  // namespace lupre::base
