// The registry endpoints of the real service binary, run in a temporary working directory and
// spoken to over the wire: plain HTTP/1.1, and HTTP/2 over TLS. Nothing here wakes a machine,
// so the service talks over loopback only.

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/client.hpp"
#include "support/running_service.hpp"
#include "support/temp_dir.hpp"
#include "support/transport.hpp"

namespace {

using namespace testing_support;

constexpr char formType[] = "Content-Type: application/x-www-form-urlencoded";
constexpr char mac[] = "00:11:22:33:44:55";

using testing_support::Transport;

struct Sent {
  std::string method = "POST";
  std::string query;                 // without the "?"
  std::vector<std::string> headers;  // besides the session cookie
  std::optional<std::string> body;
};

// Fields in the query only, and no Content-Type.
Sent get(std::string query = "") {
  return {"GET", std::move(query), {}, std::nullopt};
}

Sent form(std::string body, std::string query = "") {
  return {"POST", std::move(query), {formType}, std::move(body)};
}

class ServiceEndpoints : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    startService();
    cookie = logIn();
  }

  void startService() {
    service = std::make_unique<RunningService>(
        work.path(), ServiceSettings{.tls = GetParam().tls, .password = "s3cret pass"});
    // The start line is written before the port opens.
    ASSERT_TRUE(service->waitUntilServing()) << service->errors();
    EXPECT_NE(service->errors().find("WoL server listening on :" + std::to_string(service->port()) +
                                     " (DB: ./machines.json)"),
              std::string::npos)
        << service->errors();
  }

  // Ends the service as an operator would and checks that it ended well.
  void stopService() { EXPECT_EQ(service->stop(SIGTERM), 0) << service->errors(); }

  Reply send(const std::string& path, const Sent& sent) const {
    FetchOptions options;
    options.method = sent.method;
    options.headers = sent.headers;
    options.headers.push_back("Cookie: " + cookie);
    options.body = sent.body;
    options.http2 = GetParam().http2;
    Reply reply =
        fetch(service->url("") + path + (sent.query.empty() ? "" : "?" + sent.query), options);
    EXPECT_EQ(reply.httpVersion, GetParam().tls ? 20 : 11) << path;
    return reply;
  }

  // "session=<token>", as a browser would send it back.
  std::string logIn() const {
    const Reply reply = service->logIn();
    EXPECT_EQ(reply.httpVersion, GetParam().tls ? 20 : 11);
    EXPECT_EQ(reply.status, 303) << reply.body;
    EXPECT_EQ(reply.header("Location"), "/manage");
    return service->cookie();
  }

  std::string listed() const {
    const Reply reply = send("/list", get());
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.headerValues("Content-Type"), std::vector<std::string>{"application/json"});
    return reply.body;
  }

  TempDir work;
  std::unique_ptr<RunningService> service;
  std::string cookie;
};

// A 303 to "/manage", or a plain-text error with this status and message.
void expectAnswer(const Reply& reply, int status, const std::string& message,
                  const std::string& described) {
  EXPECT_EQ(reply.status, status) << described;
  if (status == 303) {
    EXPECT_EQ(reply.header("Location"), "/manage") << described;
    return;
  }
  EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=utf-8") << described;
  EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff") << described;
  EXPECT_EQ(reply.body, message + "\n") << described;
}

TEST_P(ServiceEndpoints, ListShowsEveryChangeAsCompactJsonInByteOrder) {
  EXPECT_EQ(listed(), "{}\n");
  // MAC texts in every accepted syntax are kept exactly as typed, less surrounding blanks.
  const std::pair<std::string, std::string> added[] = {
      {"name=PC2", "mac=00-11-22-33-44-55"},
      {"name=a-pc", "mac=+AA:bb:CC:dd:EE:ff+"},
      {"name=PC10", "mac=0011.2233.4455"},
      {"name=B-PC", std::string("mac=") + mac},
      {"name=%3Cx%3E%26%22y%22%5C", std::string("mac=") + mac},
      {"name=B%C3%BCro+1", std::string("mac=") + mac},
  };
  for (const auto& [name, macField] : added) {
    expectAnswer(send("/add", form(name + "&" + macField)), 303, "", name);
  }
  // By the bytes of the names: "<" before capitals, "-" before the bytes of a non-ASCII letter.
  EXPECT_EQ(listed(),
            "{\"\\u003cx\\u003e\\u0026\\\"y\\\"\\\\\":\"00:11:22:33:44:55\","
            "\"B-PC\":\"00:11:22:33:44:55\",\"B\xC3\xBCro 1\":\"00:11:22:33:44:55\","
            "\"PC10\":\"0011.2233.4455\",\"PC2\":\"00-11-22-33-44-55\","
            "\"a-pc\":\"AA:bb:CC:dd:EE:ff\"}\n");
}

TEST_P(ServiceEndpoints, AddTrimsAndReplacesAndRemoveDeletesOneName) {
  expectAnswer(send("/add", form("name=++pc++&mac=00:11:22:33:44:55")), 303, "", "first add");
  expectAnswer(send("/add", form("name=other&mac=66:77:88:99:aa:bb")), 303, "", "other");
  expectAnswer(send("/add", form("name=pc&mac=0a:0b:0c:0d:0e:0f")), 303, "", "second add");
  EXPECT_EQ(listed(), R"({"other":"66:77:88:99:aa:bb","pc":"0a:0b:0c:0d:0e:0f"})"
                      "\n");

  expectAnswer(send("/remove", form("name=nothere")), 303, "", "unknown name");
  expectAnswer(send("/remove", form("name=+++")), 400, "name required", "blank name");
  expectAnswer(send("/remove", form("name=PC")), 303, "", "other capitals");
  EXPECT_EQ(listed(), R"({"other":"66:77:88:99:aa:bb","pc":"0a:0b:0c:0d:0e:0f"})"
                      "\n");
  expectAnswer(send("/remove", form("name=+pc+&mac=not+a+mac")), 303, "", "remove");
  EXPECT_EQ(listed(), R"({"other":"66:77:88:99:aa:bb"})"
                      "\n");
}

TEST_P(ServiceEndpoints, FieldsComeFromTheBodyThenTheQueryAndBrokenFormsAreRefused) {
  const std::string macField = std::string("mac=") + mac;
  const std::string multipart =
      "--x\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\npc\r\n"
      "--x\r\nContent-Disposition: form-data; name=\"mac\"\r\n\r\n" +
      std::string(mac) + "\r\n--x--\r\n";
  struct Case {
    Sent sent;
    int status;
    std::string message;
    std::string added;  // the name that the case adds; empty when it adds none
  } const cases[] = {
      {form("name=body&" + macField, "name=query"), 303, "", "body"},
      {form("", "name=query&" + macField + "&name=second"), 303, "", "query"},
      {form("name=body", macField), 303, "", "body"},
      {get("name=viaget&" + macField), 303, "", "viaget"},
      {form("name=pc%3Bx&" + macField), 303, "", "pc;x"},
      {{"POST", "", {"Content-Type: multipart/form-data; boundary=x"}, multipart},
       400,
       "name and mac required",
       ""},
      {form("name=pc;" + macField), 400, "invalid form", ""},
      {form("name=p;c&" + macField), 400, "invalid form", ""},
      {form("name=pc&" + macField, "x=1;y=2"), 400, "invalid form", ""},
      {get("name=pc&" + macField + ";"), 400, "invalid form", ""},
      {form("name=&mac=zz"), 400, "name and mac required", ""},
      {form("name=pc&mac=001122334455"), 400, "invalid mac", ""},
  };
  for (const Case& c : cases) {
    const std::string described =
        c.sent.method + " ?" + c.sent.query + " " + c.sent.body.value_or("");
    expectAnswer(send("/add", c.sent), c.status, c.message, described);
    EXPECT_EQ(listed(), c.added.empty() ? "{}\n" : "{\"" + c.added + "\":\"" + mac + "\"}\n")
        << described;
    if (!c.added.empty()) {
      send("/remove", form("name=" + formEncoded(c.added)));
    }
  }
}

TEST_P(ServiceEndpoints, ChangesReachTheMachineFileAtTheStop) {
  expectAnswer(send("/add", form("name=stays&mac=00-11-22-33-44-55")), 303, "", "stays");
  expectAnswer(send("/add", form("name=goes&mac=0a:0b:0c:0d:0e:0f")), 303, "", "goes");
  expectAnswer(send("/add", form("name=%3Cnew%3E&mac=66:77:88:99:aa:bb")), 303, "", "new");
  expectAnswer(send("/remove", form("name=goes")), 303, "", "remove");
  const std::string expected =
      R"({"\u003cnew\u003e":"66:77:88:99:aa:bb","stays":"00-11-22-33-44-55"})"
      "\n";
  stopService();
  EXPECT_EQ(readFile(work / "machines.json"), expected);
}

INSTANTIATE_TEST_SUITE_P(Transports, ServiceEndpoints,
                         ::testing::Values(Transport{"Http1", false, false},
                                           Transport{"Http2", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
