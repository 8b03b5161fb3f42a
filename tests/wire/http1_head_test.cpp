// The HTTP/1.x answer head and the pieces both protocols share, without a socket.
#include "protocol/http1_head.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/field_value.hpp"
#include "protocol/request_target.hpp"

using namespace lupre;

namespace {

using protocol::HeadField;

// Uses add, so a name given twice stays two fields; the first case below needs both of its
// Set-Cookie lines.
http::Headers headersOf(const std::vector<http::Headers::Field>& fields) {
  http::Headers headers;
  for (const auto& field : fields) {
    headers.add(field.name, field.value);
  }
  return headers;
}

TEST(Http1Head, WritesStatusLineFieldsInOrderFramingAndTheEmptyLine) {
  struct Case {
    // Major and minor digit in one number: 11 is written as HTTP/1.1, 10 as HTTP/1.0.
    unsigned version;
    int status;
    std::vector<http::Headers::Field> fields;
    // Written after the handler's fields. A Connection field here displaces theirs: in the 204
    // case "close" goes out, "keep-alive" is dropped and X-A stays.
    std::vector<HeadField> framing;
    std::string head;
  };
  const Case cases[] = {
      {11,
       200,
       {{"Content-Type", "text/plain"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}},
       {{"Content-Length", "5"}},
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\n"
       "Content-Length: 5\r\n\r\n"},
      {10,
       404,
       {},
       {{"Content-Length", "0"}, {"Connection", "keep-alive"}},
       "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n"},
      {11, 100, {}, {}, "HTTP/1.1 100 Continue\r\n\r\n"},
      {11, 599, {}, {}, "HTTP/1.1 599 status code 599\r\n\r\n"},
      // A handler's own Connection field gives way to the connection's decision.
      {11,
       204,
       {{"Connection", "keep-alive"}, {"X-A", "1"}},
       {{"Connection", "close"}},
       "HTTP/1.1 204 No Content\r\nX-A: 1\r\nConnection: close\r\n\r\n"},
      // Line breaks in values must not start fields of their own.
      {11,
       302,
       {{"Location", "/a\r\nSet-Cookie: evil=1"}, {"X-B", "x\ny\rz"}},
       {},
       "HTTP/1.1 302 Found\r\nLocation: /a  Set-Cookie: evil=1\r\nX-B: x y z\r\n\r\n"},
  };
  for (const Case& c : cases) {
    // The head is appended: text already in the string must still stand in front of it.
    std::string head = "kept|";
    protocol::appendHead(head, c.version, c.status, headersOf(c.fields), c.framing);
    EXPECT_EQ(head, "kept|" + c.head);
  }
}

TEST(FieldValue, LineBreaksBecomeBlanksAndNothingElseChanges) {
  EXPECT_FALSE(protocol::hasLineBreak("plain value; q=1\t\x7f"));
  EXPECT_TRUE(protocol::hasLineBreak("a\rb"));
  EXPECT_TRUE(protocol::hasLineBreak("a\nb"));
  std::string out;
  // The length is explicit because the NUL would otherwise end the literal. CR and LF each become
  // one blank, so six bytes stay six, and the NUL passes unchanged.
  protocol::appendCleanFieldValue(out, std::string("a\r\nb\0c", 6));
  EXPECT_EQ(out, std::string("a  b\0c", 6));
}

TEST(RequestTarget, FillsPathRawPathAndQueryOrRefuses) {
  struct Case {
    std::string method;
    std::string target;
    bool valid;
    std::string path;
    // Filled only where decoding loses something: "/a%20b" leaves it empty, but "/a%2fb" decodes
    // to "/a/b", where the encoded slash looks like a separator, so the original is kept.
    std::string rawPath;
    std::string rawQuery;
  };
  // An absolute target loses its scheme and host. Refused are an escape that is not hexadecimal
  // and a GET target with no leading slash.
  const Case cases[] = {
      {"GET", "/a%20b?x=1&y", true, "/a b", "", "x=1&y"},
      {"GET", "/a%2fb", true, "/a/b", "/a%2fb", ""},
      {"GET", "http://example.org/p?q", true, "/p", "", "q"},
      {"GET", "/a%zz", false, "", "", ""},
      {"GET", "echo", false, "", "", ""},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so the empty strings expected after a refusal cannot be hidden by an
    // earlier target's values.
    http::Request request;
    request.method = c.method;
    request.target = c.target;
    ASSERT_EQ(protocol::applyTarget(request), c.valid) << c.target;
    EXPECT_EQ(request.path, c.path) << c.target;
    EXPECT_EQ(request.rawPath, c.rawPath) << c.target;
    EXPECT_EQ(request.rawQuery, c.rawQuery) << c.target;
  }
}

}  // namespace
