#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace lupre::base {

// Sets how an open listening socket shares its address, before it is bound. POSIX systems: a
// restarted service binds at once while connections of the last one linger (SO_REUSEADDR).
// Windows needs nothing for that, and its SO_REUSEADDR would let the socket share a port that
// another program listens on, so that a port in use went unnoticed: there the address is
// claimed for this socket alone (SO_EXCLUSIVEADDRUSE), and a port in use fails the bind.
boost::system::error_code claimListeningAddress(boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace lupre::base
