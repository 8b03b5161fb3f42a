#pragma once

#include <openssl/ssl.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "base/result.hpp"

namespace lupre::net {

// The keys that seal TLS session tickets, one set for all I/O loops, so that a client resumes
// its session on whichever loop takes its next connection. Made at start from the system's
// random source and kept in memory only: a restart makes every ticket worthless, as it should.
// A new key comes when a handshake finds the current one older than `keyAge`; the one before
// stays accepted until the next change, at least `keyAge` later, which is longer than a ticket
// lives (`ticketLifetime`), and a ticket it opens is replaced by one under the new key.
class TicketKeys {
 public:
  static constexpr std::chrono::seconds keyAge{std::chrono::hours(24)};
  static constexpr std::chrono::seconds ticketLifetime{std::chrono::hours(2)};
  static_assert(ticketLifetime <= keyAge);

  static constexpr std::size_t nameSize = 16;
  struct Key {
    std::array<unsigned char, nameSize> name;
    std::array<unsigned char, 32> cipherKey;  // AES-256-CBC
    std::array<unsigned char, 32> macKey;     // HMAC-SHA256
    std::chrono::steady_clock::time_point made;
  };
  // A key to open a ticket with, and whether the ticket should be replaced.
  struct Opening {
    Key key;
    bool renew;
  };

  static base::Result<std::unique_ptr<TicketKeys>> make();
  ~TicketKeys();
  TicketKeys(const TicketKeys&) = delete;
  TicketKeys& operator=(const TicketKeys&) = delete;

  // The key to seal a new ticket with at `now`, changed first when it is too old (kept when
  // the random source fails, which the next handshake tries again).
  Key forSealing(std::chrono::steady_clock::time_point now);
  // The key named `name`, when it is the current or the previous one.
  std::optional<Opening> forOpening(std::span<const unsigned char, nameSize> name);

 private:
  TicketKeys() = default;

  std::mutex mutex_;
  Key current_{};
  std::optional<Key> previous_;
};

// One TLS context's use of the shared keys: the cipher fetched once in the context's own
// library context (as OpenSSL's own ticket code would fetch it at every handshake), and the
// callback that seals and opens tickets. Must outlive the context and be outlived by `library`.
class TicketSealer {
 public:
  static base::Result<std::unique_ptr<TicketSealer>> attach(SSL_CTX* context, OSSL_LIB_CTX* library,
                                                            TicketKeys& keys);
  ~TicketSealer();
  TicketSealer(const TicketSealer&) = delete;
  TicketSealer& operator=(const TicketSealer&) = delete;

 private:
  TicketSealer(TicketKeys& keys, OSSL_LIB_CTX* library) : keys_(keys), library_(library) {}
  static int onTicket(SSL* ssl, unsigned char* name, unsigned char* iv, EVP_CIPHER_CTX* cipher,
                      EVP_MAC_CTX* mac, int sealing);

  TicketKeys& keys_;
  OSSL_LIB_CTX* library_;
  EVP_CIPHER* cipher_ = nullptr;
};

}  // namespace lupre::net
