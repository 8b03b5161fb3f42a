#include "support/client.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "base/ascii.hpp"
#include "support/process.hpp"

namespace testing_support {

namespace {

// libcurl takes a return value other than the number of bytes offered as an error and aborts the
// transfer, so the full size is returned.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// libcurl calls this once per header line, line ending included. The blank line that ends the
// headers has no colon and is dropped.
std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* target) {
  auto* reply = static_cast<Reply*>(target);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  if (line.starts_with("HTTP/")) {
    reply->headers.clear();  // a new answer begins (after a 100 Continue, say)
  } else if (const auto colon = line.find(':'); colon != std::string::npos) {
    std::string value = line.substr(colon + 1);
    // A value of nothing but blanks, or an empty one, makes the search return npos, and erasing
    // that many characters leaves the empty text.
    value.erase(0, value.find_first_not_of(' '));
    reply->headers.emplace_back(line.substr(0, colon), value);
  }
  return size * count;
}

}  // namespace

std::string Reply::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (lupre::base::equalsIgnoringCase(key, name)) {
      return value;
    }
  }
  return {};
}

std::vector<std::string> Reply::headerValues(const std::string& name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (lupre::base::equalsIgnoringCase(key, name)) {
      values.push_back(value);
    }
  }
  return values;
}

bool Reply::hasHeader(const std::string& name) const {
  return !headerValues(name).empty();
}

std::string formEncoded(const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    // A negative `char` would be undefined for `isalnum` and would shift wrongly below. Byte 0xC3
    // becomes "%C3": the high half 12 picks 'C', the low half picks '3'.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte)) {
      encoded += c;
    } else {
      encoded += {'%', hex[byte >> 4], hex[byte & 0xF]};
    }
  }
  return encoded;
}

Reply fetch(const std::string& url, const FetchOptions& options) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    throw std::runtime_error("curl_easy_init failed");
  }
  Reply reply;
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(handle, CURLOPT_HTTP_VERSION,
                   options.http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reply);
  const std::string interface = "host!" + options.source;
  if (!options.source.empty()) {
    curl_easy_setopt(handle, CURLOPT_INTERFACE, interface.c_str());
  }
  if (options.maxReceiveSpeed > 0) {
    curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE,
                     static_cast<curl_off_t>(options.maxReceiveSpeed));
  }
  if (options.head) {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (options.method != "GET") {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, options.method.c_str());
  }
  if (options.body) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, options.body->data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(options.body->size()));
  }
  curl_slist* headerList = nullptr;
  for (const std::string& header : options.headers) {
    headerList = curl_slist_append(headerList, header.c_str());
  }
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(headerList,
                                                                      curl_slist_free_all);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList);

  const CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) {
    throw std::runtime_error(std::string("curl: ") + curl_easy_strerror(result) + " (" + url + ")");
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &reply.status);
  long version = 0;
  curl_easy_getinfo(handle, CURLINFO_HTTP_VERSION, &version);
  reply.httpVersion = version == CURL_HTTP_VERSION_2_0   ? 20
                      : version == CURL_HTTP_VERSION_1_0 ? 10
                                                         : 11;
  return reply;
}

std::string rawExchange(unsigned short port, const std::string& request,
                        std::chrono::milliseconds idle) {
  const int fd = connectLoopback(port);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "connect");
  }
  // The server may close early (a refused request); what it said is read either way.
  sendAll(fd, request);
  std::string answer;
  char buffer[65536];
  // The `idle` time starts anew with every chunk, so it limits the silence between chunks and not
  // the whole exchange. A server that keeps the connection open costs one full `idle` at the end.
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(idle.count())) <= 0) {
      break;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      break;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

}  // namespace testing_support
