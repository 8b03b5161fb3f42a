/*
 * Runs nginx as a child process that takes HTTPS on a free loopback port and forwards to another.
 * The constructor writes the certificate and configuration before starting the process, because
 * nginx reads them as it starts. It does not wait for the port to open, so waitUntilServing
 * belongs before the first request.
 */
#include "support/reverse_proxy.hpp"

#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "support/certificate.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

namespace {

constexpr const char* nginxBinary = "/usr/sbin/nginx";

// Every path nginx writes to is put under `directory`, so the system's own nginx directories are
// not needed. $http_host passes on the host as the client gave it, port included.
std::string configuration(const std::filesystem::path& directory, unsigned short port,
                          unsigned short upstreamPort, const CertificateFiles& files) {
  const std::string at = directory.string();
  return "worker_processes 1;\n"
         "pid " +
         at +
         "/nginx.pid;\n"
         "error_log " +
         at +
         "/error.log;\n"
         "events { worker_connections 64; }\n"
         "http {\n"
         "  access_log off;\n"
         "  client_body_temp_path " +
         at +
         "/body;\n"
         "  proxy_temp_path " +
         at +
         "/proxy;\n"
         "  fastcgi_temp_path " +
         at +
         "/fastcgi;\n"
         "  uwsgi_temp_path " +
         at +
         "/uwsgi;\n"
         "  scgi_temp_path " +
         at +
         "/scgi;\n"
         "  server {\n"
         "    listen 127.0.0.1:" +
         std::to_string(port) +
         " ssl http2;\n"
         "    ssl_certificate " +
         files.certificate.string() +
         ";\n"
         "    ssl_certificate_key " +
         files.privateKey.string() +
         ";\n"
         "    location / {\n"
         "      proxy_pass http://127.0.0.1:" +
         std::to_string(upstreamPort) +
         ";\n"
         "      proxy_set_header Host $http_host;\n"
         "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
         "      proxy_set_header X-Forwarded-Proto $scheme;\n"
         "      proxy_set_header X-Forwarded-Host $http_host;\n"
         "      proxy_set_header Forwarded \"\";\n"
         "    }\n"
         "  }\n"
         "}\n";
}

}  // namespace

bool ReverseProxy::installed() {
  return ::access(nginxBinary, X_OK) == 0;
}

ReverseProxy::ReverseProxy(const std::filesystem::path& directory, unsigned short upstreamPort)
    : port_(freePort()), directory_(directory / "nginx") {
  std::filesystem::create_directories(directory_);
  // The workers run as an unprivileged user and keep their temporary files here.
  for (std::filesystem::path up = directory_; up != up.parent_path(); up = up.parent_path()) {
    // The climb ends below the system's temporary directory, whose permissions stay as they are.
    // For a directory elsewhere it goes on to the root, which is left out too.
    if (up == std::filesystem::temp_directory_path()) {
      break;
    }
    std::filesystem::permissions(
        up, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add);
  }
  const CertificateFiles files = makeCertificate(directory_);
  writeFile(directory_ / "nginx.conf", configuration(directory_, port_, upstreamPort, files));
  // "-e" names the error log for the time before the configuration is read. "daemon off;" keeps
  // the master as the very process started here; otherwise it would detach, and its PID would not
  // be the one that process_ signals and waits for.
  process_ = std::make_unique<Process>(
      std::vector<std::string>{nginxBinary, "-p", directory_.string(), "-e",
                               (directory_ / "error.log").string(), "-c",
                               (directory_ / "nginx.conf").string(), "-g", "daemon off;"},
      std::map<std::string, std::string>{}, directory_);
}

ReverseProxy::~ReverseProxy() {
  if (process_->running()) {
    process_->signal(SIGTERM);  // the fast stop: the master ends its workers, then itself
    process_->wait();
  }
}

bool ReverseProxy::waitUntilServing() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Checking the process too ends the wait early when nginx stops at start, for example over a
  // configuration error, rather than after 20 seconds.
  while (std::chrono::steady_clock::now() < deadline && process_->running()) {
    if (const int fd = connectLoopback(port_); fd >= 0) {
      ::close(fd);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string ReverseProxy::origin() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

// Gives only nginx's standard error; the log set by error_log is a separate file, error.log in the
// directory.
std::string ReverseProxy::errors() const {
  return process_->errors();
}

}  // namespace testing_support
