/*
 * Sorts errno values from a failed accept into those that pass and those that don't, and singles
 * out descriptor shortage.
 */
#include "base/accept_errors.hpp"

#include <cerrno>

namespace lupre::base {

bool acceptErrorPasses(int systemError) {
  switch (systemError) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case EINTR:
    case EAGAIN:
    case EPROTO:
    case EPERM:
      return true;
    default:
      return false;
  }
}

bool acceptRanOutOfDescriptors(int systemError) {
  // EMFILE is the process's own limit, ENFILE the whole system's.
  return systemError == EMFILE || systemError == ENFILE;
}

}  // namespace lupre::base
