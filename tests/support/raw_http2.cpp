/*
 * Speaks HTTP/2 by hand over TLS: frames are built and parsed byte by byte, and only header
 * compression is left to nghttp2. The constructors connect, then send the preface and a SETTINGS
 * frame, which must come before any other frame. Incoming frames are taken in only while read or
 * readHeads runs: readUntil cuts them out of the stream and onFrame files them in outcome_, which
 * grows over successive calls. The two HPACK coders also keep their state for the whole
 * connection, so header blocks must pass through them in the order they are sent or received.
 */
#include "support/raw_http2.hpp"

#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

#include "support/process.hpp"

namespace testing_support {

namespace {

constexpr std::uint8_t dataFrame = 0x0;
constexpr std::uint8_t headersFrame = 0x1;
constexpr std::uint8_t rstStreamFrame = 0x3;
constexpr std::uint8_t settingsFrame = 0x4;
constexpr std::uint8_t goAwayFrame = 0x7;
constexpr std::uint8_t windowUpdateFrame = 0x8;
constexpr std::uint8_t continuationFrame = 0x9;
// On DATA and HEADERS this bit ends the stream; on SETTINGS the same bit marks an acknowledgement,
// which onFrame tests as a plain 0x1.
constexpr std::uint8_t endStream = 0x1;
constexpr std::uint8_t endHeaders = 0x4;
constexpr std::uint8_t padded = 0x8;
constexpr std::uint8_t priority = 0x20;
// The largest payload a peer must accept before it announces a higher limit. The server's SETTINGS
// are acknowledged but their values are not read, so this limit holds throughout.
constexpr std::size_t maxFrameSize = 16384;
constexpr char initialWindowSize = 0x4;  // the identifier of SETTINGS_INITIAL_WINDOW_SIZE

// Highest byte first: 00 00 01 00 gives 256. `bytes` must hold at + 4 bytes. Without the unsigned
// cast, bytes from 0x80 up could be sign-extended and spoil the higher bits.
std::uint32_t readNumber(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  }
  return value;
}

}  // namespace

RawHttp2Client::RawHttp2Client(unsigned short port, std::optional<std::uint32_t> initialWindow,
                               const std::string& source) {
  connect(port, source, nullptr, 0);
  std::string settings;
  if (initialWindow) {
    // An entry is a two-byte identifier and a four-byte value: a window of 65536 gives 00 04 00 01
    // 00 00. Without a value the payload stays empty, which is a valid SETTINGS frame too.
    settings = {0, initialWindowSize};
    for (int shift = 24; shift >= 0; shift -= 8) {
      settings += static_cast<char>(*initialWindow >> shift);
    }
  }
  sendFrame(settingsFrame, 0, 0, settings);
}

RawHttp2Client::RawHttp2Client(unsigned short port, SSL_SESSION* session, int version) {
  connect(port, "127.0.0.1", session, version);
  sendFrame(settingsFrame, 0, 0, "");
}

void RawHttp2Client::connect(unsigned short port, const std::string& source, SSL_SESSION* session,
                             int version) {
  context_ = SSL_CTX_new(TLS_client_method());
  // ALPN's wire format puts a length byte before each name; there is no closing zero, so sizeof
  // gives exactly 3.
  static const unsigned char alpn[] = {2, 'h', '2'};
  SSL_CTX_set_alpn_protos(context_, alpn, sizeof(alpn));
  // Has to precede SSL_new, which copies the context's settings. One version as both bounds leaves
  // the handshake no other choice.
  if (version != 0) {
    SSL_CTX_set_min_proto_version(context_, version);
    SSL_CTX_set_max_proto_version(context_, version);
  }
  fd_ = connectLoopback(port, source);
  ssl_ = SSL_new(context_);
  SSL_set_fd(ssl_, fd_);
  // Resumption is negotiated in the handshake, so the session must be set before SSL_connect.
  if (session != nullptr) {
    SSL_set_session(ssl_, session);
  }
  // A refused connection (-1) ends here as well, before a handshake is tried on it.
  if (fd_ < 0 || SSL_connect(ssl_) != 1) {
    throw std::runtime_error("h2 client: TLS handshake failed");
  }
  nghttp2_hd_deflate_new(&deflater_, 4096);
  nghttp2_hd_inflate_new(&inflater_);
  const std::string preface = NGHTTP2_CLIENT_MAGIC;
  SSL_write(ssl_, preface.data(), static_cast<int>(preface.size()));
}

RawHttp2Client::~RawHttp2Client() {
  nghttp2_hd_deflate_del(deflater_);
  nghttp2_hd_inflate_del(inflater_);
  SSL_free(ssl_);
  // SSL_set_fd does not hand over the descriptor, so SSL_free leaves it open.
  if (fd_ >= 0) {
    ::close(fd_);
  }
  SSL_CTX_free(context_);
  // OpenSSL's error queue belongs to the thread: errors left in it could be taken for those of a
  // later connection.
  ERR_clear_error();
}

// Puts the nine-byte header before the payload: length (24 bits), type, flags, stream number (32
// bits). A payload of 300 bytes has the length 00 01 2c. The size is not checked against
// maxFrameSize; callers cut their data to it.
void RawHttp2Client::sendFrame(std::uint8_t type, std::uint8_t flags, std::int32_t streamId,
                               const std::string& payload) {
  std::string frame;
  const std::size_t length = payload.size();
  frame += static_cast<char>(length >> 16);
  frame += static_cast<char>(length >> 8);
  frame += static_cast<char>(length);
  frame += static_cast<char>(type);
  frame += static_cast<char>(flags);
  for (int shift = 24; shift >= 0; shift -= 8) {
    frame += static_cast<char>(static_cast<std::uint32_t>(streamId) >> shift);
  }
  frame += payload;
  // A server that has given up on the connection may stop reading; what it said is read later.
  SSL_write(ssl_, frame.data(), static_cast<int>(frame.size()));
}

void RawHttp2Client::sendHeaders(std::int32_t streamId, const FieldList& fields, bool endsStream) {
  std::vector<nghttp2_nv> list;
  for (const auto& [name, value] : fields) {
    list.push_back({reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                    reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
                    value.size(), NGHTTP2_NV_FLAG_NONE});
  }
  std::string block(nghttp2_hd_deflate_bound(deflater_, list.data(), list.size()), '\0');
  const ssize_t size =
      nghttp2_hd_deflate_hd(deflater_, reinterpret_cast<std::uint8_t*>(block.data()), block.size(),
                            list.data(), list.size());
  if (size < 0) {
    throw std::runtime_error("h2 client: cannot encode the header block");
  }
  block.resize(static_cast<std::size_t>(size));
  std::size_t at = 0;
  // A block of 40,000 bytes goes out as 16,384 in HEADERS, then 16,384 and 7,232 in CONTINUATION.
  // The last frame carries END_HEADERS, but END_STREAM belongs on the first, whatever follows it.
  do {
    const std::string piece = block.substr(at, maxFrameSize);
    at += piece.size();
    const bool first = at == piece.size();
    std::uint8_t flags = at >= block.size() ? endHeaders : 0;
    if (first && endsStream) {
      flags |= endStream;
    }
    sendFrame(first ? headersFrame : continuationFrame, flags, streamId, piece);
  } while (at < block.size());
}

// The server's flow-control windows are not tracked. The loop runs at least once, so that an empty
// body still sends a DATA frame to carry END_STREAM.
void RawHttp2Client::sendData(std::int32_t streamId, const std::string& data, bool endsStream) {
  std::size_t at = 0;
  do {
    const std::string piece = data.substr(at, maxFrameSize);
    at += piece.size();
    sendFrame(dataFrame, at >= data.size() && endsStream ? endStream : 0, streamId, piece);
  } while (at < data.size());
}

void RawHttp2Client::openConnectionWindow() {
  constexpr std::uint32_t widest = 0x7fffffff;
  // WINDOW_UPDATE carries what to add, not the new size: 2147483647 - 65535 = 2147418112.
  // Repeating it before the server has used that much would exceed the protocol's maximum.
  constexpr std::uint32_t increment = widest - 65535;  // HTTP/2's window starts at 65,535
  std::string payload;
  for (int shift = 24; shift >= 0; shift -= 8) {
    payload += static_cast<char>(increment >> shift);
  }
  sendFrame(windowUpdateFrame, 0, 0, payload);
}

void RawHttp2Client::resetStream(std::int32_t streamId) {
  constexpr std::uint32_t cancel = 0x8;
  std::string payload;
  for (int shift = 24; shift >= 0; shift -= 8) {
    payload += static_cast<char>(cancel >> shift);
  }
  sendFrame(rstStreamFrame, 0, streamId, payload);
}

// `idle` starts anew with each wait, so it limits silence and not the total time. A size of 0
// succeeds at once, as frames without payload need.
bool RawHttp2Client::readExactly(char* data, std::size_t size, std::chrono::milliseconds idle) {
  std::size_t done = 0;
  while (done < size) {
    // Bytes that OpenSSL has already decrypted are invisible to poll, which could time out with
    // data at hand.
    if (SSL_pending(ssl_) == 0) {
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, static_cast<int>(idle.count())) <= 0) {
        return false;
      }
    }
    const int n = SSL_read(ssl_, data + done, static_cast<int>(size - done));
    if (n <= 0) {
      return false;  // the server closed the connection
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

Http2Outcome RawHttp2Client::read(const std::set<std::int32_t>& awaited,
                                  std::chrono::milliseconds idle) {
  return readUntil(awaited, false, idle);
}

Http2Outcome RawHttp2Client::readHeads(const std::set<std::int32_t>& awaited,
                                       std::chrono::milliseconds idle) {
  return readUntil(awaited, true, idle);
}

Http2Outcome RawHttp2Client::readUntil(const std::set<std::int32_t>& awaited, bool headsOnly,
                                       std::chrono::milliseconds idle) {
  // With nothing awaited this is true at once and no frame is read. A reset counts by its
  // presence, so error code 0 finishes a stream too.
  auto finished = [&] {
    for (const std::int32_t id : awaited) {
      const auto found = outcome_.streams.find(id);
      if (found == outcome_.streams.end()) {
        return false;
      }
      const Http2Answer& answer = found->second;
      if (!answer.reset && !answer.ended && !(headsOnly && answer.status != 0)) {
        return false;
      }
    }
    return true;
  };
  char header[9];
  // Checking before reading avoids waiting for a frame nobody needs. Since outcome_ persists,
  // streams finished in an earlier call count here, and after a GOAWAY no further frame is read.
  while (!outcome_.goAway && !finished() && readExactly(header, sizeof(header), idle)) {
    const std::size_t length =
        (static_cast<std::size_t>(static_cast<unsigned char>(header[0])) << 16) |
        (static_cast<std::size_t>(static_cast<unsigned char>(header[1])) << 8) |
        static_cast<unsigned char>(header[2]);
    std::string payload(length, '\0');
    if (!readExactly(payload.data(), length, idle)) {
      break;
    }
    // The top bit is reserved and not part of the stream number.
    const auto streamId =
        static_cast<std::int32_t>(readNumber(std::string(header + 5, 4), 0) & 0x7fffffff);
    onFrame(static_cast<std::uint8_t>(header[3]), static_cast<std::uint8_t>(header[4]), streamId,
            payload);
  }
  return outcome_;
}

void RawHttp2Client::onFrame(std::uint8_t type, std::uint8_t flags, std::int32_t streamId,
                             const std::string& payload) {
  std::string content = payload;
  // A padded payload begins with the pad length and ends with the padding: of 10 bytes with a
  // first byte of 3, the 6 after it remain.
  if ((type == dataFrame || type == headersFrame) && (flags & padded) != 0) {
    const std::size_t padding = static_cast<unsigned char>(content[0]);
    content = content.substr(1, content.size() - 1 - padding);
  }
  // The priority fields (a four-byte dependency and a weight byte) follow the pad length, so
  // padding has to be removed first.
  if (type == headersFrame && (flags & priority) != 0) {
    content = content.substr(5);
  }
  switch (type) {
    case dataFrame:
      // No window is given back for received bytes. Unless openConnectionWindow was called, the
      // bodies of all streams together can reach only 65,535 bytes.
      outcome_.streams[streamId].body += content;
      outcome_.streams[streamId].ended = (flags & endStream) != 0;
      break;
    case headersFrame:
    case continuationFrame:
      if (type == headersFrame) {
        headerBlock_.clear();
        headerStream_ = streamId;
        // Noted now because CONTINUATION frames have no END_STREAM flag.
        outcome_.streams[streamId].ended = (flags & endStream) != 0;
      }
      headerBlock_ += content;
      if ((flags & endHeaders) != 0) {
        auto* in = reinterpret_cast<std::uint8_t*>(headerBlock_.data());
        std::size_t left = headerBlock_.size();
        // Each call yields at most one field and reports how much input it used; the final 1 says
        // that the block is complete.
        for (;;) {
          nghttp2_nv field;
          int inflateFlags = 0;
          const ssize_t used =
              nghttp2_hd_inflate_hd2(inflater_, &field, &inflateFlags, in, left, 1);
          if (used < 0) {
            throw std::runtime_error("h2 client: cannot decode a header block");
          }
          in += used;
          left -= static_cast<std::size_t>(used);
          if ((inflateFlags & NGHTTP2_HD_INFLATE_EMIT) != 0) {
            std::string name(reinterpret_cast<char*>(field.name), field.namelen);
            std::string value(reinterpret_cast<char*>(field.value), field.valuelen);
            Http2Answer& answer = outcome_.streams[headerStream_];
            if (name == ":status") {
              answer.status = std::stoi(value);
            } else {
              answer.fields.emplace_back(std::move(name), std::move(value));
            }
          }
          if ((inflateFlags & NGHTTP2_HD_INFLATE_FINAL) != 0) {
            // Readies the decoder for the next block but keeps its dynamic table, which later
            // blocks may refer to.
            nghttp2_hd_inflate_end_headers(inflater_);
            break;
          }
        }
      }
      break;
    case rstStreamFrame:
      outcome_.streams[streamId].reset = readNumber(content, 0);
      break;
    case settingsFrame:
      // An acknowledgement must not itself be acknowledged.
      if ((flags & 0x1) == 0) {
        sendFrame(settingsFrame, 0x1, 0, "");  // acknowledged, as the protocol wants
      }
      break;
    case goAwayFrame:
      // The first four bytes are the last stream number; the error code follows.
      outcome_.goAway = readNumber(content, 4);
      break;
    default:
      break;
  }
}

}  // namespace testing_support
