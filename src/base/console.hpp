#pragma once

#include <string_view>

#include "base/file.hpp"

namespace lupre::base {

// Writes one line to a console stream (standard output or standard error) in a single write,
// so that lines of concurrent tasks never mix; only an interrupted or short write is carried on.
// A stream that cannot be written loses the line: there is nowhere left to report it.
void writeConsoleLine(NativeFile stream, std::string_view line);

// The process's standard output and standard error streams.
NativeFile standardOutput();
NativeFile standardError();

}  // namespace lupre::base
