/*
 * Compares JSON output with exact bytes, both for single strings and for documents built by the
 * writer. String cases go through a helper that gives each one an empty buffer, so the expected
 * text includes both quotes. Writer cases send a sequence of calls into a string that the test
 * owns and read it only after finish(); the expected document then ends in a newline.
 */
#include "text/json.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace lupre;

namespace {

std::string quote(std::string_view value) {
  std::string out;
  text::appendJsonString(out, value);
  return out;
}

TEST(AppendJsonString, EscapesEachClassOfCharacter) {
  using namespace std::string_literals;
  // The s suffix keeps the literal's full length, so the NUL between a and b reaches the function;
  // without it the string would stop after the a.
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"pc-1 Büro", R"("pc-1 Büro")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\pc", R"("C:\\pc")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"\x01\x1f\x0b"s, R"("\u0001\u001f\u000b")"},
      {"a\0b"s, R"("a\u0000b")"},
      {"<b>&amp;", R"("\u003cb\u003e\u0026amp;")"},
      {"\x7f/'", "\"\x7f/'\""},
      {"\xE2\x80\xA8|\xE2\x80\xA9", R"("\u2028|\u2029")"},
      {"\xE2\x80\xAA\xEF\xBF\xBD", "\"\xE2\x80\xAA\xEF\xBF\xBD\""},  // U+202A, U+FFFD as such
      {"\xF0\x9F\x92\xBB", "\"\xF0\x9F\x92\xBB\""},
      {"\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},  // U+10FFFF, the last code point
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(quote(in), out) << in;
  }
}

TEST(AppendJsonString, ReplacesEachByteOfInvalidUtf8) {
  // One replacement is expected for each bad byte, not for each bad sequence: the three bytes ED
  // A0 80 give three. In E2 82 E2 82 AC the first two bytes are replaced, and the valid character
  // after them must survive whole.
  const std::pair<std::string, std::string> cases[] = {
      {"a\x80z", R"("a\ufffdz")"},                                 // lone continuation
      {"\xBF\xBF", R"("\ufffd\ufffd")"},                           // two continuations
      {"a\xC3", R"("a\ufffd")"},                                   // truncated at the end
      {"\xE2\x82z", R"("\ufffd\ufffdz")"},                         // truncated before ASCII
      {"\xE2\x82\xE2\x82\xAC", "\"\\ufffd\\ufffd\xE2\x82\xAC\""},  // truncated before a valid one
      {"\xC0\xAF", R"("\ufffd\ufffd")"},                           // overlong "/"
      {"\xE0\x80\xBC", R"("\ufffd\ufffd\ufffd")"},                 // overlong "<"
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},                 // surrogate U+D800
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},       // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd\ufffd")"},
      {"\xFF<", R"("\ufffd\u003c")"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(quote(in), out) << in;
  }
}

TEST(AppendJsonString, AppendsToWhatIsThere) {
  std::string out = "x:";
  text::appendJsonString(out, "a<b");
  EXPECT_EQ(out, R"(x:"a\u003cb")");
}

TEST(JsonWriter, PlacesCommasAndColonsInNestedContainers) {
  std::string out;
  text::JsonWriter json(out);
  json.beginArray();
  json.beginObject();
  json.key("PCName");
  json.string("pc1");
  json.key("MAC");
  json.string("00:11:22:33:44:55");
  json.key("Status");
  json.string("OK");
  json.endObject();
  json.beginObject();
  // Empty containers as member values: nothing may appear between their brackets, and the key that
  // follows must still get its comma.
  json.key("empty");
  json.beginObject();
  json.endObject();
  json.key("list");
  json.beginArray();
  json.endArray();
  json.key("nested");
  json.beginArray();
  json.null();
  json.string("x");
  json.beginArray();
  json.endArray();
  json.endArray();
  json.key("last");
  json.null();
  json.endObject();
  json.endArray();
  json.finish();
  EXPECT_EQ(out, R"([{"PCName":"pc1","MAC":"00:11:22:33:44:55","Status":"OK"},)"
                 R"({"empty":{},"list":[],"nested":[null,"x",[]],"last":null}])"
                 "\n");
}

TEST(JsonWriter, WritesTopLevelValuesAndEscapesKeys) {
  struct Case {
    // Lambdas without captures convert to this plain function pointer, so each case carries its
    // own sequence of writer calls.
    void (*write)(text::JsonWriter&);
    std::string expected;
  };
  const Case cases[] = {
      {[](text::JsonWriter& json) { json.null(); }, "null\n"},
      {[](text::JsonWriter& json) { json.string("a&b"); }, "\"a\\u0026b\"\n"},
      {[](text::JsonWriter& json) {
         json.beginObject();
         json.endObject();
       },
       "{}\n"},
      {[](text::JsonWriter& json) {
         json.beginObject();
         json.key("<pc>");
         json.string("\"");
         json.key("");
         json.string("");
         json.endObject();
       },
       "{\"\\u003cpc\\u003e\":\"\\\"\",\"\":\"\"}\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    text::JsonWriter json(out);
    c.write(json);
    json.finish();
    EXPECT_EQ(out, c.expected);
  }
}

// Long texts are scanned several bytes at a time; a byte that needs escaping must be found
// wherever it stands in such a stretch.
TEST(AppendJsonString, FindsEveryEscapeAtEveryPositionOfALongText) {
  const std::pair<std::string, std::string> escapes[] = {
      {"\"", "\\\""},      {"\\", "\\\\"},      {"<", "\\u003c"},
      {">", "\\u003e"},    {"&", "\\u0026"},    {"\n", "\\n"},
      {"\x1f", "\\u001f"}, {"\xff", "\\ufffd"}, {"\xe2\x80\xa8", "\\u2028"},
  };
  for (const auto& [raw, escaped] : escapes) {
    // Positions 0 to 24 put the escape before, between and after the 24 plain bytes, both ends
    // included.
    for (std::size_t position = 0; position <= 24; ++position) {
      std::string text(24, 'a');
      text.insert(position, raw);
      std::string expected(26, 'a');  // the same plain bytes, in quotes
      expected.front() = '"';
      expected.back() = '"';
      // One further than in the input, because the opening quote comes first: for position 0 the
      // escape goes in at index 1, and for position 24 at index 25, just before the closing quote.
      expected.insert(position + 1, escaped);
      std::string out;
      text::appendJsonString(out, text);
      EXPECT_EQ(out, expected) << "at " << position;
    }
  }
}

}  // namespace
