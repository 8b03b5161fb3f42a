// The JSON writer: the input's lines become an object holding one array of strings (an empty
// line a null) and, keyed by the first line, the second. Boost.JSON reads it back to the same
// strings, each byte that is not valid UTF-8 as U+FFFD; no raw < > & or line separator is left
// that could end a script element the text stands in.
#include <boost/json/parse.hpp>

#include "support/decoders.hpp"
#include "support/input.hpp"
#include "text/json.hpp"
#include "text/utf8.hpp"

using namespace lupre;

namespace {

// The text as the writer promises to keep it.
std::string withReplacements(std::string_view value) {
  std::string text;
  while (!value.empty()) {
    const text::Utf8Step step = text::decodeUtf8(value);
    text.append(step.valid ? value.substr(0, step.length) : "\xEF\xBF\xBD");
    value.remove_prefix(step.length);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = fuzz::splitLines(fuzz::bytesOf(data, size), 64);
  std::string out;
  text::JsonWriter writer(out);
  writer.beginObject();
  writer.key("lines");
  writer.beginArray();
  for (const std::string_view line : lines) {
    if (line.empty()) {
      writer.null();
    } else {
      writer.string(line);
    }
  }
  writer.endArray();
  const std::string key = lines[0] == "lines" ? "other" : std::string(lines[0]);
  writer.key(key);
  writer.string(lines.size() > 1 ? lines[1] : "");
  writer.endObject();
  writer.finish();

  fuzz::require(out.find_first_of("<>&") == std::string::npos, "raw < > or & in JSON");
  fuzz::require(out.find("\xE2\x80\xA8") == std::string::npos &&
                    out.find("\xE2\x80\xA9") == std::string::npos,
                "raw line separator in JSON");
  boost::system::error_code code;
  const boost::json::value value = boost::json::parse(out, code);
  fuzz::require(!code && value.is_object(), "writer output is not a JSON object");
  const boost::json::object& object = value.get_object();
  const boost::json::array& read = object.at("lines").as_array();
  fuzz::require(read.size() == lines.size(), "array length differs");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      fuzz::require(read[i].is_null(), "null not read back");
    } else {
      fuzz::require(read[i].is_string() && read[i].get_string() == withReplacements(lines[i]),
                    "string not read back");
    }
  }
  const boost::json::value* second = object.if_contains(withReplacements(key));
  fuzz::require(second != nullptr && second->is_string() &&
                    second->get_string() ==
                        withReplacements(lines.size() > 1 ? lines[1] : std::string_view()),
                "member not read back");
  return 0;
}
