/*
 * Supplies OpenSSL with the keys that seal and open session tickets, and changes them as
 * handshakes come in. TicketSealer::attach ties a sealer to a context; from then on OpenSSL calls
 * onTicket, which finds that sealer through the context, asks the shared TicketKeys for a key and
 * loads it into the cipher and MAC contexts it was handed. One mutex guards both keys, and callers
 * get copies, so no lock is held while OpenSSL works.
 */
#include "net/ticket_keys.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>

#include "base/random.hpp"

namespace lupre::net {

namespace {

bool fillKey(TicketKeys::Key& key, std::chrono::steady_clock::time_point now) {
  key.made = now;
  return base::fillRandom(key.name) && base::fillRandom(key.cipherKey) &&
         base::fillRandom(key.macKey);
}

void wipe(TicketKeys::Key& key) {
  OPENSSL_cleanse(&key, sizeof key);
}

// Where a context finds its sealer; one index for the whole process.
int sealerIndex() {
  // The static is set once, even when several loops arrive together; a negative index means
  // OpenSSL gave none, which attach checks.
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

}  // namespace

base::Result<std::unique_ptr<TicketKeys>> TicketKeys::make() {
  std::unique_ptr<TicketKeys> keys(new TicketKeys());
  if (!fillKey(keys->current_, std::chrono::steady_clock::now())) {
    return base::Error("tls: no random bytes for the session-ticket key");
  }
  return keys;
}

TicketKeys::~TicketKeys() {
  wipe(current_);
  if (previous_) {
    wipe(*previous_);
  }
}

TicketKeys::Key TicketKeys::forSealing(std::chrono::steady_clock::time_point now) {
  const std::lock_guard lock(mutex_);
  // Age is looked at only here, so without new tickets a key stays current past keyAge. With a key
  // made at hour 0, a ticket sealed at hour 25 moves it to previous_ and starts a new one.
  if (now - current_.made >= keyAge) {
    // Filled aside, so a failure halfway leaves both held keys intact.
    Key fresh{};
    if (fillKey(fresh, now)) {
      if (previous_) {
        wipe(*previous_);
      }
      previous_ = current_;
      current_ = fresh;
    }
    wipe(fresh);
  }
  return current_;
}

std::optional<TicketKeys::Opening> TicketKeys::forOpening(
    std::span<const unsigned char, nameSize> name) {
  const std::lock_guard lock(mutex_);
  if (std::equal(name.begin(), name.end(), current_.name.begin())) {
    return Opening{current_, false};
  }
  if (previous_ && std::equal(name.begin(), name.end(), previous_->name.begin())) {
    return Opening{*previous_, true};
  }
  return std::nullopt;
}

base::Result<std::unique_ptr<TicketSealer>> TicketSealer::attach(SSL_CTX* context,
                                                                 OSSL_LIB_CTX* library,
                                                                 TicketKeys& keys) {
  std::unique_ptr<TicketSealer> sealer(new TicketSealer(keys, library));
  sealer->cipher_ = EVP_CIPHER_fetch(library, "AES-256-CBC", nullptr);
  // The context stores a bare pointer to the sealer; ownership goes to the caller.
  if (sealer->cipher_ == nullptr || sealerIndex() < 0 ||
      SSL_CTX_set_ex_data(context, sealerIndex(), sealer.get()) != 1 ||
      SSL_CTX_set_tlsext_ticket_key_evp_cb(context, onTicket) != 1) {
    return base::Error("tls: cannot set up session tickets");
  }
  return sealer;
}

TicketSealer::~TicketSealer() {
  EVP_CIPHER_free(cipher_);
}

// OpenSSL's ticket callback: 1 sealed or opened, 2 opened and to be replaced, 0 no ticket to
// issue or an unknown one (a full handshake follows), -1 a failure that ends the handshake.
int TicketSealer::onTicket(SSL* ssl, unsigned char* name, unsigned char* iv, EVP_CIPHER_CTX* cipher,
                           EVP_MAC_CTX* mac, int sealing) {
  auto* sealer =
      static_cast<TicketSealer*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), sealerIndex()));
  const int ivSize = EVP_CIPHER_get_iv_length(sealer->cipher_);
  TicketKeys::Key key{};
  int result = 1;
  if (sealing != 0) {
    key = sealer->keys_.forSealing(std::chrono::steady_clock::now());
    std::copy(key.name.begin(), key.name.end(), name);
    if (RAND_bytes_ex(sealer->library_, iv, static_cast<std::size_t>(ivSize), 0) != 1) {
      wipe(key);
      return -1;
    }
  } else {
    std::optional<TicketKeys::Opening> opening = sealer->keys_.forOpening(
        std::span<const unsigned char, TicketKeys::nameSize>(name, TicketKeys::nameSize));
    // Neither key has this name, for instance after two key changes.
    if (!opening) {
      return 0;
    }
    key = opening->key;
    result = opening->renew ? 2 : 1;
    wipe(opening->key);
  }
  // A writable array, since OpenSSL's parameter constructor takes a non-const pointer; the size 0
  // below has it measure the string.
  char digest[] = "SHA256";
  const OSSL_PARAM parameters[] = {
      OSSL_PARAM_construct_octet_string(OSSL_MAC_PARAM_KEY, key.macKey.data(), key.macKey.size()),
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_end()};
  // When opening, iv is the one read from the ticket; when sealing, the one just drawn.
  const bool ready =
      EVP_MAC_CTX_set_params(mac, parameters) == 1 &&
      (sealing != 0
           ? EVP_EncryptInit_ex2(cipher, sealer->cipher_, key.cipherKey.data(), iv, nullptr)
           : EVP_DecryptInit_ex2(cipher, sealer->cipher_, key.cipherKey.data(), iv, nullptr)) == 1;
  // Only now, because parameters points into key.macKey and the init call reads key.cipherKey.
  wipe(key);
  return ready ? result : -1;
}

}  // namespace lupre::net
