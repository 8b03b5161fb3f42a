#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lupre::text {

// Appends `value` as a JSON string: quotes, \" \\ \b \f \n \r \t, other control characters
// as \u00XX, <, > and & as \u003c, \u003e and \u0026, U+2028 and U+2029 escaped, and every
// byte that is not valid UTF-8 as \ufffd.
void appendJsonString(std::string& out, std::string_view value);

// Writes one compact JSON text (no white space between tokens) into `out`; commas are
// placed by the writer.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  void string(std::string_view value);
  void null();
  // Ends the JSON text with its line feed.
  void finish();

 private:
  void beforeValue();

  std::string& out_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool afterKey_ = false;
};

}  // namespace lupre::text
