/*
 * Feeds byte strings to the decoder and compares the outcome exactly: accepted input with the
 * whole table it gives, refused input with the full text of its fault. The accepted cases fix how
 * repeated names, null values, escapes and invalid UTF-8 end up in the table. The refused ones fix
 * which fault is reported and at which offset.
 */
#include "registry/machine_file_decoder.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace lupre;

namespace {

// Stands in the expected tables for an unpaired surrogate escape or for a single invalid byte.
const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD

// A name that occurs twice in the bytes appears once in the table, with the value that came last,
// even if that was null.
struct Accepted {
  std::string bytes;
  registry::MachineTable table;
};

TEST(DecodeMachineFile, ReadsTheFirstValueByTheReadingRules) {
  const Accepted cases[] = {
      {"{}", {}},
      {"null", {}},
      {"{\"PC\":\"00-11-22-AA-BB-CC\"}\n", {{"PC", "00-11-22-AA-BB-CC"}}},
      {" \t\r\n{ \"a\" :\t\"1\" ,\n\"b\":\r\"2\" } ", {{"a", "1"}, {"b", "2"}}},
      // Only the first value counts; what follows is not examined.
      {"{\"a\":\"1\"}{\"b\":\"2\"}", {{"a", "1"}}},
      {"{\"a\":\"1\"} stray text [", {{"a", "1"}}},
      {"null{\"b\":\"2\"}", {}},
      {"{\"a\":\"1\",\"b\":\"2\",\"a\":\"3\"}", {{"a", "3"}, {"b", "2"}}},
      {"{\"a\":null}", {{"a", ""}}},
      {"{\"a\":\"1\",\"a\":null}", {{"a", ""}}},
      {"{\"\":\"\"}", {{"", ""}}},
      // Names arriving out of order still land in the table.
      {"{\"b\":\"2\",\"a\":\"1\",\"c\":\"3\"}", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {R"({"\u003cpc\u003e \u0026 \"q\" \\ \/":"\b\f\n\r\t\u00e9\u00E9\ud83d\ude00"})",
       {{"<pc> & \"q\" \\ /", "\b\f\n\r\t\xC3\xA9\xC3\xA9\xF0\x9F\x98\x80"}}},
      {"{\"\xE2\x80\xA8 PC \xC3\xA9\x7F\":\"x\"}", {{"\xE2\x80\xA8 PC \xC3\xA9\x7F", "x"}}},
      // Lone surrogate escapes: each becomes U+FFFD, an escape after it is read on its own.
      {R"({"a":"\ud800"})", {{"a", replacement}}},
      {R"({"a":"\udc00x"})", {{"a", replacement + "x"}}},
      {R"({"a":"\ud800\u0041"})", {{"a", replacement + "A"}}},
      {R"({"a":"\ud800\ud800\udc00"})", {{"a", replacement + "\xF0\x90\x80\x80"}}},
      {R"({"a":"\udc00\ud800"})", {{"a", replacement + replacement}}},
      // Each byte that is not part of valid UTF-8 is one U+FFFD.
      {"{\"\xFF\":\"a\xC3(\"}", {{replacement, "a" + replacement + "("}}},
      {"{\"a\":\"\xE2\x82\"}", {{"a", replacement + replacement}}},
      {"{\"a\":\"\xED\xA0\x80\"}", {{"a", replacement + replacement + replacement}}},
      {"{\"a\":\"\xC0\xAF\"}", {{"a", replacement + replacement}}},
  };
  for (const auto& [bytes, table] : cases) {
    const auto decoded = registry::decodeMachineFile(bytes);
    // ASSERT leaves the test at the first refusal, so value() below is reached only for a decoded
    // table.
    ASSERT_TRUE(decoded.ok()) << bytes << " -> " << decoded.error().text();
    EXPECT_EQ(decoded.value(), table) << bytes;
  }
}

// The fault is the bare decoder text; readMachineFile puts "decode", the path and a colon in front
// of it.
struct Refused {
  std::string bytes;
  std::string fault;
};

TEST(DecodeMachineFile, RefusesEverythingElseWithItsFault) {
  const Refused cases[] = {
      {"", "unexpected end of input, expected a JSON value"},
      {" \t\r\n ", "unexpected end of input, expected a JSON value"},
      {"\xEF\xBB\xBF{}", "invalid byte 0xef at offset 0, expected a JSON value"},
      {"\v{}", "invalid byte 0x0b at offset 0, expected a JSON value"},
      {"[]", "the machine list is an array, not an object"},
      {"\"PC\"", "the machine list is a string, not an object"},
      {"42", "the machine list is a number, not an object"},
      {"-1", "the machine list is a number, not an object"},
      {"false", "the machine list is a boolean, not an object"},
      {"nul", "invalid character 'n' at offset 0, expected a JSON value"},
      {"{\"a\":1}", "member \"a\" holds a number, not a string or null"},
      {"{\"a\":", "unexpected end of input, expected a string or null"},
      {"{\"a\":\"1\",\"b\":true}", "member \"b\" holds a boolean, not a string or null"},
      {"{\"a\":[\"1\"]}", "member \"a\" holds an array, not a string or null"},
      {"{\"a\":{}}", "member \"a\" holds an object, not a string or null"},
      {"{\"<{}>\":0}", "member \"\\u003c{}\\u003e\" holds a number, not a string or null"},
      {"{\"a\":nil}", "invalid character 'n' at offset 5, expected a string or null"},
      {"{\"a\":\"1\",}", "invalid character '}' at offset 9, expected a member name"},
      {"{,}", "invalid character ',' at offset 1, expected a member name"},
      {"{'a':'1'}", "invalid character ''' at offset 1, expected a member name"},
      {"{\"a\" \"1\"}", "invalid character '\"' at offset 5, expected ':'"},
      {"{\"a\":\"1\" \"b\":\"2\"}", "invalid character '\"' at offset 9, expected ',' or '}'"},
      {"{\"a\":\"1\"/**/}", "invalid character '/' at offset 8, expected ',' or '}'"},
      {"{\"a\":\"1\"", "unexpected end of input, expected ',' or '}'"},
      {"{\"a\":\"1", "unexpected end of input, expected the end of the string"},
      {"{\"a\":\"1\x01\"}",
       "invalid byte 0x01 at offset 7, expected no control character in a string"},
      {"{\"a\":\"\\x\"}", "invalid character 'x' at offset 7, expected an escape sequence"},
      {"{\"a\":\"\\u12\"}", "invalid character '\"' at offset 10, expected a hexadecimal digit"},
      {"{\"a\":\"\\ud800\\u12\"}",
       "invalid character '\"' at offset 16, expected a hexadecimal digit"},
  };
  for (const auto& [bytes, fault] : cases) {
    const auto decoded = registry::decodeMachineFile(bytes);
    ASSERT_FALSE(decoded.ok()) << bytes;
    // Comparing the whole text pins the wording, the offset and the expectation together, so a
    // change to any of them in the decoder shows up here.
    EXPECT_EQ(decoded.error().text(), fault) << bytes;
  }
}

}  // namespace
