#include "http/media_type.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace lupre;

namespace {

// The media type of a value that is well-formed as a whole, else nullopt.
std::optional<std::string> wellFormedType(std::string_view value) {
  http::MediaTypeReading reading = http::readMediaType(value);
  if (reading.error) {
    return std::nullopt;
  }
  return reading.type;
}

TEST(ParseMediaType, AcceptsWellFormedValues) {
  const std::pair<std::string, std::string> cases[] = {
      {"application/x-www-form-urlencoded", "application/x-www-form-urlencoded"},
      {"Application/X-WWW-Form-URLEncoded", "application/x-www-form-urlencoded"},
      {"  text/html \t", "text/html"},
      {"\xC2\xA0text/html\xE3\x80\x80", "text/html"},  // Unicode white space around the type
      {"text", "text"},
      {"text/plain;charset=utf-8", "text/plain"},
      {"text/plain ; Charset = \"UTF-8\" ;format=flowed", "text/plain"},
      {"text/plain; a=\"\"", "text/plain"},
      {"text/plain; a=\"x;y=\\\"z\\\"\"", "text/plain"},
      {"text/plain;", "text/plain"},
      {"text/plain; charset=utf-8 ; ", "text/plain"},
      {"text/plain; a=1; A=1", "text/plain"},  // the same name twice with the same value
      {"text/plain; a*=1; a=2", "text/plain"},
      {"text/pla\xE2\x84\xAAn", "text/plakn"},  // U+212A lower-cases to "k"
      {"appl\xC4\xB0"
       "cation/json",
       "application/json"},  // U+0130 lower-cases to "i"
  };
  for (const auto& [in, type] : cases) {
    EXPECT_EQ(wellFormedType(in), type) << in;
  }
}

TEST(ParseMediaType, RefusesIllFormedValues) {
  const std::string cases[] = {
      "",
      "   ",
      "/plain",
      "text/",
      "text/plain/x",
      "text plain",
      "text/pl@in",
      "text/pl\xC3\xA4in",
      "\"text/plain\"",
      ";charset=utf-8",
      "text/plain; charset",
      "text/plain; charset=",
      "text/plain; =utf-8",
      "text/plain; charset=utf 8",
      "text/plain; charset=\"utf-8",
      "text/plain; a=\"x\r\ny\"",
      "text/plain;;",
      "text/plain; a=1,b=2",
      "text/plain charset=utf-8",
      "text/plain; a=1; A=2",
  };
  for (const std::string& in : cases) {
    EXPECT_EQ(wellFormedType(in), std::nullopt) << in;
  }
}

// A good type with bad parameters keeps the type, which decides whether a form body is read;
// a parameter given twice with different values loses it.
TEST(ReadMediaType, KeepsTheTypeOnlyWhenTheTypeItselfIsGood) {
  struct Case {
    std::string in;
    std::string type;
    bool wellFormed;
  };
  const Case cases[] = {
      {"application/x-www-form-urlencoded; charset", "application/x-www-form-urlencoded", false},
      {"application/x-www-form-urlencoded;;", "application/x-www-form-urlencoded", false},
      {"application/x-www-form-urlencoded; a=1; a=2", "", false},
      {"application/x-www-form-urlencoded; a=\"1\"; a=1", "application/x-www-form-urlencoded",
       true},
      {"application/x-www-form-urlencoded/; a=1", "", false},
  };
  for (const Case& c : cases) {
    const http::MediaTypeReading reading = http::readMediaType(c.in);
    EXPECT_EQ(reading.type, c.type) << c.in;
    EXPECT_EQ(!reading.error, c.wellFormed) << c.in;
  }
}

}  // namespace
