/*
 * Sets SO_REUSEADDR, which must precede bind, so a restarted server can take its port despite
 * lingering old connections.
 */
#include "base/listen_address.hpp"

namespace lupre::base {

boost::system::error_code claimListeningAddress(boost::asio::ip::tcp::acceptor& acceptor) {
  boost::system::error_code code;
  acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), code);
  return code;
}

}  // namespace lupre::base
