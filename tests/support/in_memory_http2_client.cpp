#include "support/in_memory_http2_client.hpp"

#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace testing_support {

namespace {

nghttp2_nv field(std::string_view name, const std::string& value) {
  return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
          value.size(), NGHTTP2_NV_FLAG_NONE};
}

ssize_t readUpload(nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length,
                   std::uint32_t* flags, nghttp2_data_source* source, void*) {
  auto& upload = *static_cast<InMemoryHttp2Client::Upload*>(source->ptr);
  const std::size_t n = std::min(length, upload.body.size());
  std::copy_n(upload.body.data(), n, buffer);
  upload.body.erase(0, n);
  if (upload.body.empty() && upload.end) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
  } else if (n == 0) {
    return NGHTTP2_ERR_DEFERRED;  // until endUpload
  }
  return static_cast<ssize_t>(n);
}

auto& streamsOf(void* self) {
  return static_cast<InMemoryHttp2Client*>(self)->streams;
}

int onHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
             std::size_t nameLength, const std::uint8_t* value, std::size_t valueLength,
             std::uint8_t, void* self) {
  if (std::string_view(reinterpret_cast<const char*>(name), nameLength) == ":status") {
    streamsOf(self)[frame->hd.stream_id].status.assign(reinterpret_cast<const char*>(value),
                                                       valueLength);
  }
  return 0;
}

int onData(nghttp2_session*, std::uint8_t, std::int32_t streamId, const std::uint8_t* data,
           std::size_t length, void* self) {
  streamsOf(self)[streamId].body.append(reinterpret_cast<const char*>(data), length);
  return 0;
}

int onClose(nghttp2_session*, std::int32_t streamId, std::uint32_t code, void* self) {
  streamsOf(self)[streamId].closedWith = code;
  return 0;
}

}  // namespace

InMemoryHttp2Client::InMemoryHttp2Client(std::optional<std::uint32_t> initialWindow) {
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, onHeader);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, onData);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, onClose);
  nghttp2_option* options = nullptr;
  nghttp2_option_new(&options);
  // Header blocks as large as the server takes, not only nghttp2's own 64 KiB.
  nghttp2_option_set_max_send_header_block_length(options, 2 << 20);
  nghttp2_session_client_new2(&session_, callbacks, this, options);
  nghttp2_option_del(options);
  nghttp2_session_callbacks_del(callbacks);
  nghttp2_settings_entry window{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, initialWindow.value_or(0)};
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, &window, initialWindow ? 1 : 0);
}

InMemoryHttp2Client::~InMemoryHttp2Client() {
  nghttp2_session_del(session_);
}

std::int32_t InMemoryHttp2Client::get(const std::string& path, const std::string& range) {
  const std::string method = "GET";
  const std::string scheme = "https";
  const std::string authority = "x";
  const nghttp2_nv fields[] = {field(":method", method), field(":scheme", scheme),
                               field(":authority", authority), field(":path", path),
                               field("range", range)};
  return nghttp2_submit_request(session_, nullptr, fields,
                                std::size(fields) - (range.empty() ? 1 : 0), nullptr, nullptr);
}

std::int32_t InMemoryHttp2Client::upload(
    const std::vector<std::pair<std::string, std::string>>& extra, std::string body, bool end) {
  const std::string method = body.empty() ? "GET" : "POST";
  const std::string scheme = "https";
  const std::string authority = "x";
  const std::string path = "/upload";
  std::vector<nghttp2_nv> fields = {field(":method", method), field(":scheme", scheme),
                                    field(":authority", authority), field(":path", path)};
  for (const auto& [name, value] : extra) {
    fields.push_back(field(name, value));
  }
  auto pending = std::make_unique<Upload>(Upload{std::move(body), end});
  nghttp2_data_provider provider{};
  provider.source.ptr = pending.get();
  provider.read_callback = readUpload;
  const std::int32_t id =
      nghttp2_submit_request(session_, nullptr, fields.data(), fields.size(), &provider, nullptr);
  uploads_[id] = std::move(pending);
  return id;
}

void InMemoryHttp2Client::endUpload(std::int32_t id) {
  uploads_.at(id)->end = true;
  nghttp2_session_resume_data(session_, id);
}

void InMemoryHttp2Client::openConnectionWindow() {
  nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, 1 << 30);
}

void InMemoryHttp2Client::setWindows(std::uint32_t size) {
  nghttp2_settings_entry window{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, size};
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, &window, 1);
}

void InMemoryHttp2Client::sendTo(lupre::protocol::Http2Session& server) {
  const std::uint8_t* data = nullptr;
  for (ssize_t n; (n = nghttp2_session_mem_send(session_, &data)) > 0;) {
    ASSERT_TRUE(server.receive(data, static_cast<std::size_t>(n)));
    if (afterReceive) {
      afterReceive();
    }
  }
}

std::size_t InMemoryHttp2Client::takeFrom(lupre::protocol::Http2Session& server, std::size_t pace) {
  std::size_t largest = 0;
  for (;;) {
    const std::optional<std::string_view> output = server.output();
    EXPECT_TRUE(output.has_value());
    if (!output || output->empty()) {
      return largest;
    }
    largest = std::max(largest, output->size());
    const std::size_t n = std::min(pace, output->size());
    EXPECT_EQ(nghttp2_session_mem_recv(session_,
                                       reinterpret_cast<const std::uint8_t*>(output->data()), n),
              static_cast<ssize_t>(n));
    server.sent(n);
    sendTo(server);
  }
}

}  // namespace testing_support
