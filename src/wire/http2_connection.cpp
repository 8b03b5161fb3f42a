#include "wire/http2_connection.hpp"

#include <boost/asio/write.hpp>
#include <exception>
#include <optional>

#include "base/log.hpp"
#include "http/answers.hpp"
#include "http/body_cursor.hpp"
#include "http/url_path.hpp"

namespace http {

namespace asio = boost::asio;

namespace {

constexpr std::uint32_t maxConcurrentStreams = 250;
constexpr std::int32_t streamWindow = 1 << 20;
constexpr std::int32_t connectionWindow = 16 << 20;
constexpr std::size_t flushThreshold = 64 * 1024;

std::string_view view(const std::uint8_t* data, std::size_t length) {
  return {reinterpret_cast<const char*>(data), length};
}

bool isConnectionSpecific(std::string_view name) {
  return equalsIgnoringCase(name, "Connection") || equalsIgnoringCase(name, "Keep-Alive") ||
         equalsIgnoringCase(name, "Proxy-Connection") ||
         equalsIgnoringCase(name, "Transfer-Encoding") || equalsIgnoringCase(name, "Upgrade");
}

// Appends `name` in lower case, as HTTP/2 wants field names, and returns where it now stands.
std::string_view appendLowerCase(std::string& names, std::string_view name) {
  const std::size_t start = names.size();
  for (const char c : name) {
    names += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return std::string_view(names).substr(start);
}

std::string withoutLineBreaks(std::string_view value) {
  std::string clean(value);
  for (char& c : clean) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
  return clean;
}

nghttp2_nv field(std::string_view name, std::string_view value) {
  return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
          value.size(), NGHTTP2_NV_FLAG_NONE};
}

}  // namespace

struct Http2Connection::Exchange {
  std::int32_t streamId = 0;
  Request request;
  std::string authority;
  std::size_t headerBytes = 0;
  bool headersTooLarge = false;
  bool requestEnded = false;
  bool dispatched = false;
  std::shared_ptr<Response> response;
  std::optional<BodyCursor> cursor;
};

// nghttp2 calls back through plain functions; each finds its connection in user_data.
struct Http2Callbacks {
  static Http2Connection& connection(void* userData) {
    return *static_cast<Http2Connection*>(userData);
  }

  static int beginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* userData) {
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      auto exchange = std::make_shared<Http2Connection::Exchange>();
      exchange->streamId = frame->hd.stream_id;
      connection(userData).exchanges_[frame->hd.stream_id] = std::move(exchange);
    }
    return 0;
  }

  static int header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                    std::size_t nameLength, const std::uint8_t* value, std::size_t valueLength,
                    std::uint8_t, void* userData) {
    Http2Connection::Exchange* exchange = connection(userData).findExchange(frame->hd.stream_id);
    if (exchange == nullptr || frame->headers.cat != NGHTTP2_HCAT_REQUEST) {
      return 0;  // trailers carry nothing a handler reads
    }
    // Counted as HTTP/2 counts a header list: each field plus 32 bytes.
    exchange->headerBytes += nameLength + valueLength + 32;
    if (exchange->headerBytes > maxHeaderSize) {
      exchange->headersTooLarge = true;
      return 0;
    }
    const std::string_view key = view(name, nameLength);
    const std::string_view text = view(value, valueLength);
    Request& request = exchange->request;
    if (key == ":method") {
      request.method = text;
    } else if (key == ":path") {
      request.target = text;
    } else if (key == ":authority") {
      exchange->authority = text;
    } else if (!key.starts_with(':')) {
      request.headers.add(std::string(key), std::string(text));
    }
    return 0;
  }

  static int frameReceived(nghttp2_session*, const nghttp2_frame* frame, void* userData) {
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) {
      return 0;
    }
    if ((frame->hd.flags & NGHTTP2_FLAG_END_STREAM) == 0) {
      return 0;
    }
    Http2Connection& self = connection(userData);
    Http2Connection::Exchange* exchange = self.findExchange(frame->hd.stream_id);
    if (exchange == nullptr) {
      return 0;
    }
    exchange->requestEnded = true;
    if (!exchange->dispatched) {
      self.dispatchExchange(*exchange);
    }
    return 0;
  }

  static int dataChunk(nghttp2_session*, std::uint8_t, std::int32_t streamId,
                       const std::uint8_t* data, std::size_t length, void* userData) {
    Http2Connection& self = connection(userData);
    Http2Connection::Exchange* exchange = self.findExchange(streamId);
    if (exchange == nullptr || exchange->dispatched) {
      return 0;  // a body beyond the limit is dropped as it arrives
    }
    Request& request = exchange->request;
    if (request.body.size() + length > maxBodySize) {
      request.bodyTooLarge = true;
      request.body = std::string();
      self.dispatchExchange(*exchange);
      return 0;
    }
    request.body.append(reinterpret_cast<const char*>(data), length);
    return 0;
  }

  static int frameSent(nghttp2_session* session, const nghttp2_frame* frame, void* userData) {
    if ((frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) ||
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) == 0) {
      return 0;
    }
    Http2Connection::Exchange* exchange = connection(userData).findExchange(frame->hd.stream_id);
    if (exchange != nullptr && !exchange->requestEnded) {
      // Answered before the request ended (its body was too large): stop the upload.
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, frame->hd.stream_id, NGHTTP2_NO_ERROR);
    }
    return 0;
  }

  static int streamClosed(nghttp2_session*, std::int32_t streamId, std::uint32_t, void* userData) {
    connection(userData).exchanges_.erase(streamId);
    return 0;
  }

  static ssize_t readBody(nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length,
                          std::uint32_t* flags, nghttp2_data_source* source, void* userData) {
    auto* exchange = static_cast<Http2Connection::Exchange*>(source->ptr);
    try {
      const std::size_t n = exchange->cursor->read(reinterpret_cast<char*>(buffer), length);
      if (exchange->cursor->done()) {
        *flags |= NGHTTP2_DATA_FLAG_EOF;
      }
      return static_cast<ssize_t>(n);
    } catch (const std::exception& failure) {
      logLine("http2: error sending file to " + connection(userData).remoteAddr_ + ": " +
              failure.what());
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;  // resets just this stream
    }
  }
};

Http2Connection::Http2Connection(TlsSocket stream, const Dispatcher& dispatcher,
                                 std::string remoteAddr)
    : stream_(std::move(stream)), dispatcher_(dispatcher), remoteAddr_(std::move(remoteAddr)) {}

Http2Connection::~Http2Connection() {
  nghttp2_session_del(session_);
}

void Http2Connection::start() {
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, Http2Callbacks::beginHeaders);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, Http2Callbacks::header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, Http2Callbacks::frameReceived);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, Http2Callbacks::dataChunk);
  nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, Http2Callbacks::frameSent);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, Http2Callbacks::streamClosed);
  nghttp2_session_server_new(&session_, callbacks, this);
  nghttp2_session_callbacks_del(callbacks);

  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, maxConcurrentStreams},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<std::uint32_t>(streamWindow)},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(maxHeaderSize)},
  };
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
  nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, connectionWindow);
  flush();
  readMore();
}

Http2Connection::Exchange* Http2Connection::findExchange(std::int32_t streamId) {
  const auto found = exchanges_.find(streamId);
  return found == exchanges_.end() ? nullptr : found->second.get();
}

void Http2Connection::readMore() {
  stream_.async_read_some(
      asio::buffer(input_),
      [self = shared_from_this()](const boost::system::error_code& code, std::size_t n) {
        if (code || self->closed_) {
          self->closeNow();
          return;
        }
        self->receiving_ = true;
        const ssize_t used = nghttp2_session_mem_recv(self->session_, self->input_.data(), n);
        self->receiving_ = false;
        if (used < 0) {
          self->closeNow();
          return;
        }
        self->flush();
        if (!self->closed_) {
          self->readMore();
        }
      });
}

void Http2Connection::flush() {
  if (writing_ || closed_) {
    return;
  }
  output_.clear();
  while (output_.size() < flushThreshold) {
    const std::uint8_t* data = nullptr;
    const ssize_t n = nghttp2_session_mem_send(session_, &data);
    if (n < 0) {
      closeNow();
      return;
    }
    if (n == 0) {
      break;
    }
    output_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  }
  if (output_.empty()) {
    if (nghttp2_session_want_read(session_) == 0 && nghttp2_session_want_write(session_) == 0) {
      closeNow();
    }
    return;
  }
  writing_ = true;
  asio::async_write(
      stream_, asio::buffer(output_),
      [self = shared_from_this()](const boost::system::error_code& code, std::size_t) {
        self->writing_ = false;
        if (code) {
          self->closeNow();
          return;
        }
        self->flush();
      });
}

void Http2Connection::closeNow() {
  if (closed_) {
    return;
  }
  closed_ = true;
  boost::system::error_code ignored;
  stream_.lowest_layer().close(ignored);
}

void Http2Connection::dispatchExchange(Exchange& exchange) {
  exchange.dispatched = true;
  const std::int32_t streamId = exchange.streamId;
  std::shared_ptr<Exchange> owner = exchanges_.at(streamId);
  Request& request = exchange.request;
  request.remoteAddr = remoteAddr_;
  request.tls = true;
  request.host =
      exchange.authority.empty() ? std::string(request.headers.get("Host")) : exchange.authority;
  if (request.method == "CONNECT" && request.target.empty()) {
    request.target = exchange.authority;
  }
  auto refuse = [&](std::string_view message, int status) {
    auto response = std::make_shared<Response>();
    error(*response, message, status);
    completeResponse(*response);
    submitResponse(streamId, owner, std::move(response));
  };
  if (exchange.headersTooLarge) {
    refuse("431 Request Header Fields Too Large", 431);
    return;
  }
  std::optional<Target> target = parseTarget(request.target, request.method);
  if (!target) {
    refuse("400 Bad Request", 400);
    return;
  }
  request.path = std::move(target->path);
  request.rawPath = std::move(target->rawPath);
  request.rawQuery = std::move(target->rawQuery);
  // The request lives inside its exchange; the pointer shares the exchange's ownership.
  std::shared_ptr<const Request> shared(owner, &owner->request);
  dispatcher_.dispatch(std::move(shared), stream_.get_executor(),
                       [self = shared_from_this(), streamId,
                        owner = std::move(owner)](std::shared_ptr<Response> response) {
                         self->submitResponse(streamId, owner, std::move(response));
                       });
}

void Http2Connection::submitResponse(std::int32_t streamId,
                                     const std::shared_ptr<Exchange>& exchange,
                                     std::shared_ptr<Response> response) {
  const auto current = exchanges_.find(streamId);
  if (closed_ || current == exchanges_.end() || current->second != exchange) {
    return;  // the client reset the stream or left meanwhile
  }
  exchange->response = std::move(response);
  const Response& answer = *exchange->response;

  // Names go lower-case into one buffer and values are passed as they stand, unless a line
  // break would garble them; nghttp2 copies the whole list when it is submitted. Both buffers
  // get their full size first, so that the pointers into them stay valid.
  const auto& headers = answer.headers.fields();
  std::size_t nameBytes = 0;
  for (const Headers::Field& header : headers) {
    nameBytes += header.name.size();
  }
  std::string names;
  names.reserve(nameBytes);
  std::vector<std::string> cleanedValues;  // rarely needed; sized on first use
  const std::string status = std::to_string(answer.status);
  const std::string length = std::to_string(answer.body.size());
  std::vector<nghttp2_nv> list;
  list.reserve(headers.size() + 2);
  list.push_back(field(":status", status));
  for (const Headers::Field& header : headers) {
    if (isConnectionSpecific(header.name)) {
      continue;
    }
    const std::string_view name = appendLowerCase(names, header.name);
    std::string_view value = header.value;
    if (value.find_first_of("\r\n") != std::string_view::npos) {
      if (cleanedValues.empty()) {
        cleanedValues.reserve(headers.size());
      }
      value = cleanedValues.emplace_back(withoutLineBreaks(value));
    }
    list.push_back(field(name, value));
  }
  if (statusAllowsBody(answer.status)) {
    list.push_back(field("content-length", length));
  }

  const bool sendBody = exchange->request.method != "HEAD" && !answer.body.empty();
  nghttp2_data_provider provider{};
  if (sendBody) {
    exchange->cursor.emplace(answer.body);
    provider.source.ptr = exchange.get();
    provider.read_callback = Http2Callbacks::readBody;
  }
  nghttp2_submit_response(session_, streamId, list.data(), list.size(),
                          sendBody ? &provider : nullptr);
  if (!receiving_) {
    flush();  // inside a receive, the reader flushes once nghttp2 has returned
  }
}

}  // namespace http
