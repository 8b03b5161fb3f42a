#include "base/accept_errors.hpp"

#include <windows.h>
#include <winsock2.h>

namespace lupre::base {

// Winsock's numbers, not errno's: a client that resets its connection before it is taken ends
// the accept with WSAECONNRESET or WSAECONNABORTED, which must not end the loop.
bool acceptErrorPasses(int systemError) {
  switch (systemError) {
    case WSAEMFILE:
    case WSAENOBUFS:
    case WSA_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case WSAECONNABORTED:
    case WSAECONNRESET:
    case WSAEINTR:
    case WSAEWOULDBLOCK:
      return true;
    default:
      return false;
  }
}

// Windows has no open-file limit for sockets: it runs out of buffer space for them (WSAENOBUFS)
// or of a socket provider's descriptors (WSAEMFILE). Either way a socket closed gives one back.
bool acceptRanOutOfDescriptors(int systemError) {
  return systemError == WSAEMFILE || systemError == WSAENOBUFS;
}

}  // namespace lupre::base
