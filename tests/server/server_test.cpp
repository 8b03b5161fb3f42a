// The HTTP/1.x side of the server, spoken to with exact bytes over plain TCP.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <thread>

#include "http/answers.hpp"
#include "http/router.hpp"
#include "support/client.hpp"
#include "support/process.hpp"
#include "support/running_server.hpp"

using namespace lupre;

namespace {

using testing_support::fetch;
using testing_support::FetchOptions;
using testing_support::rawExchange;
using testing_support::RunningServer;

// Writes back what the server made of the request.
void echoHandler(http::Response& response, const http::Request& request) {
  response.headers.set("Content-Type", "text/plain");
  // One item per line, so that a test can include the newline in its search and pin the whole
  // value: bodySize=5 followed by a newline does not match a size of 50. Of the body only the size
  // is written, which keeps the answers to very large uploads short.
  response.body.write("method=" + request.method + "\ntarget=" + request.target +
                      "\npath=" + request.path + "\nrawPath=" + request.rawPath +
                      "\nquery=" + request.rawQuery + "\nhost=" + request.host +
                      "\nremote=" + request.remoteAddr + "\ntls=" + (request.tls ? "1" : "0") +
                      "\ntooLarge=" + (request.bodyTooLarge ? "1" : "0") +
                      "\nbodySize=" + std::to_string(request.body.size()) + "\n");
  // A repeated header gets a line for each occurrence, in the order of the list; the test with two
  // Cookie fields depends on that.
  for (const auto& field : request.headers.fields()) {
    response.body.write("header " + field.name + ": " + field.value + "\n");
  }
}

// The identity of the thread that answers.
void writeThread(http::Response& response, const http::Request&) {
  // The hash merely makes the thread's id printable. Tests compare these numbers with each other
  // and read nothing else from them.
  response.body.write(std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())));
}

// What became of the continuation of "/writes-then-moves".
struct LateMove {
  // Atomic because a continuation would set it on a server thread while the test reads it on its
  // own.
  std::atomic<bool> ran{false};
  std::weak_ptr<int> held;  // expired once the continuation is gone

  // The caller gets the only owning pointer and the struct keeps a weak one. Captured by a
  // continuation, the token lives as long as the continuation does, so an expired pointer proves
  // that it was destroyed, whether or not it ran.
  std::shared_ptr<int> hold() {
    auto token = std::make_shared<int>(0);
    held = token;
    return token;
  }
};
// Shared by every router made here and not reset between tests, so ran would stay true once set.
LateMove lateMove;

// Handlers that return nothing answer within the call; those that return an Outcome can pass the
// request on to a continuation. The optional last argument of handle sets the pace for the whole
// handler, while moveTo sets it for the continuation alone.
http::Router makeRouter() {
  http::Router router;
  router.handle("/echo", echoHandler);
  // Sets no Content-Type, so the one in the answer has to come from the body's content. The body
  // is 28 bytes long, the length several tests expect.
  router.handle("/hello", [](http::Response& response, const http::Request&) {
    response.body.write("<html><body>hi</body></html>");
  });
  // Writes a body although a 204 answer has none, to show that the server leaves it out.
  router.handle("/empty", [](http::Response& response, const http::Request&) {
    response.status = 204;
    response.body.write("dropped");
  });
  router.handle("/throws", [](http::Response&, const http::Request&) {
    throw std::runtime_error("broken handler");
  });
  // The same echo at another pace, so that a pipelined connection can mix both kinds and still be
  // compared by query.
  router.handle("/waits", echoHandler, http::Pace::waits);
  // Where a handler runs: a quick one on the connection's I/O thread, a change (it waits for
  // the disk, which an I/O thread must never do) and a moved one elsewhere.
  router.handle("/here", writeThread);
  router.handle("/changes", writeThread, http::Pace::changes);
  router.handle("/moves", [](http::Response& response, const http::Request&) {
    return http::Outcome::moveTo(response, http::Pace::waits, writeThread);
  });
  // Writes after asking to move: the moved run still starts from a fresh response.
  router.handle("/moves-then-writes", [](http::Response& response, const http::Request&) {
    // The outcome is kept while the handler goes on writing, so the writes below happen after the
    // move was asked for but before the server learns of it.
    http::Outcome outcome = http::Outcome::moveTo(
        response, http::Pace::waits, [](http::Response& moved, const http::Request&) {
          // The argument is evaluated before write runs, so isFresh reports the state before this
          // line's own output.
          moved.body.write(moved.isFresh() ? "fresh" : "written");
        });
    // A status, a header and a body that must all be missing from the final answer; the test finds
    // any of them by comparing exact bytes.
    response.status = 404;
    response.headers.set("X-Written", "yes");
    response.body.write("half an answer");
    return outcome;
  });
  // A fault: it writes, then asks to move.
  router.handle("/writes-then-moves", [](http::Response& response, const http::Request&) {
    response.headers.set("X-Written", "yes");
    response.body.write("half an answer");
    return http::Outcome::moveTo(
        response, http::Pace::waits,
        [held = lateMove.hold()](http::Response& moved, const http::Request&) {
          // Set before anything is written, so a run leaves a trace even if its answer is
          // discarded.
          lateMove.ran = true;
          moved.body.write("the rest");
        });
  });
  return router;
}

class Http1Test : public ::testing::Test {
 protected:
  // Declared before the server, which is built from it: members are constructed in this order and
  // destroyed in reverse. Each test gets a router and a server of its own.
  http::Router router = makeRouter();
  RunningServer server{router};

  std::string exchange(const std::string& request) { return rawExchange(server.port(), request); }
};

// Dates change; everything else in an answer is checked byte for byte.
std::string withoutDate(const std::string& answer) {
  // The pattern stops at the carriage return, so only the value is replaced. The line itself
  // stays, and its presence and place among the headers are still compared.
  return std::regex_replace(answer, std::regex("Date: [^\r]*\r\n"), "Date: *\r\n");
}

TEST_F(Http1Test, AnswersWithExactBytesAndDerivesTheContentType) {
  // The length is that of the page: two opening tags of 6 bytes, the word of 2 and two closing
  // tags of 7 make 28.
  EXPECT_EQ(withoutDate(exchange("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")),
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: text/html; charset=utf-8\r\n"
            "Date: *\r\n"
            "Content-Length: 28\r\n"
            "Connection: close\r\n\r\n"
            "<html><body>hi</body></html>");
}

TEST_F(Http1Test, DateIsAnHttpDate) {
  const std::string answer =
      exchange("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // Checks the form only: a two-digit day, a four-digit year and GMT. Whether the weekday fits the
  // day, or the time is right, is not tested.
  EXPECT_TRUE(std::regex_search(
      answer, std::regex("\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|"
                         "Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n")))
      << answer;
}

TEST_F(Http1Test, KeepsTheConnectionAliveAndAnswersPipelinedRequestsInOrder) {
  // The middle request runs at the waiting pace and the last one is quick, so the last answer
  // could be ready first; the server still has to send them in the order of the requests. The
  // final request asks to close, which ends the exchange.
  const std::string answer = exchange(
      "GET /echo?n=1 HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /waits?n=2 HTTP/1.1\r\nHost: x\r\n\r\n"
      "GET /echo?n=3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const auto first = answer.find("query=n=1");
  const auto second = answer.find("query=n=2");
  const auto third = answer.find("query=n=3");
  // These must be ASSERTs: npos is the largest value, so a missing third answer would pass the
  // comparison of second and third below.
  ASSERT_NE(first, std::string::npos) << answer;
  ASSERT_NE(second, std::string::npos) << answer;
  ASSERT_NE(third, std::string::npos) << answer;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
}

// The bodies of a connection's answers, in order.
std::vector<std::string> bodiesOf(const std::string& answers) {
  std::vector<std::string> bodies;
  // Matches from the length to the empty line that ends the header, stepping over the header lines
  // between them, so the body starts where the match ends. Answers without a Content-Length are
  // passed over. The expression needs a name because the iterator keeps a pointer to it.
  const std::regex answer("Content-Length: (\\d+)\r\n(?:[^\r]+\r\n)*\r\n");
  // A default-constructed iterator marks the end of the matches.
  for (auto next = std::sregex_iterator(answers.begin(), answers.end(), answer);
       next != std::sregex_iterator(); ++next) {
    const auto end = static_cast<std::size_t>(next->position() + next->length());
    // The captured digits say how many bytes to take; the next answer follows directly, with no
    // separator.
    bodies.push_back(answers.substr(end, std::stoul((*next)[1])));
  }
  return bodies;
}

TEST_F(Http1Test, ChangesAndMovedRequestsRunOffTheConnectionsThread) {
  // All four requests share one connection. The quick handler runs first and last, so that its
  // thread is known both before and after the other two.
  const std::vector<std::string> bodies =
      bodiesOf(exchange("GET /here HTTP/1.1\r\nHost: x\r\n\r\n"
                        "GET /changes HTTP/1.1\r\nHost: x\r\n\r\n"
                        "GET /moves HTTP/1.1\r\nHost: x\r\n\r\n"
                        "GET /here HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  // Has to stop the test on a mismatch, as the lines below index the bodies.
  ASSERT_EQ(bodies.size(), 4U);
  EXPECT_EQ(bodies[0], bodies[3]);  // one connection, one I/O thread
  // The two are compared with the I/O thread but not with each other: nothing here requires them
  // to run on different threads.
  EXPECT_NE(bodies[1], bodies[0]);
  EXPECT_NE(bodies[2], bodies[0]);
}

TEST_F(Http1Test, AMovedContinuationAnswersInAFreshResponse) {
  // The status is 200 and not 404, X-Written is absent, and the length of 5 is that of the word
  // fresh: nothing the handler wrote after asking to move is left.
  EXPECT_EQ(withoutDate(exchange(
                "GET /moves-then-writes HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")),
            "HTTP/1.1 200 OK\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Date: *\r\n"
            "Content-Length: 5\r\n"
            "Connection: close\r\n"
            "\r\n"
            "fresh");
}

// What a handler wrote before it asked to move may be half an answer, and what it did may not
// be done twice: the move is refused where it is asked for, which stops a debug build there;
// a release build drops the continuation unrun and answers the fault exactly like a failing
// handler.
TEST_F(Http1Test, AHandlerThatWroteAndThenAsksToMoveIsAFault) {
  // This style starts the test program anew for the child process instead of only forking it,
  // which matters because the fixture's server is already running threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a debug build the statement runs in a child process that must die with the message given
  // last. In a release build it runs in this process, the message is ignored and the checks inside
  // the block count.
  EXPECT_DEBUG_DEATH(
      {
        const std::string faulty =
            exchange("GET /writes-then-moves HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        const std::string failing =
            exchange("GET /throws HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_TRUE(faulty.starts_with("HTTP/1.1 500 Internal Server Error\r\n")) << faulty;
        EXPECT_EQ(withoutDate(faulty), withoutDate(failing));
        EXPECT_FALSE(lateMove.ran);
        EXPECT_TRUE(lateMove.held.expired());
        EXPECT_TRUE(
            exchange("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n").starts_with("HTTP/1.1 200 OK"));
      },
      "a handler moves before it writes its answer");
}

TEST_F(Http1Test, Http10ClosesUnlessAskedToKeepAlive) {
  const std::string closing = exchange("GET /hello HTTP/1.0\r\n\r\n");
  // The answer repeats the version of the request, and closing is the default for HTTP/1.0, so no
  // Connection header is needed to announce it.
  EXPECT_TRUE(closing.starts_with("HTTP/1.0 200 OK\r\n")) << closing;
  EXPECT_EQ(closing.find("Connection:"), std::string::npos) << closing;

  // Only the first request asks to keep the connection, so the second one ends it.
  const std::string kept =
      exchange("GET /hello HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET /hello HTTP/1.0\r\n\r\n");
  EXPECT_NE(kept.find("Connection: keep-alive\r\n"), std::string::npos) << kept;
  // Searching from offset 10 skips the status line at the start, so a match can only be a later
  // answer.
  EXPECT_NE(kept.find("HTTP/1.0 200 OK", 10), std::string::npos) << "second answer missing";
}

TEST_F(Http1Test, HeadGetsTheLengthButNoBody) {
  const std::string answer =
      exchange("HEAD /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  // The length is what a GET would get, and the answer stops at the empty line after the header.
  EXPECT_NE(answer.find("Content-Length: 28\r\n"), std::string::npos) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\n")) << answer;
}

TEST_F(Http1Test, StatusesWithoutBodyCarryNeitherBodyNorLength) {
  const std::string answer =
      exchange("GET /empty HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 204 No Content\r\n")) << answer;
  EXPECT_EQ(answer.find("Content-Length"), std::string::npos) << answer;
  // Ending on the empty line shows that the text the handler wrote was not sent.
  EXPECT_TRUE(answer.ends_with("\r\n\r\n")) << answer;
}

TEST_F(Http1Test, ReportsTheRequestAsSent) {
  const std::string answer = exchange(
      "POST /echo?a=1&b=%20 HTTP/1.1\r\nHost: example.org:8080\r\nX-One: 1\r\n"
      "Cookie: a=1\r\nCookie: b=2\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
  // The query keeps its percent code undecoded, the path comes without the query, and the two
  // Cookie fields stay separate and in order. The newlines make sure that whole values are
  // compared.
  for (const char* expected :
       {"method=POST\n", "target=/echo?a=1&b=%20\n", "path=/echo\n", "rawPath=\n",
        "query=a=1&b=%20\n", "host=example.org:8080\n", "tls=0\n", "bodySize=5\n",
        "header X-One: 1\n", "header Cookie: a=1\nheader Cookie: b=2\n"}) {
    EXPECT_NE(answer.find(expected), std::string::npos) << expected << "\n" << answer;
  }
  // The client's port changes from run to run, so only its form is checked.
  EXPECT_TRUE(std::regex_search(answer, std::regex("remote=127\\.0\\.0\\.1:\\d+\n"))) << answer;
}

TEST_F(Http1Test, ReadsChunkedBodiesAndLeavesTrailersOut) {
  // Chunks of 3 and 4 bytes make a body of 7. The trailer is named like a header that matters to a
  // handler; since the echo prints every request header, its absence shows that trailers are not
  // merged into them.
  const std::string answer = exchange(
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "3\r\nabc\r\n4\r\ndefg\r\n0\r\nOrigin: https://evil.example\r\n\r\n");
  EXPECT_NE(answer.find("bodySize=7\n"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("evil"), std::string::npos) << answer;
}

TEST_F(Http1Test, AnswersOptionsStarItself) {
  // No registered path matches the asterisk, so this answer comes from the server: it is empty and
  // has no Content-Type.
  EXPECT_EQ(withoutDate(exchange("OPTIONS * HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")),
            "HTTP/1.1 200 OK\r\nDate: *\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// HTTP/1.0 clients cannot take a 100 answer: theirs is ignored, and the body read all the same.
TEST_F(Http1Test, SendsContinueOnlyOverHttp11AndReadsTheBodyEitherWay) {
  struct Case {
    std::string request;
    std::string answerStart;
  };
  // The body is sent along without waiting for the interim answer, so both cases differ only in
  // how the reply starts. The HTTP/1.0 request needs no Host, unlike the HTTP/1.1 one.
  const Case cases[] = {
      {"POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 2\r\n"
       "Connection: close\r\n\r\nok",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"},
      {"POST /echo HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\nok",
       "HTTP/1.0 200 OK\r\n"},
  };
  for (const Case& c : cases) {
    const std::string answer = exchange(c.request);
    EXPECT_TRUE(answer.starts_with(c.answerStart)) << answer;
    EXPECT_NE(answer.find("bodySize=2\n"), std::string::npos) << answer;
  }
}

TEST_F(Http1Test, ReadsLongChunkLinesAndTrailersWithinTheirLimits) {
  // One chunk of a single byte with an extension of 4000 characters, then a trailer of 900 * 1024
  // = 921600 bytes, below the 1048576 of one mebibyte. The refused counterparts, an extension of
  // 8192 and a trailer above one mebibyte, are in the test for malformed requests.
  const std::string answer = exchange(
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n"
      "\r\n1;" +
      std::string(4000, 'e') + "\r\nx\r\n0\r\nX-Trailer: " + std::string(900 * 1024, 't') +
      "\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer.substr(0, 200);
  EXPECT_NE(answer.find("bodySize=1\n"), std::string::npos);
}

// The end of a chunked body arriving a byte at a time: each piece is its own read.
TEST_F(Http1Test, ReadsTheLastChunkLineSplitOverReads) {
  // Asks to close, because the receive loop below ends only when the server closes the connection.
  const std::string head =
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n"
      "\r\n";
  struct Case {
    std::vector<std::string> pieces;
    std::size_t bodySize;
  };
  // The last case cuts every line break in two and joins a line feed to the start of the trailer,
  // so a piece can finish one line and begin the next.
  const Case cases[] = {
      {{"0\r\n", "\r", "\n"}, 0},
      {{"3\r\nabc\r\n0\r\n", "\r", "\n"}, 3},
      {{"3\r\nabc", "\r", "\n", "0", "\r", "\nX-T: 1\r", "\n", "\r", "\n"}, 3},
  };
  for (const Case& c : cases) {
    const int fd = testing_support::connectLoopback(server.port());
    ASSERT_GE(fd, 0);
    // Without TCP_NODELAY the kernel may hold back a small piece until the one before it is
    // acknowledged, and send several as one.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    for (const std::string& piece : c.pieces) {
      // Apart in time, so that the server meets each piece in a read of its own: the split is
      // what is tested, not a wait for the server (the answer is the same however they arrive).
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
    }
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) {
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << c.pieces[0] << "\n" << answer;
    EXPECT_NE(answer.find("bodySize=" + std::to_string(c.bodySize) + "\n"), std::string::npos)
        << answer;
  }
}

TEST_F(Http1Test, RefusesMalformedRequestsAndCloses) {
  // Does not ask to close, so a closed connection in these cases is the server's own decision.
  const std::string chunkedHead =
      "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string request;
    std::string statusLine;
  };
  // The status tells the kinds of refusal apart. With gzip alone the end of the body cannot be
  // found, which is a 400; with gzip and then chunked the end is known but the content is not
  // decoded, which is a 501. An unknown expectation gives 417 and an oversized trailer 431.
  const Case cases[] = {
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /echo HTTP/1.1\r\nBad Header\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /a%zz HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET echo HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /echo HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /echo HTTP/1.2\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /echo HTTP/2.0\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nExpect: magic\r\nContent-Length: 1\r\n\r\nx",
       "HTTP/1.1 417 Expectation Failed\r\n"},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      // Where the body ends, or whom the request is for, must not be in doubt.
      {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\nabc",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, identity\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {"GET /echo HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      // Codings other than chunked are not decoded, so the body cannot be used.
      {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
       "3\r\nabc\r\n0\r\n\r\n",
       "HTTP/1.1 501 Not Implemented\r\n"},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n"
       "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       "HTTP/1.1 501 Not Implemented\r\n"},
      {"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked\r\n\r\n"
       "3\r\nabc\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      // Chunk lines and trailers are bounded like the header, whether they end or not.
      {chunkedHead + "1;" + std::string(8 * 1024, 'e'), "HTTP/1.1 400 Bad Request\r\n"},
      {chunkedHead + "1;" + std::string(8 * 1024, 'e') + "\r\nx\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\n"},
      {chunkedHead + "0\r\nX-Trailer: " + std::string((1 << 20) + 10, 't'),
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
  };
  for (const Case& c : cases) {
    // A second request on the same connection must not be answered: the first one closed it.
    const std::string answer = exchange(c.request + "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(answer.starts_with(c.statusLine)) << c.request << "\n" << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    // The appended request would be answered with 200, so this also fails if leftover bytes of the
    // refused one were read as a new request.
    EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos) << c.request << "\n" << answer;
  }
  // Nothing else is affected.
  EXPECT_TRUE(exchange("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n").starts_with("HTTP/1.1 200 OK"));
}

TEST_F(Http1Test, HeadersUpToOneMebibyteAreReadAndLargerOnesGet431) {
  // One field may be as long as the whole limit allows.
  const std::string fits =
      "GET /echo HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string((1 << 20) - 100, 'a') +
      "\r\nConnection: close\r\n\r\n";
  // The field's value is 1048476 bytes and the rest of the header adds 59, which makes 1048535,
  // just 41 below the limit of 1048576.
  EXPECT_TRUE(exchange(fits).starts_with("HTTP/1.1 200 OK\r\n"));

  // Here the value alone exceeds the limit by 10 bytes.
  const std::string tooLarge =
      "GET /echo HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string((1 << 20) + 10, 'a') + "\r\n\r\n";
  // Compared without withoutDate, because this answer carries no Date header. The text of the body
  // is 35 bytes long.
  EXPECT_EQ(exchange(tooLarge),
            "HTTP/1.1 431 Request Header Fields Too Large\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
            "Content-Length: 35\r\n\r\n431 Request Header Fields Too Large");
}

TEST_F(Http1Test, BodiesUpToTheLimitArriveWholeAndLargerOnesAreNotHeld) {
  FetchOptions exact;
  exact.method = "POST";
  exact.body = std::string(protocol::Limits{}.maxBodySize, 'x');
  const auto accepted = fetch(server.url("/echo"), exact);
  // The size is written out as 10 * 1048576 = 10485760, so the test also notices a change of the
  // default limit.
  EXPECT_NE(accepted.body.find("tooLarge=0\nbodySize=10485760\n"), std::string::npos);

  FetchOptions over = exact;
  over.body->push_back('x');
  const auto refused = fetch(server.url("/echo"), over);
  // One byte too many is not refused by the server: the handler still runs, sees the tooLarge mark
  // with an empty body, and decides on the answer itself.
  EXPECT_EQ(refused.status, 200);
  EXPECT_NE(refused.body.find("tooLarge=1\nbodySize=0\n"), std::string::npos) << refused.body;
  // After such a body the connection is not used again.
  EXPECT_EQ(refused.header("Connection"), "close");

  // Without a length the limit is found while reading.
  std::string chunked = "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  // The chunk size 100000 is hexadecimal for 1048576, the length of this piece. Ten of them reach
  // the limit exactly, and the half piece after the loop, 80000 or 524288 bytes, goes beyond it.
  const std::string piece(1 << 20, 'y');
  for (int i = 0; i < 10; ++i) {
    chunked += "100000\r\n" + piece + "\r\n";
  }
  chunked += "80000\r\n" + piece.substr(0, 1 << 19) + "\r\n0\r\n\r\n";
  const std::string answer = exchange(chunked);
  EXPECT_NE(answer.find("tooLarge=1\n"), std::string::npos);
}

TEST_F(Http1Test, AFailingHandlerGetsA500AndTheServerGoesOn) {
  const std::string answer =
      exchange("GET /throws HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 500 Internal Server Error\r\n")) << answer;
  // A new connection is served as before, so the exception ended neither the process nor its
  // ability to accept.
  EXPECT_TRUE(exchange("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n").starts_with("HTTP/1.1 200 OK"));
}

TEST_F(Http1Test, TheRouterAnswersBeforeAnyHandler) {
  // The doubled slash is cleaned up by a redirect that keeps the query. The echo handler does not
  // run, otherwise the status would be 200.
  const std::string answer =
      exchange("GET //echo?q=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 301 Moved Permanently\r\n")) << answer;
  EXPECT_NE(answer.find("Location: /echo?q=1\r\n"), std::string::npos) << answer;
}

TEST(Http1Ipv6, ReportsAnIpv6PeerInBrackets) {
  http::Router router = makeRouter();
  RunningServer server(router);
  try {
    const auto reply = fetch("http://[::1]:" + std::to_string(server.port()) + "/echo");
    // The brackets keep the colons of the address apart from the one before the port.
    EXPECT_TRUE(std::regex_search(reply.body, std::regex("remote=\\[::1\\]:\\d+\n"))) << reply.body;
  } catch (const std::runtime_error& noIpv6) {
    // A machine without IPv6 makes the fetch throw, which says nothing about the server, so the
    // test is skipped and not failed.
    GTEST_SKIP() << "no IPv6 loopback here: " << noIpv6.what();
  }
}

}  // namespace
