#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct FetchOptions {
  std::string method = "GET";
  std::vector<std::string> headers;  // "Name: value"; "Name:" removes one that curl adds
  std::optional<std::string> body;
  bool http2 = false;  // over https: offer only h2 by ALPN (curl falls back to HTTP/1.1 if refused)
  bool head = false;   // send HEAD and expect no body
  std::string source;  // the local address to connect from ("127.0.0.4"); empty: the system's
  long maxReceiveSpeed = 0;  // bytes a second the answer is read at most; 0: as fast as it comes
};

struct Reply {
  long status = 0;
  long httpVersion = 0;                                      // 11 for HTTP/1.1, 20 for HTTP/2
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as received
  std::string body;

  // The first value of a header field (names without regard to case), or the empty text.
  std::string header(const std::string& name) const;
  std::vector<std::string> headerValues(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

// Every byte but letters and digits as %XX: safe in any field of a URL-encoded form.
std::string formEncoded(const std::string& text);

// One request with libcurl, a real client. https URLs accept any certificate. Throws
// std::runtime_error when the exchange fails (connection refused, TLS failure, ...).
Reply fetch(const std::string& url, const FetchOptions& options = {});

// Sends `request` as it stands over a TCP connection to 127.0.0.1:port and returns every byte
// that comes back until the server closes the connection or stays silent for `idle`.
std::string rawExchange(unsigned short port, const std::string& request,
                        std::chrono::milliseconds idle = std::chrono::milliseconds(500));

}  // namespace testing_support
