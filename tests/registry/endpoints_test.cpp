/*
 * Builds form requests in memory, hands them to the add, remove and list handlers, and compares
 * the status, headers, body and the registry's content with tables of expected results. The add
 * and remove tables run through the fixture's shared loop, which calls a handler directly; the
 * cross-site test sends its requests through the service's routes instead. The registry is filled
 * anew before each case, so no case depends on what an earlier one stored. An expected error
 * message left empty stands for success throughout.
 */
#include "registry/endpoints.hpp"

#include <gtest/gtest.h>

#include <string>

#include "http/handler.hpp"
#include "registry/machine_registry.hpp"
#include "support/logged_in.hpp"
#include "support/service_routes.hpp"

using namespace lupre;

namespace {

constexpr char formType[] = "application/x-www-form-urlencoded";

// The cases fill this by position, so the order of the fields matters: {"GET", "name=pc",
// formType, "name=other"} is method, query, content type, body.
struct FormRequest {
  std::string method = "POST";
  // Still percent-encoded and without the leading "?", which makeRequest adds to the target.
  std::string query;
  // Empty means that the request carries no Content-Type header at all, not one with an empty
  // value.
  std::string contentType = formType;
  std::string body;
};

// Takes fields in both places, so that a case can show which one wins when the body and the query
// name the same field.
FormRequest post(std::string body, std::string query = "") {
  return {"POST", std::move(query), formType, std::move(body)};
}

FormRequest postAs(std::string contentType, std::string body) {
  return {"POST", "", std::move(contentType), std::move(body)};
}

// Fields in the query only, and no Content-Type.
FormRequest queryOnly(std::string method, std::string query) {
  return {std::move(method), std::move(query), "", ""};
}

// The path is "/add" whichever handler a test then calls directly; a test that goes through the
// routes has to overwrite path and target itself.
http::Request makeRequest(const FormRequest& form, bool withSession = true) {
  http::Request request;
  request.method = form.method;
  request.path = "/add";
  request.rawQuery = form.query;
  request.target = form.query.empty() ? request.path : request.path + "?" + form.query;
  request.host = "pc:8443";
  if (withSession) {
    // Matches the login made in SetUp.
    testing_support::presentSession(request);
  }
  if (!form.contentType.empty()) {
    request.headers.add("Content-Type", form.contentType);
  }
  request.body = form.body;
  return request;
}

// One stored machine is enough to tell the outcomes apart: a refused change leaves it alone, a
// removal empties the table, an add gives a second entry or replaces this one.
const registry::MachineTable startingMachines = {{"old", "00:11:22:33:44:55"}};

// Works on a copy, so the shared starting table stays as it is for the next case.
registry::MachineTable startingWith(const std::string& name, const std::string& mac) {
  registry::MachineTable machines = startingMachines;
  machines.insert_or_assign(name, mac);
  return machines;
}

// A 303 to "/manage", or a 400 with the message as plain text.
void expectAnswer(const http::Response& response, const std::string& message,
                  const std::string& described) {
  // No message means success, and the body is then left unchecked.
  if (message.empty()) {
    EXPECT_EQ(response.status, 303) << described;
    EXPECT_EQ(response.headers.get("Location"), "/manage") << described;
    return;
  }
  EXPECT_EQ(response.status, 400) << described;
  EXPECT_EQ(response.headers.get("Content-Type"), "text/plain; charset=utf-8") << described;
  // The cases give the message without the line feed that ends the answer.
  EXPECT_EQ(response.body.text(), message + "\n") << described;
}

struct FormCase {
  FormRequest request;
  std::string message;  // empty: the 303 to "/manage"
  registry::MachineTable machinesAfter;
};

// The test framework makes a new fixture for each test, so sessions and machines don't carry over
// from one test to the next.
class RegistryEndpoints : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::logIn(service().sessions);
    registry().replaceAll(startingMachines);
  }

  service::Service& service() { return routes_.service; }
  registry::MachineRegistry& registry() { return routes_.service.registry; }

  // The copy is made inside the read's callback, so the comparison works on a table of its own
  // after the read has ended.
  registry::MachineTable currentMachines() {
    registry::MachineTable copy;
    registry().read([&](const registry::MachineTable& machines) { copy = machines; });
    return copy;
  }

  // Runs each case on the starting registry and checks the answer and the registry after it.
  template <std::size_t count>
  void expectFormCases(const FormCase (&cases)[count], const http::Handler& handler) {
    for (const FormCase& c : cases) {
      // Without this reset an accepted add would still be in the table when the next case is
      // compared.
      registry().replaceAll(startingMachines);
      const std::string described =
          c.request.method + " ?" + c.request.query + " " + c.request.body;
      http::Response response;
      // The answer has to be complete when the handler returns: an outcome that moves leaves the
      // rest to a continuation, which this loop doesn't run.
      EXPECT_FALSE(handler(response, makeRequest(c.request)).moves());
      expectAnswer(response, c.message, described);
      EXPECT_EQ(currentMachines(), c.machinesAfter) << described;
    }
  }

  // The add and remove handlers on this test's service.
  http::Handler changeHandler(decltype(registry::addHandler)* change) {
    // The handler captures the fixture and asks it for the writer at each call, so it must not
    // outlive the test.
    return [this, change](http::Response& response, const http::Request& request) {
      change(response, request, service().machineFileWriter);
    };
  }

  testing_support::ServiceRoutes routes_;
};

// The cases fix the order of the checks: readable form, both fields present, name, then MAC. So
// "name=&mac=zz" is answered with "name and mac required", "name=bad%FFx&mac=zz" with "invalid
// name", and "name=&mac=zz;" with "invalid form". Trimming takes off tabs, line feeds, U+00A0
// (%C2%A0) and U+3000 (%E3%80%80) as well as spaces, but the MAC text keeps its letter case and
// separators.
TEST_F(RegistryEndpoints, AddChecksInOrderAndStoresTheTrimmedTexts) {
  // Differs from the starting machine's MAC in the last octet, so that the case adding "old" again
  // shows a replacement.
  const std::string mac = "00:11:22:33:44:66";
  // A bare ";" makes a form unreadable, in the query as well as in the body, while "%3B" decodes
  // to a plain character of the name: "pc%3Bx" is stored as "pc;x". In the GET case that has both,
  // the query's "pc" is stored and the body's "other" is ignored.
  const FormCase cases[] = {
      {post("name=pc&mac=" + mac), "", startingWith("pc", mac)},
      {post("name=%20%20pc%20%20&mac=" + mac), "", startingWith("pc", mac)},
      {post("name=%C2%A0pc%E3%80%80&mac=%09" + mac + "%0A"), "", startingWith("pc", mac)},
      {post("name=my+pc&mac=+AA-bb-CC-dd-EE-ff+"), "", startingWith("my pc", "AA-bb-CC-dd-EE-ff")},
      {post("name=rack&mac=0011.2233.4455"), "", startingWith("rack", "0011.2233.4455")},
      {post("name=old&mac=" + mac), "", {{"old", mac}}},
      {post("name=pc&mac="), "name and mac required", startingMachines},
      {post("name=pc&mac=+%09+"), "name and mac required", startingMachines},
      {post("name=pc"), "name and mac required", startingMachines},
      {post("name=&mac=zz"), "name and mac required", startingMachines},
      {post("mac=" + mac), "name and mac required", startingMachines},
      {post("name=pc&mac=zz"), "invalid mac", startingMachines},
      {post("name=pc&mac=00:11:22:33:44:5"), "invalid mac", startingMachines},
      // What the page's pattern lets through, the endpoint still refuses.
      {post("name=pc&mac=001122334455"), "invalid mac", startingMachines},
      {post("name=pc&mac=00:11:22:33:44:55:"), "invalid mac", startingMachines},
      // Only what the machine file can hold as it is: UTF-8 text.
      {post("name=bad%FFx&mac=" + mac), "invalid name", startingMachines},
      {post("name=bad%FEx&mac=" + mac), "invalid name", startingMachines},
      {post("name=%C0%AF&mac=" + mac), "invalid name", startingMachines},     // overlong "/"
      {post("name=%ED%A0%80&mac=" + mac), "invalid name", startingMachines},  // a surrogate
      {post("name=bad%FFx&mac=zz"), "invalid name", startingMachines},
      {post("name=pc&mac=00:11:22:33:44:5%FF"), "invalid mac", startingMachines},
      // Only names that a wake can reach: the router cleans "/wake/" + name first.
      {post("name=a/../b&mac=" + mac), "invalid name", startingMachines},
      {post("name=x//y&mac=" + mac), "invalid name", startingMachines},
      {post("name=/pc&mac=" + mac), "invalid name", startingMachines},
      {post("name=./pc&mac=" + mac), "invalid name", startingMachines},
      {post("name=pc/.&mac=" + mac), "invalid name", startingMachines},
      {post("name=..&mac=" + mac), "invalid name", startingMachines},
      {post("name=.&mac=" + mac), "invalid name", startingMachines},
      {post("name=/&mac=zz"), "invalid name", startingMachines},
      {post("name=rack1/pc2&mac=" + mac), "", startingWith("rack1/pc2", mac)},
      {post("name=pc/&mac=" + mac), "", startingWith("pc/", mac)},
      {post("name=..pc.&mac=" + mac), "", startingWith("..pc.", mac)},
      {post("name=%C3%A9t%C3%A9+%F0%9F%96%A5&mac=" + mac), "",
       startingWith("\xC3\xA9t\xC3\xA9 \xF0\x9F\x96\xA5", mac)},
      // An unreadable form decides before any field is looked at.
      {post("name=&mac=zz;"), "invalid form", startingMachines},
      {post("name=pc;x&mac=" + mac), "invalid form", startingMachines},
      {post("name=pc&mac=%zz"), "invalid form", startingMachines},
      {post("name=pc&mac=" + mac, "x=1;y=2"), "invalid form", startingMachines},
      {postAs("text/", "name=pc&mac=" + mac), "invalid form", startingMachines},
      {post("name=pc%3Bx&mac=" + mac), "", startingWith("pc;x", mac)},
      // Body before query; the first value of a field counts.
      {post("name=body&mac=" + mac, "name=query"), "", startingWith("body", mac)},
      {post("", "name=query&mac=" + mac + "&name=second"), "", startingWith("query", mac)},
      {postAs("Application/X-WWW-Form-URLEncoded; charset=utf-8", "name=pc&mac=" + mac), "",
       startingWith("pc", mac)},
      {postAs("multipart/form-data; boundary=x",
              "--x\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\npc\r\n--x--\r\n"),
       "name and mac required", startingMachines},
      // Every method alike, with the fields in the query.
      {queryOnly("GET", "name=pc&mac=" + mac), "", startingWith("pc", mac)},
      {queryOnly("DELETE", "name=pc&mac=" + mac), "", startingWith("pc", mac)},
      {{"GET", "name=pc&mac=" + mac, formType, "name=other"}, "", startingWith("pc", mac)},
  };
  expectFormCases(cases, changeHandler(registry::addHandler));
}

// Only the name counts here: a MAC that would not parse is no obstacle, and a name that isn't
// stored, such as "Old" with its capital letter, still gets the redirect and changes nothing.
TEST_F(RegistryEndpoints, RemoveChecksInOrderAndDeletesOneName) {
  const registry::MachineTable none;
  const FormCase cases[] = {
      {post("name=old"), "", none},
      {post("name=+%C2%A0old%09"), "", none},
      {post("name=old&mac=not+a+mac"), "", none},
      {post("name=nothere"), "", startingMachines},
      {post("name=Old"), "", startingMachines},
      {queryOnly("GET", "name=old"), "", none},
      {post("name=+++"), "name required", startingMachines},
      {post(""), "name required", startingMachines},
      {post("mac=00:11:22:33:44:55"), "name required", startingMachines},
      {post("name=old;"), "invalid form", startingMachines},
      {post("name=%4"), "invalid form", startingMachines},
      {queryOnly("GET", "name=old;x"), "invalid form", startingMachines},
  };
  expectFormCases(cases, changeHandler(registry::removeHandler));
}

// The machine file may hold names that /add refuses; a request still removes them.
TEST_F(RegistryEndpoints, RemoveTakesNamesThatAddRefuses) {
  // Each pair holds the name as stored and as written in the form; they differ for the byte 0xFF,
  // sent as "%FF". The first pair spells out its type because the bare braces after it give the
  // compiler nothing to deduce one from.
  for (const auto& [name, field] : {std::pair<std::string, std::string>{"a/../b", "a/../b"},
                                    {"x//y", "x//y"},
                                    {"..", ".."},
                                    {"bad\xFFx", "bad%FFx"}}) {
    // "old" is stored beside the odd name, so a correct removal leaves exactly the starting table.
    registry().replaceAll({{name, "00:11:22:33:44:55"}, {"old", "00:11:22:33:44:55"}});
    http::Response response;
    registry::removeHandler(response, makeRequest(post("name=" + field)),
                            service().machineFileWriter);
    expectAnswer(response, "", field);
    EXPECT_EQ(currentMachines(), startingMachines) << field;
  }
}

// Each case adds one header that tells where the request came from. The refused ones must leave
// the table untouched, also for "name=pc;", where a 400 would show that the form had been read
// first.
TEST_F(RegistryEndpoints, CrossSiteChangesAreRefusedAndOwnFormsPass) {
  struct Case {
    const char* path;
    FormRequest request;
    std::pair<std::string, std::string> field;
    int status;
    registry::MachineTable machinesAfter;
  } const cases[] = {
      {"/add",
       queryOnly("GET", "name=pc&mac=00:11:22:33:44:66"),
       {"Sec-Fetch-Site", "cross-site"},
       403,
       startingMachines},
      // An older browser's navigation: no Sec-Fetch-Site, no Origin, another site's Referer.
      {"/add",
       queryOnly("GET", "name=pc&mac=00:11:22:33:44:66"),
       {"Referer", "http://evil.example/"},
       403,
       startingMachines},
      {"/remove", post("name=old"), {"Origin", "https://evil.example"}, 403, startingMachines},
      {"/remove", post("name=old"), {"Origin", "null"}, 403, startingMachines},
      // A broken form from another site is refused as cross-site, not read.
      {"/add", post("name=pc;"), {"Origin", "https://evil.example"}, 403, startingMachines},
      {"/add",
       post("name=pc&mac=00:11:22:33:44:66"),
       {"Origin", "https://pc:8443"},
       303,
       startingWith("pc", "00:11:22:33:44:66")},
      {"/remove", post("name=old"), {"Sec-Fetch-Site", "same-origin"}, 303, {}},
  };
  for (const Case& c : cases) {
    registry().replaceAll(startingMachines);
    http::Request request = makeRequest(c.request);
    request.path = c.path;
    // The target loses its query here, but rawQuery still holds the fields of the GET cases.
    request.target = c.path;
    // Makes the request's own origin an https one, as the accepted Origin case needs.
    request.tls = true;
    request.headers.add(c.field.first, c.field.second);
    const std::string described = c.field.first + ": " + c.field.second + " " + c.request.body;
    // Goes through the routes, so the path set above decides which handler is reached.
    const http::Response response = routes_.answer(request);
    EXPECT_EQ(response.status, c.status) << described;
    if (c.status == 403) {
      EXPECT_EQ(response.body.text(), "cross-site request refused\n") << described;
    }
    EXPECT_EQ(currentMachines(), c.machinesAfter) << described;
  }
}

TEST_F(RegistryEndpoints, ListWritesTheMachineFileForm) {
  const std::pair<registry::MachineTable, std::string> cases[] = {
      {{}, "{}\n"},
      {{{"pc", "00:11:22:33:44:55"}}, "{\"pc\":\"00:11:22:33:44:55\"}\n"},
      {{{"a-pc", "2"}, {"PC2", "3"}, {"B-PC", "1"}, {"PC10", "4"}},
       "{\"B-PC\":\"1\",\"PC10\":\"4\",\"PC2\":\"3\",\"a-pc\":\"2\"}\n"},
      {{{"<pc>&\"x\"", "AA-BB-CC-DD-EE-FF"}},
       "{\"\\u003cpc\\u003e\\u0026\\\"x\\\"\":\"AA-BB-CC-DD-EE-FF\"}\n"},
      {{{"", ""}}, "{\"\":\"\"}\n"},
  };
  for (const auto& [machines, json] : cases) {
    // Puts the table in place directly, which lets in entries that an add would refuse, such as
    // the empty name or the MAC "2".
    registry().replaceAll(machines);
    for (const char* method : {"GET", "POST"}) {
      http::Response response;
      // The query "x=;" and the body "y=;" would be an invalid form to the add handler; the list
      // has to answer 200 regardless, for GET and POST alike.
      ASSERT_FALSE(
          registry::listHandler(response, makeRequest({method, "x=;", formType, "y=;"}), registry())
              .moves());
      EXPECT_EQ(response.status, 200) << json;
      // Compares all values of the header, so that a second Content-Type would fail the test too.
      EXPECT_EQ(response.headers.all("Content-Type"),
                std::vector<std::string_view>{"application/json"})
          << json;
      EXPECT_EQ(response.body.text(), json);
    }
  }
}

}  // namespace
