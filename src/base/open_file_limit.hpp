#pragma once

#include <cstddef>

namespace lupre::base {

// The most descriptors the process may hold open at once (the soft limit, once the serving
// process has raised it); on a system without such a limit, the largest size.
std::size_t openFileLimit();

}  // namespace lupre::base
