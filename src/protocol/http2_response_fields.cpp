/*
 * Turns an answer into the name and value pairs submitted to nghttp2. fill() empties what the
 * previous answer left, then appends names and cleaned values while the list collects pointers to
 * them. Values without a line break point into the answer itself, which must stay unchanged while
 * the list is in use.
 */
#include "protocol/http2_response_fields.hpp"

#include "base/ascii.hpp"
#include "http/complete_response.hpp"
#include "protocol/field_value.hpp"

namespace lupre::protocol {

namespace {

bool isConnectionSpecific(std::string_view name) {
  return base::equalsIgnoringCase(name, "Connection") ||
         base::equalsIgnoringCase(name, "Keep-Alive") ||
         base::equalsIgnoringCase(name, "Proxy-Connection") ||
         base::equalsIgnoringCase(name, "Transfer-Encoding") ||
         base::equalsIgnoringCase(name, "Upgrade");
}

// Appends `name` in lower case, as HTTP/2 wants field names, and returns where it now stands.
std::string_view appendLowerCase(std::string& names, std::string_view name) {
  const std::size_t start = names.size();
  for (const char c : name) {
    names += base::toLowerAscii(c);
  }
  return std::string_view(names).substr(start);
}

nghttp2_nv field(std::string_view name, std::string_view value) {
  return {reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
          reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
          value.size(), NGHTTP2_NV_FLAG_NONE};
}

}  // namespace

const std::vector<nghttp2_nv>& ResponseFields::fill(const http::Response& answer) {
  status_ = std::to_string(answer.status);
  length_ = std::to_string(answer.body.size());
  names_.clear();
  cleaned_.clear();
  list_.clear();
  const auto& headers = answer.headers.fields();
  std::size_t nameBytes = 0;
  for (const http::Headers::Field& header : headers) {
    nameBytes += header.name.size();
  }
  // An append beyond this room would move the buffer and leave earlier names dangling; skipped
  // fields only make the sum too large.
  names_.reserve(nameBytes);
  list_.reserve(headers.size() + 2);
  list_.push_back(field(":status", status_));
  for (const http::Headers::Field& header : headers) {
    if (!isConnectionSpecific(header.name)) {
      list_.push_back(field(appendLowerCase(names_, header.name), cleanValue(header.value)));
    }
  }
  // The request's method plays no part here, so an answer to HEAD still tells its body's length.
  if (http::statusAllowsBody(answer.status)) {
    list_.push_back(field("content-length", length_));
  }
  return list_;
}

std::string_view ResponseFields::cleanValue(std::string_view value) {
  if (!hasLineBreak(value)) {
    return value;
  }
  // The list has room for every header, so as many strings suffice; a later reallocation would
  // move short strings and the bytes pointed to.
  if (cleaned_.capacity() < list_.capacity()) {
    cleaned_.reserve(list_.capacity());  // rarely needed; room for all before any is pointed to
  }
  std::string& clean = cleaned_.emplace_back();
  appendCleanFieldValue(clean, value);
  return clean;
}

}  // namespace lupre::protocol
