/*
 * Checks the session guard and logout by calling the handlers directly with requests built by
 * hand, without a server. Helpers put a fresh session into a table and turn cookie texts into a
 * request; in several tests a flag set by the guarded handler shows whether it ran. Some handlers
 * answer at once and others move their work to a second run, and the guard has to treat both
 * alike.
 */
#include "access/guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/cross_site.hpp"
#include "access/logout.hpp"
#include "access/session_table.hpp"
#include "access/session_token.hpp"
#include "support/answer_here.hpp"

using namespace lupre;

namespace {

constexpr std::string_view clearing = "session=; Path=/; Max-Age=0; HttpOnly; Secure; SameSite=Lax";

// Each string becomes a Cookie field of its own, so a test can tell two cookies in one field from
// two fields with one cookie each.
http::Request requestWithCookies(std::vector<std::string> cookieFields,
                                 std::string method = "GET") {
  http::Request request;
  request.method = std::move(method);
  for (std::string& field : cookieFields) {
    request.headers.add("Cookie", std::move(field));
  }
  return request;
}

std::string newSession(access::SessionTable& sessions) {
  std::string token = access::generateSessionToken().value();
  sessions.insert(token, "admin");
  return token;
}

void expectRedirect(const http::Response& response, std::string_view location) {
  EXPECT_EQ(response.status, 303);
  EXPECT_EQ(response.headers.get("Location"), location);
}

TEST(Guard, LetsThroughOnlyTheFirstSessionCookieWhenItIsValid) {
  access::SessionTable sessions;
  const std::string token = newSession(sessions);
  // As long as a real token, so it is refused for not being in the table and not for its length.
  const std::string unknown = std::string(64, 'a');
  struct Case {
    std::vector<std::string> fields;
    bool authenticated;
  };
  // Quotes around the value are dropped and other cookies skipped, but the name must match in
  // letter case. The first session cookie decides alone: an unknown token before the good one is
  // refused, in one field or in two. A token one character short or long is unknown.
  const Case cases[] = {
      {{"session=" + token}, true},
      {{"session=\"" + token + "\""}, true},
      {{"theme=dark; session=" + token + "; lang=de"}, true},
      {{"theme=dark", "session=" + token}, true},
      {{}, false},
      {{"session="}, false},
      {{"session=\"\""}, false},
      {{"Session=" + token}, false},
      {{"SESSION=" + token}, false},
      {{"session=" + unknown + "; session=" + token}, false},
      {{"session=" + unknown, "session=" + token}, false},
      {{"session=" + token.substr(1)}, false},
      {{"session=" + token + "0"}, false},
  };
  for (const Case& c : cases) {
    const http::Request request = requestWithCookies(c.fields);
    const std::string shown = c.fields.empty() ? "(none)" : c.fields.front();
    EXPECT_EQ(access::isAuthenticated(request, sessions), c.authenticated) << shown;
    http::Response response;
    bool ran = false;
    EXPECT_FALSE(
        access::needsSession(sessions, [&](http::Response&, const http::Request&) { ran = true; })(
            response, request)
            .moves());
    EXPECT_EQ(ran, c.authenticated) << shown;
    // Whatever the outcome, the answer is for no cache to keep.
    EXPECT_EQ(response.headers.get("Cache-Control"), "no-store") << shown;
    if (c.authenticated) {
      EXPECT_EQ(response.status, 200) << shown;
      // The handler sets nothing, so the guard's Cache-Control must be the only field.
      EXPECT_EQ(response.headers.fields().size(), 1U) << shown;
    } else {
      expectRedirect(response, "/login");
    }
  }
}

TEST(Guard, RedirectsEveryMethod) {
  // An empty table, and requests without cookies: none of the methods tried, not even the
  // lower-case get, gets past the guard.
  const access::SessionTable sessions;
  for (const char* method : {"GET", "HEAD", "POST", "DELETE", "PUT", "get"}) {
    http::Response response;
    bool ran = false;
    EXPECT_FALSE(
        access::needsSession(sessions, [&](http::Response&, const http::Request&) { ran = true; })(
            response, requestWithCookies({}, method))
            .moves());
    EXPECT_FALSE(ran) << method;
    expectRedirect(response, "/login");
  }
}

// A handler behind the guard that moves (to wait for a busy table) writes nothing before the
// move, the guard's mark included; the moved run's answer carries the mark, first.
TEST(Guard, MarksTheAnswerOfAMovedHandlerTooAndWritesNothingBeforeTheMove) {
  access::SessionTable sessions;
  const http::Request request = requestWithCookies({"session=" + newSession(sessions)});
  const http::Handler guarded =
      access::needsSession(sessions, [](http::Response& response, const http::Request&) {
        return http::Outcome::moveTo(response, http::Pace::waits,
                                     [](http::Response& moved, const http::Request&) {
                                       moved.headers.set("Content-Type", "application/json");
                                       moved.body.write("{}");
                                     });
      });
  http::Response response;
  http::Outcome outcome = guarded(response, request);
  // An assertion, since the steps below take the rest of the work out of the outcome, which is
  // there only if it moves.
  ASSERT_TRUE(outcome.moves());
  EXPECT_EQ(outcome.pace(), http::Pace::waits);
  EXPECT_TRUE(response.headers.empty());
  http::Response moved;
  // The rest runs against a second response, so the mark found there was written by the moved run
  // and not left over from the first.
  outcome.takeRest()(moved, request);
  ASSERT_EQ(moved.headers.fields().size(), 2U);
  EXPECT_EQ(moved.headers.fields()[0].name, "Cache-Control");
  EXPECT_EQ(moved.headers.fields()[0].value, "no-store");
  EXPECT_EQ(moved.body.text(), "{}");
}

// The guard's mark stands once, first, whether the handler behind it (and the cross-site policy
// between them) answers at once or moves.
TEST(Guard, MarksBothPathsAlikeAheadOfTheHandlersFields) {
  access::SessionTable sessions;
  const http::Request request = requestWithCookies({"session=" + newSession(sessions)});
  std::vector<std::vector<std::string>> answers;
  for (const bool moves : {false, true}) {
    // The request has no Sec-Fetch-Site, Origin or Referer, which the cross-site policy lets
    // through, so the handler is reached.
    const http::Handler handler = access::needsSession(
        sessions, access::sameOrigin([moves](http::Response& response, const http::Request&) {
          const auto write = [](http::Response& answer, const http::Request&) {
            answer.headers.set("Content-Type", "application/json");
            // Missing from the expected fields: the guard's no-store stands and the handler's own
            // value does not join it, while Vary, added the same way, stays.
            answer.headers.add("Cache-Control", "private");
            answer.headers.add("Vary", "Accept");
          };
          if (moves) {
            return http::Outcome::moveTo(response, http::Pace::waits, write);
          }
          write(response, http::Request());
          return http::Outcome(http::answered);
        }));
    const http::Response response = testing_support::answerHere(handler, request);
    std::vector<std::string> fields;
    for (const http::Headers::Field& field : response.headers.fields()) {
      fields.push_back(field.name + ": " + field.value);
    }
    answers.push_back(fields);
  }
  const std::vector<std::string> expected = {"Cache-Control: no-store",
                                             "Content-Type: application/json", "Vary: Accept"};
  EXPECT_EQ(answers[0], expected);
  EXPECT_EQ(answers[1], expected);
}

TEST(Logout, EndsOnlyThePresentedSession) {
  access::SessionTable sessions;
  const std::string ended = newSession(sessions);
  const std::string kept = newSession(sessions);
  // Only the first round ends a session. The next two present a token already gone and must still
  // redirect and clear the cookie.
  for (const char* method : {"GET", "POST", "DELETE"}) {
    http::Response response;
    access::logoutHandler(response, requestWithCookies({"session=" + ended}, method), sessions);
    expectRedirect(response, "/");
    EXPECT_EQ(response.headers.all("Set-Cookie"), std::vector<std::string_view>{clearing});
  }
  EXPECT_FALSE(access::isAuthenticated(requestWithCookies({"session=" + ended}), sessions));
  EXPECT_TRUE(access::isAuthenticated(requestWithCookies({"session=" + kept}), sessions));
}

TEST(Logout, ClearsTheCookieOnlyWhenOneCame) {
  access::SessionTable sessions;
  const std::string quoted = newSession(sessions);
  struct Case {
    std::vector<std::string> fields;
    bool clears;
  };
  // What counts is a readable cookie named exactly session, not a valid one: empty and unknown
  // values are cleared, while another letter case or a backslash, which a cookie value may not
  // hold, counts as no cookie.
  const Case cases[] = {
      {{}, false},
      {{"theme=dark"}, false},
      {{"Session=" + std::string(64, 'b')}, false},
      {{"session=bad\\value"}, false},
      {{"session="}, true},
      {{"session=" + std::string(64, 'c')}, true},
      {{"session=\"" + quoted + "\""}, true},
  };
  for (const Case& c : cases) {
    const std::string shown = c.fields.empty() ? "(none)" : c.fields.front();
    http::Response response;
    access::logoutHandler(response, requestWithCookies(c.fields, "POST"), sessions);
    expectRedirect(response, "/");
    EXPECT_EQ(response.headers.all("Set-Cookie"),
              c.clears ? std::vector<std::string_view>{clearing} : std::vector<std::string_view>{})
        << shown;
  }
  // The quoted case above must have ended this session, so logout has to drop the quotes before it
  // looks the token up.
  EXPECT_FALSE(access::isAuthenticated(requestWithCookies({"session=" + quoted}), sessions));
}

}  // namespace
