/*
 * Appends the head of an HTTP/1.x response to a string: status line, the answer's fields, the
 * caller's framing fields, then the blank line that ends it.
 */
#include "wire/http1_head.hpp"

#include "http/answers.hpp"
#include "wire/field_value.hpp"

namespace http {

namespace {

void appendField(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ": ";
  appendCleanFieldValue(out, value);
  out += "\r\n";
}

}  // namespace

void appendHead(std::string& out, unsigned version, int status, const Headers& fields,
                std::span<const HeadField> framing) {
  out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  const std::string_view reason = statusText(status);
  // If statusText has nothing for 799, the line reads "799 status code 799".
  out += reason.empty() ? "status code " + std::to_string(status) : std::string(reason);
  out += "\r\n";
  for (const Headers::Field& field : fields.fields()) {
    // Dropped in any letter case: only framing may say whether the connection stays open.
    if (!equalsIgnoringCase(field.name, "Connection")) {
      appendField(out, field.name, field.value);
    }
  }
  for (const HeadField& field : framing) {
    appendField(out, field.name, field.value);
  }
  out += "\r\n";
}

}  // namespace http
