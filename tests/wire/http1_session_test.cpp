// The HTTP/1.x session without a socket: the test is the connection, and the client, which
// sends and reads as slowly as it likes.
#include "wire/http1_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "http/complete_response.hpp"
#include "net/head_memory.hpp"
#include "support/temp_dir.hpp"

using namespace lupre;

namespace {

using Next = wire::Http1Session::Next;

// Drives a session as a connection does: the input arrives in pieces of `readPace` bytes, each
// request is answered by `answer`, and the output is taken `writePace` bytes at a time. Returns
// what the client read, up to the session's end or until the input is used up.
struct Driver {
  std::function<void(http::Response&, const http::Request&)> answer;
  std::size_t readPace = SIZE_MAX;
  std::size_t writePace = SIZE_MAX;

  std::string run(wire::Http1Session& session, std::string_view input) {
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

  const wire::Limits limits;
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
    wire::Http1Session session(limits, "192.0.2.1:1234", false);
    driver.readPace = pace.read;
    driver.writePace = pace.write;
    EXPECT_EQ(difference(withoutDate(driver.run(session, requests)), expected), "")
        << pace.read << " " << pace.write;
  }
}

// Heads whose buffers outgrow what every connection keeps share one memory: a head that would
// pass it is refused with 431, small heads are still served while it is full, and each session
// gives back what it took once its request is answered or it ends.
TEST_F(Http1SessionTest, LargeHeadsShareOneBoundedMemory) {
  net::HeadMemory memory(256 * 1024);
  const auto head = [](std::size_t fieldSize, bool whole) {
    return "GET /a HTTP/1.1\r\nHost: x\r\nX-Large: " + std::string(fieldSize, 'v') +
           (whole ? "\r\n\r\n" : "");
  };
  const auto status = [this](wire::Http1Session& session, const std::string& input) {
    return driver.run(session, input).substr(0, 12);
  };
  {
    wire::Http1Session holder(limits, "192.0.2.1:1234", false, &memory);
    EXPECT_EQ(status(holder, head(200 * 1024, false)), "");
    EXPECT_GT(memory.held(), 0U);
    {
      wire::Http1Session large(limits, "192.0.2.2:1234", false, &memory);
      EXPECT_EQ(status(large, head(100 * 1024, true)), "HTTP/1.1 431");
      wire::Http1Session small(limits, "192.0.2.3:1234", false, &memory);
      EXPECT_EQ(status(small, head(1000, true)), "HTTP/1.1 200");
    }
    // The holder's head ends and is answered: its buffer, and its share, go back.
    EXPECT_EQ(status(holder, "\r\n\r\n"), "HTTP/1.1 200");
    EXPECT_EQ(memory.held(), 0U);
    wire::Http1Session large(limits, "192.0.2.2:1234", false, &memory);
    EXPECT_EQ(status(large, head(100 * 1024, true)), "HTTP/1.1 200");
  }
  std::optional<wire::Http1Session> unfinished(std::in_place, limits, "192.0.2.4:1234", false,
                                               &memory);
  EXPECT_EQ(status(*unfinished, head(200 * 1024, false)), "");
  EXPECT_GT(memory.held(), 0U);
  unfinished.reset();
  EXPECT_EQ(memory.held(), 0U) << "a session that ends gives its share back";
}

}  // namespace
