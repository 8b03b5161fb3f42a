// The HTTP/1.x session without a socket: the test is the connection, and the client, which
// sends and reads as slowly as it likes.
#include "protocol/http1_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "base/memory_pool.hpp"
#include "http/complete_response.hpp"
#include "support/temp_dir.hpp"

using namespace lupre;

namespace {

using Next = protocol::Http1Session::Next;

// Drives a session as a connection does: the input arrives in pieces of `readPace` bytes, each
// request is answered by `answer`, and the output is taken `writePace` bytes at a time. Returns
// what the client read, up to the session's end or until the input is used up.
struct Driver {
  std::function<void(http::Response&, const http::Request&)> answer;
  std::size_t readPace = SIZE_MAX;
  std::size_t writePace = SIZE_MAX;

  std::string run(protocol::Http1Session& session, std::string_view input) {
    std::string written;
    for (;;) {
      switch (session.next()) {
        case Next::read: {
          if (input.empty()) {
            return written;
          }
          const boost::asio::mutable_buffer room = session.readBuffer();
          const std::size_t n = std::min({readPace, input.size(), room.size()});
          input.copy(static_cast<char*>(room.data()), n);
          input.remove_prefix(n);
          session.received(n);
          break;
        }
        case Next::dispatch:
          // While a handler runs, nothing more is read: a client holds one request here.
          EXPECT_EQ(session.next(), Next::wait);
          answer(*session.response(), *session.request());
          http::completeResponse(*session.response());
          session.answered();
          break;
        case Next::write: {
          std::size_t n = writePace;
          for (const boost::asio::const_buffer& piece : session.output()) {
            const std::size_t taken = std::min(n, piece.size());
            written.append(static_cast<const char*>(piece.data()), taken);
            n -= taken;
            if (n == 0) {
              break;
            }
          }
          session.sent(std::min(writePace, boost::asio::buffer_size(session.output())));
          break;
        }
        case Next::wait:
          ADD_FAILURE() << "waits with nothing to wait for";
          return written;
        case Next::linger:
        case Next::close:
          return written + "|end";
      }
    }
  }
};

std::string withoutDate(const std::string& answer) {
  return std::regex_replace(answer, std::regex("Date: [^\r]*\r\n"), "");
}

// Where two long answers part, with a little of each from there on; empty when they are equal.
std::string difference(const std::string& got, const std::string& expected) {
  const auto [at, _] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  if (got.size() == expected.size() && at == got.end()) {
    return {};
  }
  const auto offset = static_cast<std::size_t>(at - got.begin());
  return "at byte " + std::to_string(offset) + ": got \"" + got.substr(offset, 40) +
         "\", expected \"" + expected.substr(offset, 40) + "\"";
}

class Http1SessionTest : public ::testing::Test {
 protected:
  Http1SessionTest() {
    std::string content(100000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
      content[i] = static_cast<char>(i * 7 % 251);
    }
    testing_support::writeFile(directory / "data.bin", content);
    fileContent = content;
    file = std::make_shared<const base::File>(
        base::File::openForReading((directory / "data.bin").string()).value());
    driver.answer = [this](http::Response& response, const http::Request& request) {
      response.headers.set("Content-Type", "text/plain");
      if (request.path == "/file") {
        // More than one chunk of the file, between two texts.
        response.body.write("<");
        response.body.writeFile({file, 3, 90000});
        response.body.write(">");
      } else {
        response.body.write("path=" + request.path + " body=" + request.body);
      }
    };
  }

  std::string expectedFileAnswer() const {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 90002\r\n\r\n<" +
           fileContent.substr(3, 90000) + ">";
  }

  const protocol::Limits limits;
  testing_support::TempDir directory;
  std::string fileContent;
  std::shared_ptr<const base::File> file;
  Driver driver;
};

// Pipelined requests, one with a body and a 100-continue, one with a file stretch, answered in
// order to a client that sends and reads a few bytes at a time: the answers arrive whole and
// byte for byte as to a fast client.
TEST_F(Http1SessionTest, ASlowClientGetsEveryAnswerWholeAndInOrder) {
  const std::string requests =
      "POST /a HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc"
      "GET /file HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const std::string expected =
      "HTTP/1.1 100 Continue\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 16\r\n\r\npath=/a body=abc" +
      expectedFileAnswer() +
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 13\r\n"
      "Connection: close\r\n\r\npath=/b body=|end";
  struct Pace {
    std::size_t read;
    std::size_t write;
  };
  for (const Pace pace : {Pace{SIZE_MAX, SIZE_MAX}, Pace{1, 3}, Pace{5, 7}, Pace{64, 4096}}) {
    protocol::Http1Session session(limits, {"192.0.2.1:1234", false});
    driver.readPace = pace.read;
    driver.writePace = pace.write;
    EXPECT_EQ(difference(withoutDate(driver.run(session, requests)), expected), "")
        << pace.read << " " << pace.write;
  }
}

// An HTTP/1.0 message with a transfer coding has framing that an HTTP/1.0 hop in between may
// read otherwise: it is answered, and then the connection ends, whatever it asked for; the
// request behind it is never read. The same request over HTTP/1.1, or HTTP/1.0 framed by
// its length, keeps the connection.
TEST_F(Http1SessionTest, AnHttp10RequestWithATransferCodingEndsItsConnection) {
  const std::string second = "GET /b HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string secondAnswer =
      "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 13\r\n\r\npath=/b body=";
  struct Case {
    const char* what;
    std::string first;
    std::string expected;
  };
  const Case cases[] = {
      {"HTTP/1.0, chunked, keep-alive",
       "POST /a HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n"
       "3\r\nabc\r\n0\r\n\r\n",
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 16\r\n\r\n"
       "path=/a body=abc|end"},
      {"HTTP/1.0, chunked, no Connection field",
       "POST /a HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 16\r\n\r\n"
       "path=/a body=abc|end"},
      {"HTTP/1.0, length, keep-alive",
       "POST /a HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\nabc",
       "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 16\r\n"
       "Connection: keep-alive\r\n\r\npath=/a body=abc" +
           secondAnswer},
      {"HTTP/1.1, chunked",
       "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
       "3\r\nabc\r\n0\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 16\r\n\r\n"
       "path=/a body=abc" +
           secondAnswer},
  };
  for (const Case& c : cases) {
    protocol::Http1Session session(limits, {"192.0.2.1:1234", false});
    EXPECT_EQ(withoutDate(driver.run(session, c.first + second)), c.expected) << c.what;
  }
}

// A file shorter than its answer says (it shrank after it was opened): the answer ends early with
// the connection, and the session tells the connection the line to log instead of writing it.
TEST_F(Http1SessionTest, AFileThatCannotBeReadEndsItsConnectionAndIsToldForTheLog) {
  driver.answer = [this](http::Response& response, const http::Request&) {
    response.body.writeFile({file, 0, fileContent.size() + 1000});
  };
  protocol::Http1Session session(limits, {"192.0.2.1:1234", false});
  const std::string got = driver.run(session, "GET /file HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(got.ends_with("|end"));
  EXPECT_NE(got.find("Content-Length: " + std::to_string(fileContent.size() + 1000)),
            std::string::npos);
  EXPECT_LT(got.size(), fileContent.size() + 1000);
  const std::vector<protocol::SessionEvent> events = session.takeEvents();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].what, "error sending file to");
  EXPECT_EQ(events[0].reason, "read file: Input/output error");
  EXPECT_FALSE(events[0].code);
}

// Requests whose buffers, fields or bodies outgrow what every connection keeps share one
// memory: a request that would pass it is refused (a head with 431, a body with 413, each with
// its reason), small requests are still served while it is full, and each session gives back
// what it took once its request is answered or it ends.
TEST_F(Http1SessionTest, LargeRequestsInProgressShareOneBoundedMemory) {
  const auto post = [](std::size_t bodySize, std::size_t sent) {
    return "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(bodySize) +
           "\r\n\r\n" + std::string(sent, 'b');
  };
  const auto chunked = [](std::size_t chunkSize, bool last) {
    return "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
           (std::stringstream() << std::hex << chunkSize).str() + "\r\n" +
           std::string(chunkSize, 'c') + "\r\n" + (last ? "0\r\n\r\n" : "");
  };
  const auto head = [](std::size_t fieldSize, bool whole) {
    return "GET /a HTTP/1.1\r\nHost: x\r\nX-Large: " + std::string(fieldSize, 'v') +
           (whole ? "\r\n\r\n" : "");
  };
  struct Case {
    const char* what;
    std::string held;     // a request that stays in progress, holding much of the memory
    std::string ending;   // what ends it
    std::string large;    // a whole request of the same kind that finds too little left
    std::string refusal;  // its answer's status line and text
    std::string small;
  };
  const std::string headRefusal =
      "HTTP/1.1 431 Request Header Fields Too Large: too many large request heads at once";
  const std::string bodyRefusal =
      "HTTP/1.1 413 Request Entity Too Large: too many large request bodies at once";
  const Case cases[] = {
      {"an unfinished head", head(100 * 1024, false), "\r\n\r\n", head(120 * 1024, true),
       headRefusal, head(1000, true)},
      {"a whole large head whose body does not come",
       head(100 * 1024, false) + "\r\nContent-Length: 10\r\n\r\n", "0123456789",
       head(120 * 1024, true), headRefusal, head(1000, true)},
      {"a body of known length", post(150 * 1024 + 1, 150 * 1024), "b",
       post(120 * 1024, 120 * 1024), bodyRefusal, post(1000, 1000)},
      {"a chunked body", chunked(150 * 1024, false), "0\r\n\r\n", chunked(120 * 1024, true),
       bodyRefusal, chunked(1000, true)},
  };
  const auto answerOf = [this](protocol::Http1Session& session, const std::string& input) {
    return driver.run(session, input);
  };
  const auto statusOf = [&](protocol::Http1Session& session, const std::string& input) {
    return answerOf(session, input).substr(0, 12);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Room for one of these requests whole, not for two at once.
    base::MemoryPool memory(256 * 1024);
    {
      protocol::Http1Session holder(limits, {"192.0.2.1:1234", false}, &memory);
      EXPECT_EQ(answerOf(holder, c.held), "");
      EXPECT_GT(memory.held(), 90U * 1024);
      {
        protocol::Http1Session large(limits, {"192.0.2.2:1234", false}, &memory);
        const std::string refused = answerOf(large, c.large);
        EXPECT_EQ(refused.substr(0, refused.find("\r\n")),
                  c.refusal.substr(0, c.refusal.find(':', 9)));
        EXPECT_NE(refused.find(c.refusal.substr(9)), std::string::npos) << refused.substr(0, 300);
        protocol::Http1Session small(limits, {"192.0.2.3:1234", false}, &memory);
        EXPECT_EQ(statusOf(small, c.small), "HTTP/1.1 200");
      }
      // The holder's request ends and is answered: what it held goes back.
      EXPECT_EQ(statusOf(holder, c.ending), "HTTP/1.1 200");
      EXPECT_EQ(memory.held(), 0U);
      protocol::Http1Session large(limits, {"192.0.2.2:1234", false}, &memory);
      EXPECT_EQ(statusOf(large, c.large), "HTTP/1.1 200");
    }
    std::optional<protocol::Http1Session> unfinished(
        std::in_place, limits, protocol::Peer{"192.0.2.4:1234", false}, &memory);
    EXPECT_EQ(answerOf(*unfinished, c.held), "");
    EXPECT_GT(memory.held(), 0U);
    unfinished.reset();
    EXPECT_EQ(memory.held(), 0U) << "a session that ends gives its share back";
  }
}

// An answered request lets its body go before its answer is written, which a client that does
// not read may keep from ever ending.
TEST_F(Http1SessionTest, AnAnsweredRequestHoldsNoMemoryWhileItsAnswerWaits) {
  base::MemoryPool memory(1 << 20);
  protocol::Http1Session session(limits, {"192.0.2.1:1234", false}, &memory);
  std::string input =
      "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 300000\r\n\r\n" + std::string(300000, 'b');
  Next next = session.next();
  for (; next == Next::read; next = session.next()) {
    const boost::asio::mutable_buffer room = session.readBuffer();
    const std::size_t n = std::min(input.size(), room.size());
    input.copy(static_cast<char*>(room.data()), n);
    input.erase(0, n);
    session.received(n);
  }
  ASSERT_EQ(next, Next::dispatch);
  EXPECT_GE(memory.held(), 300000U - limits.keptRequestBytes);
  session.response()->body.write(std::string(100000, 'a'));
  http::completeResponse(*session.response());
  session.answered();
  ASSERT_EQ(session.next(), Next::write);
  EXPECT_LE(memory.held(), limits.http1ReadSize) << "the body is gone, the read buffer may stay";
  EXPECT_TRUE(session.request()->body.empty());
}

}  // namespace
