/*
 * Sets SO_EXCLUSIVEADDRUSE, which must precede bind, so that no other socket can share the
 * listening address.
 */
#include "base/listen_address.hpp"

#include <winsock2.h>

namespace lupre::base {

boost::system::error_code claimListeningAddress(boost::asio::ip::tcp::acceptor& acceptor) {
  boost::system::error_code code;
  acceptor.set_option(
      boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), code);
  return code;
}

}  // namespace lupre::base
