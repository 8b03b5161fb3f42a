#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "frame/error.hpp"

// The whole configuration, read from the environment once at start-up and only read afterwards.
struct Settings {
  std::string userName;         // LUPRE_USERNAME, "root"
  std::string password;         // LUPRE_PASSWORD; cleared once passwordHash is made
  bool productive = false;      // LUPRE_PRODUCTIVE
  std::string passwordHash;     // bcrypt of password, cost 10
  std::string machineFile;      // LUPRE_DB in productive mode, else "./machines.json"
  std::string port;             // HTTP_PORT, "8080"
  bool tlsEnabled = true;       // HTTP_TLS
  std::string certificateFile;  // HTTP_TLS_CERTIFICATE, "./server-cert.pem"
  std::string privateKeyFile;   // HTTP_TLS_PRIVATEKEY, "./server-key.pem"
  std::string staticRoot;       // "/data/static" in productive mode, else "./static"
};

// The process's settings; filled during start-up, read-only afterwards.
Settings& settings();

// Reads a boolean environment variable: "1", "t", "true" give true and "0", "f", "false"
// false, in any letter case; anything else, unset and empty included, gives `fallback`.
bool Enabled(const char* name, bool fallback);

// Reads every setting from the environment. The password stays in the clear until
// hashPassword has made its hash; then start-up clears it.
Settings readSettings();

// The bcrypt hash ("$2b$", cost 10, a fresh random salt) of `password`, or why none can be
// made: the password is empty, or longer than the 72 bytes that bcrypt reads. The error names
// LUPRE_PASSWORD, never its value.
std::variant<std::string, Error> hashPassword(std::string_view password);
