#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "base/error.hpp"

namespace lupre::base {

// The system's description of an errno value in lower case, e.g. "no such file or directory".
std::string describeErrno(int number);

// The description of a failed system call's error code in lower case: an errno value, or on
// Windows a Winsock or Windows error number.
std::string describeSystemError(const std::error_code& code);

// The error of a failed operation on a path, in the form "open ./x: permission denied".
Error pathError(std::string_view operation, std::string_view path, int number);

// `text` with its first letter in lower case, unless it starts an acronym.
std::string lowerFirstLetter(std::string text);

}  // namespace lupre::base
