// HTTPS: ALPN picks HTTP/2 or HTTP/1.1, old TLS versions are refused, HTTP/2 carries bodies
// both ways and answers streams independently.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "http/body.hpp"
#include "http/router.hpp"
#include "support/client.hpp"
#include "support/process.hpp"
#include "support/raw_http2.hpp"
#include "support/running_server.hpp"

using namespace lupre;

namespace {

using testing_support::fetch;
using testing_support::FetchOptions;
using testing_support::RunningServer;

// Starts an HTTPS server on loopback and judges it by what real clients receive. The fixture sets
// up a router whose handlers either echo the parsed request as text or send bodies of known
// content, so a test can read the server's view of a request out of the answer. Ordinary exchanges
// go through fetch, while raw HTTP/2 frames and bare OpenSSL connections produce the orderings,
// versions and endings that a normal client would not. The certificate test at the end stands
// apart: it makes its own servers, which must fail to listen.
void echoHandler(http::Response& response, const http::Request& request) {
  response.headers.set("Content-Type", "text/plain");
  // Added rather than set, so that both cookies stay separate fields; the tests expect a=1 and b=2
  // in this order.
  response.headers.add("Set-Cookie", "a=1");
  response.headers.add("Set-Cookie", "b=2");
  // Tests search for runs of neighbouring lines, such as tooLarge=0 followed by bodySize=3145728,
  // so changing the order or the line breaks here breaks them.
  response.body.write("method=" + request.method + "\npath=" + request.path +
                      "\nquery=" + request.rawQuery + "\nhost=" + request.host +
                      "\ntls=" + (request.tls ? "1" : "0") +
                      "\ntooLarge=" + (request.bodyTooLarge ? "1" : "0") +
                      "\nbodySize=" + std::to_string(request.body.size()) + "\n");
  for (const auto& field : request.headers.fields()) {
    response.body.write("header " + field.name + ": " + field.value + "\n");
  }
}

class HttpsTest : public ::testing::Test {
 protected:
  // The handler opens the file only when a request comes in, so the router can be built before
  // data.bin exists.
  static http::Router makeRouter(const std::filesystem::path& file) {
    http::Router router;
    router.handle("/echo", echoHandler);
    // The same handler under the other pace, so that its answers can be compared with those of
    // /echo.
    router.handle("/waits", echoHandler, http::Pace::waits);
    router.handle("/large", [](http::Response& response, const http::Request&) {
      std::string large(5 << 20, 'z');
      // Marks the start of every 4096-byte block with a letter that changes from block to block,
      // so a lost or swapped block can show. Block 27 starts at byte 110592 and gets 'a' + 27 %
      // 26, which is 'b'.
      for (std::size_t i = 0; i < large.size(); i += 4096) {
        large[i] = static_cast<char>('a' + (i / 4096) % 26);
      }
      response.body.write(std::move(large));
    });
    router.handle("/small", [](http::Response& response, const http::Request&) {
      response.headers.set("Content-Type", "application/octet-stream");
      response.body.write("small");
    });
    router.handle("/file", [file](http::Response& response, const http::Request&) {
      auto opened =
          std::make_shared<const base::File>(base::File::openForReading(file.string()).value());
      response.headers.set("Content-Type", "application/octet-stream");
      response.body.write("<");
      // A stretch of 200000 bytes from offset 3, between two written pieces: this checks that file
      // and memory parts keep their order and that the offset is honoured.
      response.body.writeFile({opened, 3, 200000});
      response.body.write(">");
    });
    return router;
  }

  // The server member is already constructed when this body runs, but no request is made before
  // the test body, so the file is in place in time.
  HttpsTest() {
    std::string content(300000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) {
      // The pattern repeats only every 251 bytes, which does not divide a power-of-two buffer
      // size, so a stretch read from a wrong offset is unlikely to match. Byte 3, the first one
      // served, is 21.
      content[i] = static_cast<char>(i * 7 % 251);
    }
    testing_support::writeFile(files / "data.bin", content);
    fileContent = content;
  }

  // The order of these members matters: the router needs the directory's path and the server needs
  // the router. Destruction runs backwards, so the server goes first, while the other two still
  // exist.
  testing_support::TempDir files;
  std::string fileContent;
  http::Router router = makeRouter(files / "data.bin");
  RunningServer server{router, true};
};

TEST_F(HttpsTest, AlpnChoosesHttp2WhenOfferedAndHttp11Otherwise) {
  FetchOptions h2;
  h2.http2 = true;
  const auto overHttp2 = fetch(server.url("/echo?x=1"), h2);
  EXPECT_EQ(overHttp2.httpVersion, 20);
  EXPECT_EQ(overHttp2.status, 200);
  EXPECT_NE(overHttp2.body.find("method=GET\npath=/echo\nquery=x=1\n"), std::string::npos);
  EXPECT_NE(overHttp2.body.find("\ntls=1\n"), std::string::npos);
  // The port differs from run to run, so the pattern accepts any digits.
  EXPECT_TRUE(std::regex_search(overHttp2.body, std::regex("host=127\\.0\\.0\\.1:\\d+\n")));
  EXPECT_EQ(overHttp2.headerValues("set-cookie"), (std::vector<std::string>{"a=1", "b=2"}));
  EXPECT_TRUE(overHttp2.hasHeader("date"));
  EXPECT_EQ(overHttp2.header("content-length"), std::to_string(overHttp2.body.size()));

  const auto overHttp11 = fetch(server.url("/echo"));
  EXPECT_EQ(overHttp11.httpVersion, 11);
  EXPECT_NE(overHttp11.body.find("\ntls=1\n"), std::string::npos);
}

TEST_F(HttpsTest, Http2CarriesLargeBodiesBothWaysAndFileStretches) {
  // The same checks run over HTTP/2 first and then over HTTP/1.1, as both must deliver identical
  // bodies.
  for (bool http2 : {true, false}) {
    FetchOptions options;
    options.http2 = http2;
    const auto large = fetch(server.url("/large"), options);
    ASSERT_EQ(large.body.size(), std::size_t{5} << 20);
    EXPECT_EQ(large.body[4096 * 27], 'b');

    const auto file = fetch(server.url("/file"), options);
    EXPECT_EQ(file.body, "<" + fileContent.substr(3, 200000) + ">");

    // The options are reused from here on as an upload, so the two plain downloads have to come
    // before this.
    options.method = "POST";
    options.body = std::string(3 << 20, 'u');
    const auto upload = fetch(server.url("/waits"), options);
    EXPECT_NE(upload.body.find("tooLarge=0\nbodySize=3145728\n"), std::string::npos);

    // One byte over the default limit. The handler still runs and answers 200, but it sees the
    // tooLarge flag and an empty body instead of a truncated one.
    options.body = std::string(protocol::Limits{}.maxBodySize + 1, 'u');
    const auto tooLarge = fetch(server.url("/echo"), options);
    EXPECT_EQ(tooLarge.status, 200);
    EXPECT_NE(tooLarge.body.find("tooLarge=1\nbodySize=0\n"), std::string::npos) << http2;
  }
}

TEST_F(HttpsTest, Http2HeadHasTheLengthWithoutBody) {
  FetchOptions options;
  options.http2 = true;
  options.head = true;
  const auto reply = fetch(server.url("/large"), options);
  EXPECT_EQ(reply.httpVersion, 20);
  // The length is that of the body a GET would get, 5242880 bytes, although none of it is sent.
  EXPECT_EQ(reply.header("content-length"), std::to_string(5 << 20));
  EXPECT_TRUE(reply.body.empty());
}

// A TLS client connection to the server, limited to one protocol version when one is given.
struct TlsClient {
  explicit TlsClient(unsigned short port, int version = 0)
      : context(SSL_CTX_new(TLS_client_method())) {
    if (version != 0) {
      SSL_CTX_set_security_level(context, 0);  // let the client offer old versions at all
      SSL_CTX_set_min_proto_version(context, version);
      SSL_CTX_set_max_proto_version(context, version);
    }
    // The version limits must be set before SSL_new, which copies the context's settings into the
    // connection.
    fd = testing_support::connectLoopback(port);
    ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    // Without a socket the handshake is not tried, and the object simply stays unconnected;
    // callers have to look at this flag before they read or write.
    connected = fd >= 0 && SSL_connect(ssl) == 1;
  }
  ~TlsClient() {
    // SSL_set_fd leaves the socket in the caller's ownership, so SSL_free does not close it and it
    // is closed separately.
    SSL_free(ssl);
    if (fd >= 0) {
      ::close(fd);
    }
    SSL_CTX_free(context);
    // A refused handshake leaves entries in the thread's OpenSSL error queue, which SSL_get_error
    // consults; left there, they could spoil the result of a later connection.
    ERR_clear_error();
  }
  // The object owns raw handles, and a copy would free them twice.
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  SSL_CTX* context;
  int fd = -1;
  SSL* ssl = nullptr;
  bool connected = false;
};

bool handshakeWith(unsigned short port, int version) {
  // The temporary lives to the end of this statement: the flag is copied out, then the connection
  // is closed.
  return TlsClient(port, version).connected;
}

// A client that cannot reach the server also counts as a failed handshake, so the two successes
// and the closing fetch are what give the two refusals their meaning.
TEST_F(HttpsTest, AcceptsTls12And13AndRefusesOlderVersions) {
  EXPECT_TRUE(handshakeWith(server.port(), TLS1_3_VERSION));
  EXPECT_TRUE(handshakeWith(server.port(), TLS1_2_VERSION));
  EXPECT_FALSE(handshakeWith(server.port(), TLS1_1_VERSION));
  EXPECT_FALSE(handshakeWith(server.port(), TLS1_VERSION));
  // A failed handshake ends only that connection.
  EXPECT_EQ(fetch(server.url("/echo")).status, 200);
}

// Whether the server ends the TLS connection with close_notify after answering `request`:
// without it, a client cannot tell a complete answer from one cut short.
bool endsWithCloseNotify(unsigned short port, const std::string& request) {
  TlsClient client(port);
  if (!client.connected ||
      SSL_write(client.ssl, request.data(), static_cast<int>(request.size())) <= 0) {
    return false;
  }
  char buffer[4096];
  int n = 0;
  // The answer itself is thrown away; the loop runs until the server ends the connection or an
  // error occurs, so the requests passed in must be ones that make the server close.
  while ((n = SSL_read(client.ssl, buffer, sizeof(buffer))) > 0) {
  }
  // Must directly follow the failed read, whose result it interprets. SSL_ERROR_ZERO_RETURN means
  // that close_notify arrived; a bare end of the TCP stream yields another code.
  return SSL_get_error(client.ssl, n) == SSL_ERROR_ZERO_RETURN;
}

TEST_F(HttpsTest, EndsTlsConnectionsWithCloseNotify) {
  // Three different reasons to close: the client asks for it, HTTP/1.0 does not keep connections
  // by default, and the request is malformed.
  for (const std::string request : {
           "GET /echo HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
           "GET /echo HTTP/1.0\r\n\r\n",
           "GARBAGE\r\n\r\n",  // refused
       }) {
    EXPECT_TRUE(endsWithCloseNotify(server.port(), request)) << request;
  }
}

testing_support::FieldList requestFields(const std::string& path) {
  // Pseudo-header fields must come before ordinary ones in HTTP/2, so callers append their own
  // fields after these.
  return {{":method", "GET"}, {":scheme", "https"}, {":authority", "x"}, {":path", path}};
}

TEST_F(HttpsTest, Http2RefusesTooLargeHeaderBlocksAndBadPaths) {
  testing_support::FieldList large = requestFields("/echo");
  // HTTP/2 counts each field with 32 bytes more: 40,000 copies of a short one pass the 1 MiB
  // limit, while HPACK codes each copy in one byte, so that the block needs few frames (the
  // HTTP/2 library ends a connection whose block spans many CONTINUATION frames).
  for (int i = 0; i < 40000; ++i) {
    // Each copy counts as 3 + 1 + 32 = 36 bytes, so 40000 of them make 1440000, above the limit of
    // 1048576.
    large.emplace_back("x-a", "b");
  }
  struct Case {
    testing_support::FieldList fields;
    int status;
    // Left empty when the body is not to be compared.
    std::string body;
  };
  const Case cases[] = {
      {large, 431, "431 Request Header Fields Too Large\n"},
      {requestFields("/a%zz"), 400, "400 Bad Request\n"},
      {requestFields("/echo?q=%"), 200, ""},  // the query is not decoded here
  };
  // All on one connection, which the refusals leave open.
  testing_support::RawHttp2Client client(server.port());
  // Streams opened by a client have odd numbers that must rise, hence the step of 2 after each
  // case.
  std::int32_t streamId = 1;
  for (const Case& c : cases) {
    client.sendHeaders(streamId, c.fields, true);
    const auto outcome = client.read({streamId});
    // Stops the test here if no answer came, since at() below would throw.
    ASSERT_EQ(outcome.streams.count(streamId), 1u) << c.status;
    const auto& answer = outcome.streams.at(streamId);
    EXPECT_EQ(answer.status, c.status);
    if (!c.body.empty()) {
      EXPECT_EQ(answer.body, c.body);
    }
    EXPECT_FALSE(outcome.goAway);
    streamId += 2;
  }
}

// A connection reuses a closed stream's request and answer objects for its next streams:
// nothing of an earlier answer (its fields, its body) may show in a later one.
TEST_F(HttpsTest, Http2StreamsOnOneConnectionShareNothingOfTheirAnswers) {
  struct Case {
    std::string path;
    int status;
    std::string contentType;
    std::size_t cookies;
  };
  // Answers with two cookies are followed by ones with none, and the content type changes between
  // neighbours, so a field left over from an earlier stream shows up as a wrong count or an extra
  // value.
  const Case cases[] = {
      {"/echo", 200, "text/plain", 2},
      {"/small", 200, "application/octet-stream", 0},
      {"/nothing", 404, "text/plain; charset=utf-8", 0},
      {"/waits", 200, "text/plain", 2},
      {"/small", 200, "application/octet-stream", 0},
  };
  testing_support::RawHttp2Client client(server.port());
  std::int32_t streamId = 1;
  for (const Case& c : cases) {
    testing_support::FieldList fields = requestFields(c.path);
    // Gives each request a value of its own, which the echo handler repeats in its body.
    fields.emplace_back("x-stream", std::to_string(streamId));
    client.sendHeaders(streamId, fields, true);
    const auto outcome = client.read({streamId});
    ASSERT_EQ(outcome.streams.count(streamId), 1u) << c.path;
    const auto& answer = outcome.streams.at(streamId);
    EXPECT_EQ(answer.status, c.status) << c.path;
    std::size_t cookies = 0;
    std::vector<std::string> types;
    for (const auto& [name, value] : answer.fields) {
      cookies += name == "set-cookie" ? 1 : 0;
      if (name == "content-type") {
        types.push_back(value);
      }
      if (name == "content-length") {
        EXPECT_EQ(value, std::to_string(answer.body.size())) << c.path;
      }
    }
    EXPECT_EQ(cookies, c.cookies) << c.path;
    // Comparing the whole list catches a missing content type as well as a second one.
    EXPECT_EQ(types, std::vector<std::string>{c.contentType}) << c.path;
    if (c.path == "/small") {
      EXPECT_EQ(answer.body, "small");
    } else if (c.status == 200) {
      EXPECT_NE(answer.body.find("header x-stream: " + std::to_string(streamId) + "\n"),
                std::string::npos);
      // Looks for the previous stream's marker: on stream 7 it must not find 5. On stream 1 it
      // looks for -1, which cannot occur.
      EXPECT_EQ(answer.body.find("header x-stream: " + std::to_string(streamId - 2)),
                std::string::npos);
    }
    streamId += 2;
  }
}

TEST_F(HttpsTest, Http2EndsTheConnectionWhenAStreamOpensBelowAnOpenedOne) {
  testing_support::RawHttp2Client client(server.port());
  // Opening stream 3 first implicitly closes the unused stream 1, so using 1 afterwards is a
  // protocol error for the whole connection.
  client.sendHeaders(3, requestFields("/echo"), true);
  ASSERT_EQ(client.read({3}).streams.at(3).status, 200);
  client.sendHeaders(1, requestFields("/echo"), true);
  // No answer to stream 1 is expected, so the wait gets a short limit of its own.
  const auto outcome = client.read({1}, std::chrono::seconds(2));
  EXPECT_EQ(outcome.goAway, NGHTTP2_PROTOCOL_ERROR);
  EXPECT_EQ(outcome.streams.count(1), 0u);
}

TEST_F(HttpsTest, Http2IgnoresLateFramesForAStreamItResetItself) {
  testing_support::RawHttp2Client client(server.port());
  // No path at all: the stream is reset at once.
  client.sendHeaders(1, requestFields("echo"), false);
  // Waiting for the reset here ensures that the server has already dropped the stream when the
  // trailers arrive.
  ASSERT_TRUE(client.read({1}).streams.at(1).reset);
  // Trailers the client sent before the reset reached it.
  client.sendHeaders(1, {{"x-trailer", "late"}}, true);
  // A new request on the same connection shows that it survived. HPACK state belongs to the
  // connection, so even the ignored trailers have to be decoded for later field blocks to be read
  // correctly.
  client.sendHeaders(3, requestFields("/echo"), true);
  const auto outcome = client.read({3});
  EXPECT_FALSE(outcome.goAway);
  EXPECT_EQ(outcome.streams.at(3).status, 200);
}

TEST(HttpsListen, ReportsCertificateAndKeyProblems) {
  testing_support::TempDir directory;
  const auto files = testing_support::makeCertificate(directory.path());
  testing_support::writeFile(directory / "garbage.pem", "not a certificate\n");
  struct Case {
    std::string certificate;
    std::string key;
    std::string error;
  };
  // Each case pairs one bad file with one good one, so the expected message shows which of the two
  // was at fault.
  const Case cases[] = {
      {(directory / "missing.pem").string(), files.privateKey.string(),
       "open " + (directory / "missing.pem").string() + ": no such file or directory"},
      {files.certificate.string(), (directory / "missing.pem").string(),
       "open " + (directory / "missing.pem").string() + ": no such file or directory"},
      {(directory / "garbage.pem").string(), files.privateKey.string(),
       "tls: cannot load certificate"},
      {files.certificate.string(), (directory / "garbage.pem").string(),
       "tls: cannot load private key"},
  };
  // An empty router is enough, because listening fails before any request could arrive.
  http::Router router;
  for (const Case& c : cases) {
    server::Server server(router, {"0", true, c.certificate, c.key});
    const base::Status listening = server.listen();
    ASSERT_FALSE(listening.ok()) << c.certificate;
    // Only the start is compared, which leaves room for further detail after it.
    EXPECT_TRUE(listening.error().text().starts_with(c.error)) << listening.error().text();
  }
}

}  // namespace
