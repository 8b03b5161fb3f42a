#pragma once

#include <cstddef>

#include "net/socket.hpp"

namespace http {

// Connections report the large buffers they free (a grown read buffer, a request with a large
// header or body, the connection itself at its end). Once a mebibyte has come together, the
// allocator is asked a second later to give free memory back to the system: a burst thus
// costs at most one such call a second, and memory is back soon after the burst ends.
void noteMemoryFreed(std::size_t bytes, const Socket::executor_type& executor);

}  // namespace http
