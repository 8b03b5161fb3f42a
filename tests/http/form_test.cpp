/*
 * Feeds hand-built requests to readForm and compares the decoded fields, their order and the
 * reported error. The tables of cases go through expectForm, which builds its requests with
 * makeRequest; the size limit and the lookup by name are checked directly. Body fields come before
 * query fields, and a fault in one place does not discard the good fields found elsewhere.
 */
#include "http/form.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/limits.hpp"

using namespace lupre;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view urlEncoded = "application/x-www-form-urlencoded";

// Each content type becomes a header field of its own, so an empty list gives a request without
// Content-Type, while a list holding "" gives one whose field is empty. Both occur in the cases
// below.
http::Request makeRequest(std::string method, const std::vector<std::string_view>& contentTypes,
                          std::string body, std::string query) {
  http::Request request;
  request.method = std::move(method);
  for (const std::string_view contentType : contentTypes) {
    request.headers.add("Content-Type", std::string(contentType));
  }
  request.body = std::move(body);
  request.rawQuery = std::move(query);
  return request;
}

// The last member is the one error that the form reports; {} there is nullopt and demands a
// reading without fault.
struct Case {
  std::string method;
  std::vector<std::string_view> contentTypes;
  std::string body;
  std::string query;
  Fields fields;
  std::optional<std::string> error;
};

// The fields are compared as an ordered list, so a repeated name must keep every value in its
// place.
void expectForm(const Case& c) {
  const http::Form form = http::readForm(makeRequest(c.method, c.contentTypes, c.body, c.query));
  EXPECT_EQ(form.fields, c.fields) << c.method << " body " << c.body << " query " << c.query;
  EXPECT_EQ(form.error, c.error) << c.method << " body " << c.body << " query " << c.query;
}

TEST(ReadForm, DecodesFieldsOfBodyThenQuery) {
  // n=My+PC%2b%2F%c3%a4%3B shows the decoding: the plus is a blank, hex digits may have either
  // case, and an escaped semicolon is data. Empty pieces between ampersands vanish, and a name
  // without an equals sign gets an empty value. Only the first equals sign splits, so d==e is d
  // with the value "=e".
  const Case cases[] = {
      {"POST", {urlEncoded}, "name=pc1&mac=00:11", "", {{"name", "pc1"}, {"mac", "00:11"}}, {}},
      {"POST",
       {urlEncoded},
       "name=body",
       "name=query&x=1",
       {{"name", "body"}, {"name", "query"}, {"x", "1"}},
       {}},
      {"GET", {}, "", "n=My+PC%2b%2F%c3%A4%3B", {{"n", "My PC+/\xC3\xA4;"}}, {}},
      {"GET", {}, "", "&&a&b=&=c&d==e&", {{"a", ""}, {"b", ""}, {"", "c"}, {"d", "=e"}}, {}},
      {"GET", {}, "", "%41%62=%7e", {{"Ab", "~"}}, {}},
      {"PUT", {urlEncoded}, "a=1", "", {{"a", "1"}}, {}},
      {"PATCH", {urlEncoded}, "a=1", "", {{"a", "1"}}, {}},
  };
  for (const Case& c : cases) {
    expectForm(c);
  }
}

TEST(ReadForm, LeavesOutMalformedFieldsAndNotesTheFirstFault) {
  // A faulty field is dropped whole and reading goes on after the next ampersand: a=1;b=2&c=3
  // keeps only c. The body is read first, so its fault is the one reported when the query has one
  // too, and a semicolon in the body gets the same "in query" message. The literal with \xFF is
  // split because the hex escape would otherwise take in the 1 that follows.
  const Case cases[] = {
      {"GET", {}, "", "a=1;b=2&c=3", {{"c", "3"}}, "invalid semicolon separator in query"},
      {"GET", {}, "", "a=x;", {}, "invalid semicolon separator in query"},
      {"POST",
       {urlEncoded},
       "name=a;b&mac=1",
       "x=2",
       {{"mac", "1"}, {"x", "2"}},
       "invalid semicolon separator in query"},
      {"GET", {}, "", "a=%zz&b=2", {{"b", "2"}}, "invalid URL escape \"%zz\""},
      {"GET", {}, "", "b=2&a=%4", {{"b", "2"}}, "invalid URL escape \"%4\""},
      {"GET", {}, "", "%=1", {}, "invalid URL escape \"%\""},
      {"GET",
       {},
       "",
       "a=%\xFF"
       "1",
       {},
       "invalid URL escape \"%\\xff1\""},
      {"GET", {}, "", "a=%1g%zz", {}, "invalid URL escape \"%1g\""},
      {"POST", {urlEncoded}, "a;b", "%zz", {}, "invalid semicolon separator in query"},
      {"POST", {urlEncoded}, "%zz", "a;b", {}, "invalid URL escape \"%zz\""},
  };
  for (const Case& c : cases) {
    expectForm(c);
  }
}

TEST(ReadForm, ReadsTheBodyOnlyForUrlEncodedPostPutAndPatch) {
  // The first Content-Type field decides: text/plain followed by the form type leaves the body
  // unread. The media type is matched without regard to case but the method is not, so "post"
  // reads no body. Whatever becomes of the body, the query is still read.
  const Case cases[] = {
      {"POST", {"Application/X-WWW-Form-URLEncoded ; charset=UTF-8"}, "a=1", "", {{"a", "1"}}, {}},
      {"POST", {}, "a=1", "q=2", {{"q", "2"}}, {}},
      {"POST", {""}, "a=1", "q=2", {{"q", "2"}}, {}},
      {"POST", {"multipart/form-data; boundary=x"}, "a=1", "q=2", {{"q", "2"}}, {}},
      {"POST", {"text/plain"}, "a=1", "", {}, {}},
      {"POST", {"text/plain", urlEncoded}, "a=1", "", {}, {}},
      {"GET", {urlEncoded}, "a=1", "q=2", {{"q", "2"}}, {}},
      {"DELETE", {urlEncoded}, "a=1", "", {}, {}},
      {"post", {urlEncoded}, "a=1", "", {}, {}},
      // An ill-formed type is a fault of the form only where a body could be read.
      {"POST",
       {"text/plain/x"},
       "a=1",
       "q=2",
       {{"q", "2"}},
       "unexpected content after media subtype"},
      {"POST", {"text plain"}, "a=1", "q=2", {{"q", "2"}}, "expected slash after first token"},
      {"GET", {"text/plain/x"}, "a=1", "q=2", {{"q", "2"}}, {}},
      // A good type with bad parameters still has its body read; the fault stays.
      {"POST",
       {"application/x-www-form-urlencoded; charset"},
       "a=1",
       "q=2",
       {{"a", "1"}, {"q", "2"}},
       "invalid media parameter"},
      {"POST",
       {"application/x-www-form-urlencoded; a=1; a=2"},
       "a=1",
       "q=2",
       {{"q", "2"}},
       "duplicate parameter name"},
  };
  for (const Case& c : cases) {
    expectForm(c);
  }
}

TEST(ReadForm, AcceptsTheLargestBodyAndRefusesALargerOne) {
  // The largest body the server keeps.
  const std::size_t maxBodySize = protocol::Limits{}.maxBodySize;
  // The texts "a=" and "&b" take two bytes each, which leaves maxBodySize - 4 for the value. The
  // short field at the end shows that nothing was cut off.
  std::string largest = "a=" + std::string(maxBodySize - 4, 'x') + "&b";
  ASSERT_EQ(largest.size(), maxBodySize);
  http::Form form = http::readForm(makeRequest("POST", {urlEncoded}, std::move(largest), ""));
  EXPECT_EQ(form.error, std::nullopt);
  ASSERT_EQ(form.fields.size(), 2u);
  EXPECT_EQ(form.fields[0].second.size(), maxBodySize - 4);
  EXPECT_EQ(form.fields[1], (std::pair<std::string, std::string>("b", "")));

  http::Request tooLarge = makeRequest("POST", {urlEncoded}, "", "q=1");
  // The flag is enough for the refusal: the body here is empty, and the query field is still read.
  tooLarge.bodyTooLarge = true;
  form = http::readForm(tooLarge);
  EXPECT_EQ(form.error, "http: POST too large");
  EXPECT_EQ(form.fields, (Fields{{"q", "1"}}));

  // The limit concerns form bodies only.
  tooLarge.headers.set("Content-Type", "application/octet-stream");
  form = http::readForm(tooLarge);
  EXPECT_EQ(form.error, std::nullopt);
  EXPECT_EQ(form.fields, (Fields{{"q", "1"}}));
}

TEST(FormValue, GivesTheFirstValueOrTheEmptyText) {
  // Names are matched with case, so "Name" is a field apart from "name", and the body's "first"
  // comes before the query's "second". An empty mac and a missing field both give the empty text;
  // only the list of fields tells them apart.
  const http::Form form = http::readForm(
      makeRequest("POST", {urlEncoded}, "name=first&mac=&Name=other", "name=second"));
  EXPECT_EQ(form.value("name"), "first");
  EXPECT_EQ(form.value("Name"), "other");
  EXPECT_EQ(form.value("mac"), "");
  EXPECT_EQ(form.value("missing"), "");
}

}  // namespace
