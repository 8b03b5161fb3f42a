#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct nghttp2_hd_deflater;
struct nghttp2_hd_inflater;

namespace testing_support {

using FieldList = std::vector<std::pair<std::string, std::string>>;

// What a server sent on one stream.
struct Http2Answer {
  int status = 0;
  FieldList fields;  // all but ":status", in order
  std::string body;
  bool ended = false;
  std::optional<std::uint32_t> reset;  // RST_STREAM's error code
};

struct Http2Outcome {
  std::map<std::int32_t, Http2Answer> streams;
  std::optional<std::uint32_t> goAway;  // GOAWAY's error code
};

// An HTTP/2 client over TLS (ALPN "h2", certificate not checked) that sends frames exactly as
// the test says: header blocks of any size and streams in any order, which client libraries
// refuse to send. It encodes and decodes header blocks with nghttp2's HPACK coder.
class RawHttp2Client {
 public:
  // Connects from `source` (any of 127.0.0.0/8) and sends the preface and SETTINGS: empty,
  // or with SETTINGS_INITIAL_WINDOW_SIZE `initialWindow` (0: no answer gets any body bytes).
  explicit RawHttp2Client(unsigned short port, std::optional<std::uint32_t> initialWindow = {},
                          const std::string& source = "127.0.0.1");
  // The same with empty SETTINGS, offering `session` to resume (when not null) and speaking
  // only TLS `version` (when not 0).
  RawHttp2Client(unsigned short port, SSL_SESSION* session, int version);
  ~RawHttp2Client();
  RawHttp2Client(const RawHttp2Client&) = delete;
  RawHttp2Client& operator=(const RawHttp2Client&) = delete;

  // A request's header block on `streamId`: a HEADERS frame and as many CONTINUATION frames
  // as its size needs. `fields` holds the pseudo-fields too, in order.
  void sendHeaders(std::int32_t streamId, const FieldList& fields, bool endStream);
  // A request's body on `streamId`, in DATA frames of the largest size HTTP/2 allows at first.
  void sendData(std::int32_t streamId, const std::string& data, bool endsStream);
  // Opens the connection's own window as wide as HTTP/2 allows (a WINDOW_UPDATE on stream 0):
  // with a wide SETTINGS_INITIAL_WINDOW_SIZE, the server may send without waiting for the client.
  void openConnectionWindow();
  // Cancels a stream (RST_STREAM, CANCEL).
  void resetStream(std::int32_t streamId);
  // Whether the handshake resumed the offered session.
  bool resumed() const { return SSL_session_reused(ssl_) == 1; }

  // Reads until each stream in `awaited` is ended or reset, a GOAWAY arrives, the server
  // closes, or it stays silent for `idle`.
  Http2Outcome read(const std::set<std::int32_t>& awaited,
                    std::chrono::milliseconds idle = std::chrono::seconds(5));
  // The same up to the head (or the reset) of each stream in `awaited`.
  Http2Outcome readHeads(const std::set<std::int32_t>& awaited,
                         std::chrono::milliseconds idle = std::chrono::seconds(5));

 private:
  void connect(unsigned short port, const std::string& source, SSL_SESSION* session, int version);
  void sendFrame(std::uint8_t type, std::uint8_t flags, std::int32_t streamId,
                 const std::string& payload);
  bool readExactly(char* data, std::size_t size, std::chrono::milliseconds idle);
  Http2Outcome readUntil(const std::set<std::int32_t>& awaited, bool headsOnly,
                         std::chrono::milliseconds idle);
  void onFrame(std::uint8_t type, std::uint8_t flags, std::int32_t streamId,
               const std::string& payload);

  int fd_ = -1;
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  nghttp2_hd_deflater* deflater_ = nullptr;
  nghttp2_hd_inflater* inflater_ = nullptr;
  std::string headerBlock_;  // a block still waiting for its CONTINUATION frames
  std::int32_t headerStream_ = 0;
  Http2Outcome outcome_;
};

}  // namespace testing_support
