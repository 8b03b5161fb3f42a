/*
 * Checks http::findCookie, which searches the Cookie fields of a request for a name and gives its
 * value, or nothing. The cases cover splitting at semicolons, quoted values, forbidden bytes,
 * repeated names and the limit on the number of cookies. An empty result and an empty value are
 * different outcomes, so the tables use optional strings.
 */
#include "http/cookies.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace lupre;

namespace {

// Each entry becomes a Cookie field of its own, in order. The Accept field comes first to show
// that other headers are passed over.
std::optional<std::string> findSession(const std::vector<std::string>& cookieFields) {
  http::Request request;
  request.headers.add("Accept", "text/html");
  for (const std::string& field : cookieFields) {
    request.headers.add("Cookie", field);
  }
  return http::findCookie(request, "session");
}

struct Case {
  std::vector<std::string> fields;
  std::optional<std::string> value;
};

TEST(FindCookie, ReadsTheFirstWellFormedCookieOfTheName) {
  // A malformed cookie is skipped and does not end the search: in "session=a\\b; session=second"
  // the backslash spoils the first value, so the second is found. Quotes are removed only as a
  // pair around the whole value; a lone one makes the cookie invalid. Names are case-sensitive.
  const Case cases[] = {
      {{}, std::nullopt},
      {{""}, std::nullopt},
      {{"session=abc"}, "abc"},
      {{" \t session = abc\r\n"}, " abc"},  // the value is not trimmed after the "="
      {{"a=1; session=abc; b=2"}, "abc"},
      {{";;session=abc;"}, "abc"},
      {{"session="}, ""},
      {{"session"}, ""},
      {{"session==x="}, "=x="},
      {{"session=\"abc\""}, "abc"},
      {{"session=\"\""}, ""},
      {{"session=\""}, std::nullopt},
      {{"session=\"abc"}, std::nullopt},
      {{"session=a\"b"}, std::nullopt},
      {{"session=a\\b"}, std::nullopt},
      {{"session=a,b (c) ~!"}, "a,b (c) ~!"},
      {{"session=a\x7f"}, std::nullopt},
      {{"session=a\tb"}, std::nullopt},
      {{"session=\xC3\xA4"}, std::nullopt},
      {{"Session=abc"}, std::nullopt},
      {{"SESSION=abc; session=def"}, "def"},
      {{"sess ion=abc"}, std::nullopt},
      {{"=abc"}, std::nullopt},
      // The first cookie that passes wins, even when a later one differs.
      {{"session=first; session=second"}, "first"},
      {{"session=a\\b; session=second"}, "second"},
      {{"session=\"bad; session=second"}, "second"},
      {{"a=1", "session=one", "session=two"}, "one"},
      {{"session=a\"b", "x=1; session=two"}, "two"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findSession(c.fields), c.value) << ::testing::PrintToString(c.fields);
  }
}

TEST(FindCookie, FindsOtherNamesTheSameWay) {
  http::Request request;
  // The header name is in lower case here, and the field is still found; only cookie names depend
  // on case.
  request.headers.add("cookie", "theme=dark; =anonymous; my pref=1; lang=\"de\"");
  EXPECT_EQ(http::findCookie(request, "lang"), "de");
  EXPECT_EQ(http::findCookie(request, "theme"), "dark");
  EXPECT_EQ(http::findCookie(request, "Theme"), std::nullopt);
  // Names that are no token never match, not even a name asked for that way.
  EXPECT_EQ(http::findCookie(request, ""), std::nullopt);
  EXPECT_EQ(http::findCookie(request, "my pref"), std::nullopt);
}

// Every ";" of every Cookie field counts towards the limit, empty pieces included.
TEST(FindCookie, TakesNoCookieFromMoreThan3000) {
  // A field with n semicolons counts as n + 1 pieces, so "session=abc" followed by 2999 of them
  // reaches exactly 3000.
  const std::string semicolons(2999, ';');
  const Case cases[] = {
      {{"session=abc" + semicolons}, "abc"},                         // 3000
      {{"session=abc;" + semicolons}, std::nullopt},                 // 3001
      {{semicolons.substr(1), "session=abc"}, "abc"},                // 2999 + 1
      {{semicolons.substr(1), "session=abc", "x=1"}, std::nullopt},  // 2999 + 1 + 1
  };
  for (const Case& c : cases) {
    // One piece too many loses even a valid cookie that stands first, so the limit covers the
    // request as a whole and does not just cut off the tail.
    EXPECT_EQ(findSession(c.fields), c.value);
  }
}

}  // namespace
