#pragma once

namespace lupre::base {

// Readies the process for serving many connections: as many open descriptors as the system
// allows, and a peer that has gone away ends just its connection, never the process (OpenSSL
// writes to the sockets itself, without MSG_NOSIGNAL). Windows needs neither.
void prepareServingProcess();

}  // namespace lupre::base
