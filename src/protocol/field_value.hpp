#pragma once

#include <string>
#include <string_view>

namespace lupre::protocol {

// A line break in an answer's field value would end the field early and let the rest pass for
// fields of its own (response splitting). Both protocols write values through these: each
// carriage return and line feed becomes a blank.
bool hasLineBreak(std::string_view value);
void appendCleanFieldValue(std::string& out, std::string_view value);

}  // namespace lupre::protocol
