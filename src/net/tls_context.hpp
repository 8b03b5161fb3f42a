#pragma once

#include <openssl/ssl.h>

#include <boost/system/error_code.hpp>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "net/ticket_keys.hpp"

namespace lupre::net {

// The server's TLS contexts: the PEM certificate chain and private key, TLS 1.2 and 1.3 with
// the library's default cipher suites, no client certificate, and ALPN choosing "h2" before
// "http/1.1". Each I/O loop gets a context of its own, in an OpenSSL library context of its
// own, made on its first connection: threads that share one context share its key object
// (whose RSA blinding is taken under a lock at every signature) and the library's algorithm
// stores (read-write locks at every fetch, several per handshake), and under load they queue
// there instead of signing side by side. The session-ticket keys are the one thing all loops
// share, so that a session resumes on any loop.
class TlsContexts {
 public:
  // Reads the files and makes the first loop's context, so that a bad file is reported now.
  static base::Result<TlsContexts> load(const std::string& certificateFile,
                                        const std::string& privateKeyFile, std::size_t loops);

  TlsContexts(TlsContexts&&) noexcept;
  TlsContexts& operator=(TlsContexts&&) noexcept;
  ~TlsContexts();

  // The context of loop `loop`, made on first use; nullptr when that fails (said in the log).
  // Only loop `loop`'s own thread may ask for it, so no lock is needed.
  SSL_CTX* forLoop(std::size_t loop);

 private:
  struct Loop;
  TlsContexts();
  base::Result<std::unique_ptr<Loop>> makeLoop() const;

  std::unique_ptr<TicketKeys> tickets_;  // before the loops, whose sealers use it
  std::string certificateFile_;
  std::string certificate_;  // PEM
  std::string privateKeyFile_;
  std::string key_;  // PEM, wiped at the end
  std::vector<std::unique_ptr<Loop>> loops_;
};

// The protocol ALPN settled on for a finished handshake ("h2", "http/1.1" or empty).
std::string negotiatedProtocol(const SSL* ssl);

// OpenSSL's description of the error behind `code`, for log lines.
std::string describeTlsError(const boost::system::error_code& code);

}  // namespace lupre::net
