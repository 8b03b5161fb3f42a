#include "frame/settings.hpp"

#include <crypt.h>
#include <openssl/crypto.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "frame/os_error.hpp"

namespace {

// bcrypt reads at most this many bytes of a password; anything after them would be ignored.
constexpr std::size_t maxPasswordBytes = 72;
constexpr int passwordHashCost = 10;

// The value when it is set and not empty, else the default; never trimmed.
std::string readText(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0' ? fallback : value;
}

}  // namespace

Settings& settings() {
  static Settings instance;
  return instance;
}

bool Enabled(const char* name, bool fallback) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) {
    return fallback;
  }
  // ASCII lower-casing is enough: no other capital letter lowers to one of the six words'.
  std::string value = raw;
  for (char& c : value) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (value == "1" || value == "t" || value == "true") {
    return true;
  }
  if (value == "0" || value == "f" || value == "false") {
    return false;
  }
  return fallback;
}

Settings readSettings() {
  Settings read;
  read.userName = readText("LUPRE_USERNAME", "root");
  read.password = readText("LUPRE_PASSWORD", "");
  read.productive = Enabled("LUPRE_PRODUCTIVE", false);
  read.machineFile =
      read.productive ? readText("LUPRE_DB", "/data/machines.json") : "./machines.json";
  read.port = readText("HTTP_PORT", "8080");
  read.tlsEnabled = Enabled("HTTP_TLS", true);
  read.certificateFile = readText("HTTP_TLS_CERTIFICATE", "./server-cert.pem");
  read.privateKeyFile = readText("HTTP_TLS_PRIVATEKEY", "./server-key.pem");
  read.staticRoot = read.productive ? "/data/static" : "./static";
  return read;
}

std::variant<std::string, Error> hashPassword(std::string_view password) {
  if (password.empty()) {
    return Error("LUPRE_PASSWORD is unset or empty; the administrator's password is required");
  }
  if (password.size() > maxPasswordBytes) {
    return Error("LUPRE_PASSWORD is longer than 72 bytes, more than bcrypt can hash");
  }
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // No random bytes given: libcrypt draws the salt from the system's random source.
  if (crypt_gensalt_rn("$2b$", passwordHashCost, nullptr, 0, salt, sizeof salt) == nullptr) {
    return Error("cannot hash LUPRE_PASSWORD: " + describeErrno(errno));
  }
  std::string phrase(password);
  auto work = std::make_unique<crypt_data>();
  const char* hash = crypt_rn(phrase.c_str(), salt, work.get(), sizeof(crypt_data));
  const int failure = errno;
  std::optional<std::string> made;
  if (hash != nullptr && hash[0] != '*') {
    made = hash;
  }
  // The copies of the plain text (ours and libcrypt's working area) go as soon as the hash is made.
  OPENSSL_cleanse(phrase.data(), phrase.size());
  OPENSSL_cleanse(work.get(), sizeof(crypt_data));
  if (!made) {
    return Error("cannot hash LUPRE_PASSWORD: " + describeErrno(failure));
  }
  return std::move(*made);
}
