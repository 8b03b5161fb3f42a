#pragma once

#include <functional>

#include "net/connection_budget.hpp"
#include "net/socket.hpp"

namespace lupre::server {

// The TLS port's first look at a new connection: it waits for the first byte and peeks at it,
// taking nothing. A letter starts a plain HTTP request (a TLS record starts with its type, 0x14
// to 0x18, an old SSLv2-style hello with a byte of 0x80 or more): that request gets an HTTP/1.1
// answer here, 308 to the same target on https:// of the Host it named, or 400 without a
// usable Host, and the connection closes, none of it logged. Anything else, a peer that closes
// or fails included, goes on to `tls` with the socket as it came. The request's head is bounded
// in size and time, and so is what is read and dropped after the answer.
using TlsStart = std::function<void(net::Socket socket, net::ConnectionTicket ticket)>;
void answerPlainHttpOr(net::Socket socket, net::ConnectionTicket ticket, TlsStart tls);

}  // namespace lupre::server
