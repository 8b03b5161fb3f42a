#pragma once

#include <cstddef>

#include "net/socket.hpp"
#include "protocol/limits.hpp"

namespace lupre::wire {

// Connections report the large buffers they free (a grown read buffer, a request with a large
// header or body, the connection itself at its end). Once `limits.memoryReturnThreshold` has
// come together, the allocator is asked, `limits.memoryReturnDelay` later, to give free memory
// back to the system.
void noteMemoryFreed(std::size_t bytes, const protocol::Limits& limits,
                     const net::Socket::executor_type& executor);

}  // namespace lupre::wire
