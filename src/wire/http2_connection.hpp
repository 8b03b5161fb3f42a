#pragma once

#include <nghttp2/nghttp2.h>

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "http/dispatcher.hpp"
#include "net/tls_socket.hpp"
#include "wire/http2_response_fields.hpp"

namespace http {

// One HTTP/2 connection over TLS (ALPN "h2"). nghttp2 does the framing, HPACK and flow
// control; this class feeds it the bytes read, writes what it wants sent, turns each stream
// into a Request for the dispatcher and submits the Response that comes back. Many streams are
// served at once; each is answered whenever its handler is done.
class Http2Connection : public std::enable_shared_from_this<Http2Connection> {
 public:
  Http2Connection(TlsSocket stream, const Dispatcher& dispatcher, std::string remoteAddr);
  ~Http2Connection();
  Http2Connection(const Http2Connection&) = delete;
  Http2Connection& operator=(const Http2Connection&) = delete;

  void start();

 private:
  struct Exchange;
  friend struct Http2Callbacks;

  void createSession();
  void read();
  void onRead(const boost::system::error_code& code, std::size_t bytes);
  void flush();
  void onWritten(const boost::system::error_code& code);
  void fail(const boost::system::error_code& code, std::string_view what);
  void closeNow();

  Exchange* findExchange(std::int32_t streamId);
  void openExchange(std::int32_t streamId);
  void closeExchange(std::int32_t streamId);
  void rememberReset(std::int32_t streamId);
  void dispatchExchange(Exchange& exchange);
  void refuse(const std::shared_ptr<Exchange>& exchange, std::string_view message, int status);
  void submitResponse(const std::shared_ptr<Exchange>& exchange);

  TlsSocket stream_;
  const Dispatcher& dispatcher_;
  const std::string remoteAddr_;
  nghttp2_session* session_ = nullptr;
  std::array<std::uint8_t, 16 * 1024> input_{};
  // The frames of the next write. Its room is not cleared when it grows: every byte is
  // written before it is sent, and a body's 16 KB slices would otherwise be cleared first.
  struct Output {
    char* extend(std::size_t n);  // `n` more bytes at the end, for the caller to write
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;
  };
  Output output_;
  bool writing_ = false;
  bool receiving_ = false;
  bool closed_ = false;
  std::vector<std::shared_ptr<Exchange>> open_;   // the streams' exchanges, in no order
  std::vector<std::shared_ptr<Exchange>> spare_;  // closed streams' exchanges, for the next
  std::int32_t highestStream_ = 0;                // the highest stream a HEADERS frame named
  std::set<std::int32_t> resetStreams_;  // the last streams the service reset, oldest first
  ResponseFields fields_;                // the answer being submitted
};

}  // namespace http
