#pragma once

#include <string>

namespace lupre::service {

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
  std::string staticRoot;       // "/data/static" in productive mode, else "./static";
                                // a Windows service's: "static" beside the program
  std::string wakeTargets;      // LUPRE_WAKE_TARGETS as given; start-up parses it
  std::string trustedProxies;   // LUPRE_TRUSTED_PROXIES as given; start-up parses it
};

// Reads every setting from the environment. The password stays in the clear until
// hashPassword has made its hash; then start-up clears it.
Settings readSettings();

// LUPRE_FORCEINSECURECOOKIE, false: the one setting read anew each time it is used (at each
// successful login), so that it can be changed without a restart.
bool readForceInsecureCookie();

}  // namespace lupre::service
