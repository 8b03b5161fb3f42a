#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/http2_session.hpp"

struct nghttp2_session;

namespace testing_support {

// nghttp2's own client session as the peer of an HTTP/2 session without a socket: the bytes go
// between the two in memory, as slowly as a test wants, and it records what it received,
// stream by stream.
class InMemoryHttp2Client {
 public:
  struct Stream {
    std::string status;
    std::string body;
    std::optional<std::uint32_t> closedWith;  // RST_STREAM's error code, or 0 at a clean end
  };

  // `initialWindow`: what each stream may be sent before the client opens its window; 0 stalls
  // every answer.
  explicit InMemoryHttp2Client(std::optional<std::uint32_t> initialWindow = std::nullopt);
  ~InMemoryHttp2Client();
  InMemoryHttp2Client(const InMemoryHttp2Client&) = delete;
  InMemoryHttp2Client& operator=(const InMemoryHttp2Client&) = delete;

  // Opens a GET stream for `path`, with a "range" field unless `range` is empty.
  std::int32_t get(const std::string& path, const std::string& range = "");

  // Opens a stream for "/upload" with `extra` fields (a POST when `body` is not empty) and sends
  // `body` on it; the request ends only when `end` says so, or at endUpload.
  std::int32_t upload(const std::vector<std::pair<std::string, std::string>>& extra,
                      std::string body, bool end);
  void endUpload(std::int32_t id);

  // Opens the connection's own window wide, so that only the streams' windows hold answers.
  void openConnectionWindow();

  // Sets every stream's window: 0 shuts them, a large one lets the answers come.
  void setWindows(std::uint32_t size);

  // Sends what the client has queued to the server, calling afterReceive after each piece: the
  // requests that piece completed wait in the server until they are taken.
  void sendTo(lupre::protocol::Http2Session& server);
  std::function<void()> afterReceive;

  // Takes what the server has to send, `pace` bytes at a time, sending the client's own frames
  // (window updates) back after each piece, until the server has nothing more. Returns the
  // largest output the server handed out at once.
  std::size_t takeFrom(lupre::protocol::Http2Session& server, std::size_t pace);

  std::map<std::int32_t, Stream> streams;

  // What an upload still has to send; nghttp2's read callback takes from it.
  struct Upload {
    std::string body;
    bool end = false;
  };

 private:
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, std::unique_ptr<Upload>> uploads_;
};

}  // namespace testing_support
