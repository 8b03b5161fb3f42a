#include "service/settings.hpp"

#include <optional>
#include <utility>

#include "base/environment.hpp"
#include "base/service_host.hpp"

namespace lupre::service {

namespace {

// The value when it is set and not empty, else the default; never trimmed.
std::string readText(const char* name, const char* fallback) {
  std::optional<std::string> value = base::environmentValue(name);
  // HTTP_PORT set to an empty string gives "8080", just as when it is unset.
  return !value || value->empty() ? fallback : std::move(*value);
}

}  // namespace

Settings readSettings() {
  Settings read;
  read.userName = readText("LUPRE_USERNAME", "root");
  read.password = readText("LUPRE_PASSWORD", "");
  read.productive = base::Enabled("LUPRE_PRODUCTIVE", false);
  read.machineFile =
      read.productive ? readText("LUPRE_DB", "/data/machines.json") : "./machines.json";
  read.port = readText("HTTP_PORT", "8080");
  read.tlsEnabled = base::Enabled("HTTP_TLS", true);
  read.certificateFile = readText("HTTP_TLS_CERTIFICATE", "./server-cert.pem");
  read.privateKeyFile = readText("HTTP_TLS_PRIVATEKEY", "./server-key.pem");
  // A Windows service serves the static folder beside its program, whatever the mode.
  read.staticRoot =
      base::hostStaticFolder().value_or(read.productive ? "/data/static" : "./static");
  read.wakeTargets = readText("LUPRE_WAKE_TARGETS", "");
  read.trustedProxies = readText("LUPRE_TRUSTED_PROXIES", "");
  return read;
}

bool readForceInsecureCookie() {
  return base::Enabled("LUPRE_FORCEINSECURECOOKIE", false);
}

}  // namespace lupre::service
