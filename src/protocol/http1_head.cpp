#include "protocol/http1_head.hpp"

#include "base/ascii.hpp"
#include "http/answers.hpp"
#include "protocol/field_value.hpp"

namespace lupre::protocol {

namespace {

void appendField(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  appendCleanFieldValue(out, value);
  out += "\r\n";
}

}  // namespace

void appendHead(std::string& out, unsigned version, int status, const http::Headers& fields,
                std::span<const HeadField> framing) {
  out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  const std::string_view reason = http::statusText(status);
  out += reason.empty() ? "status code " + std::to_string(status) : std::string(reason);
  out += "\r\n";
  for (const http::Headers::Field& field : fields.fields()) {
    if (!base::equalsIgnoringCase(field.name, "Connection")) {
      appendField(out, field.name, field.value);
    }
  }
  for (const HeadField& field : framing) {
    appendField(out, field.name, field.value);
  }
  out += "\r\n";
}

}  // namespace lupre::protocol
