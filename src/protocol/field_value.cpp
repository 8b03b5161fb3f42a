#include "protocol/field_value.hpp"

namespace lupre::protocol {

bool hasLineBreak(std::string_view value) {
  return value.find_first_of("\r\n") != std::string_view::npos;
}

void appendCleanFieldValue(std::string& out, std::string_view value) {
  for (const char c : value) {
    out += (c == '\r' || c == '\n') ? ' ' : c;
  }
}

}  // namespace lupre::protocol
