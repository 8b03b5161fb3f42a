#include "service/startup.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <future>
#include <span>
#include <string>
#include <string_view>

#include "access/password.hpp"
#include "base/environment.hpp"
#include "base/log.hpp"
#include "base/supervisor.hpp"
#include "http/router.hpp"
#include "http/trusted_proxies.hpp"
#include "registry/machine_file.hpp"
#include "server/server.hpp"
#include "service/routes.hpp"
#include "service/service.hpp"
#include "service/settings.hpp"
#include "service/shutdown.hpp"
#include "wake/wake_targets.hpp"

namespace lupre::service {

namespace {

[[noreturn]] void endFatally(base::EndReason reason, std::string_view message) {
  base::logLine(message);
  endProcess(reason);
}

// Replaces the plain password by its hash. A password that cannot be hashed stops the start
// before anything listens: no login could ever succeed with it.
void makePasswordHash(Settings& current) {
  auto hashed = access::hashPassword(current.password);
  // The plain text serves for nothing else; wipe it rather than leave it in freed memory, and
  // in the environment, which /proc/PID/environ shows for the life of the process.
  OPENSSL_cleanse(current.password.data(), current.password.size());
  current.password.clear();
  current.password.shrink_to_fit();
  base::eraseEnvironmentValue("LUPRE_PASSWORD");
  if (!hashed.ok()) {
    endFatally(base::EndReason::settings, hashed.error().text());
  }
  current.passwordHash = std::move(hashed).value();
}

}  // namespace

void runService() {
  // The one service of the process. It lives on this frame, which never ends: the process ends
  // by endProcess, without unwinding, while other threads may still use it.
  Service service;
  // Reading the settings cannot fail, and the order of the reads shows nowhere.
  Settings& current = service.settings;
  current = readSettings();
  // A typo must not leave a service whose wakes go nowhere: a faulty list ends the start.
  base::Result<wake::WakeTargets> targets = wake::parseWakeTargets(current.wakeTargets);
  if (!targets.ok()) {
    endFatally(base::EndReason::settings, "LUPRE_WAKE_TARGETS: " + targets.error().text());
  }
  service.wakeTargets = std::move(targets).value();
  // Nor may a typo trust someone the operator did not mean, or leave the proxy unseen.
  base::Result<http::TrustedProxies> proxies = http::parseTrustedProxies(current.trustedProxies);
  if (!proxies.ok()) {
    endFatally(base::EndReason::settings, "LUPRE_TRUSTED_PROXIES: " + proxies.error().text());
  }

  // The machine file is read while the password is hashed (some 50 ms of bcrypt): the two
  // share nothing, and a start waits for the longer of them only. The future is gone, and so
  // its thread joined, before any signal is blocked below.
  const base::Status loaded = [&] {
    std::future<base::Status> loading =
        std::async(std::launch::async, [&registry = service.registry, file = current.machineFile] {
          return registry::loadMachines(registry, file);
        });
    makePasswordHash(current);
    return loading.get();
  }();
  if (!loaded.ok()) {
    endFatally(base::EndReason::machineFile, loaded.error().text());
  }
  // From here on every change reaches the machine file before it is answered.
  service.machineFileWriter.writeTo(current.machineFile);

  // From here on a stop signal waits for the watcher instead of ending the process. No other
  // thread exists yet, so all that follow inherit the blocked signals.
  const base::StopEvents stopEvents;
  startShutdownWatcher(stopEvents, service);

  http::Router router;
  registerRoutes(router, service);

  const wake::WakeTargets& targetsInUse = service.wakeTargets;
  const std::span<const base::DatagramTarget> defaults = wake::defaultWakeTargets();
  if (!std::equal(targetsInUse.begin(), targetsInUse.end(), defaults.begin(), defaults.end())) {
    base::logLine("wake targets: " + wake::describeWakeTargets(targetsInUse));
  }
  base::logLine("WoL server listening on :" + current.port + " (DB: " + current.machineFile + ")");
  server::Server server(router, {current.port, current.tlsEnabled, current.certificateFile,
                                 current.privateKeyFile, std::move(proxies).value()});
  if (const base::Status listening = server.listen(); !listening.ok()) {
    // The port is bound before the certificate is loaded: a bound port names the certificate.
    const base::EndReason reason =
        server.boundPort() != 0 ? base::EndReason::certificate : base::EndReason::port;
    endFatally(reason, "http server error: " + listening.error().text());
  }
  base::tellSupervisorReady();
  const base::Error failure = server.serve();
  endFatally(base::EndReason::serving, "http server error: " + failure.text());
}

}  // namespace lupre::service
