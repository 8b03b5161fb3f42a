#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

// The system's description of an errno value in lower case, e.g. "no such file or directory".
std::string describeErrno(int number);

// The error of a failed operation on a path, in the form "open ./x: permission denied".
Error pathError(std::string_view operation, std::string_view path, int number);
