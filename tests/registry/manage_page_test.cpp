/*
 * Renders the machine list page into a string and checks the HTML as text, first straight from the
 * renderer and at the end through the HTTP handler. A test builds a small table, calls renderPage
 * and looks for literal fragments, in a fixed order, by count or at one attribute. Names with
 * special characters are compared in their exact escaped form; the hidden field and the wake
 * address are also decoded again and must give back the original name. The handler test takes
 * renderPage as its reference, so it checks only what the handler adds: status, headers and an
 * answer that does not depend on the request.
 */
#include "registry/manage_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "http/url_path.hpp"
#include "registry/machine_registry.hpp"

using namespace lupre;

namespace {

std::string renderPage(const registry::MachineTable& machines) {
  std::string page;
  registry::renderManagePage(page, registry::ManagePageData{machines});
  return page;
}

// Each fragment must occur, after the end of the one before it.
void expectInOrder(const std::string& page, const std::vector<std::string>& fragments) {
  // Text between two fragments is ignored. Because the search resumes after the last match, a
  // fragment listed three times, like the form's column, needs three separate occurrences.
  std::size_t from = 0;
  for (const std::string& fragment : fragments) {
    const std::size_t at = page.find(fragment, from);
    // ASSERT_NE returns from this helper only, and the calling test goes on. Stopping matters:
    // npos plus the fragment's size wraps round to a small offset, and the next search would start
    // again near the front.
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << fragment;
    from = at + fragment.size();
  }
}

// Counts matches that do not overlap. The fragment must not be empty, since the search would then
// stay at one position and never end.
std::size_t countOf(const std::string& page, std::string_view fragment) {
  std::size_t count = 0;
  for (std::size_t at = page.find(fragment); at != std::string::npos;
       at = page.find(fragment, at + fragment.size())) {
    ++count;
  }
  return count;
}

// The text of the first double-quoted attribute value that follows `prefix`.
std::string attributeAfter(const std::string& page, const std::string& prefix) {
  const std::size_t start = page.find(prefix);
  EXPECT_NE(start, std::string::npos) << prefix;
  // ASSERT macros need a function that returns void, so a missing prefix is reported by the EXPECT
  // above and the early return is written out here.
  if (start == std::string::npos) {
    return {};
  }
  // The prefix has to reach past the opening quote, because the value is cut at the next quote
  // found. It may also take in the start of the value, which is then left out of the result.
  const std::size_t valueStart = start + prefix.size();
  return page.substr(valueStart, page.find('"', valueStart) - valueStart);
}

// What a browser makes of the character references the page uses.
std::string decodeHtml(std::string_view escaped) {
  // No reference is the beginning of another, so the order of the table does not matter.
  const std::pair<std::string_view, std::string_view> references[] = {
      {"&#34;", "\""}, {"&amp;", "&"}, {"&#39;", "'"}, {"&#43;", "+"}, {"&lt;", "<"}, {"&gt;", ">"},
  };
  std::string decoded;
  // One pass from left to right, and decoded output is never looked at again: an escaped ampersand
  // followed by the letters lt and a semicolon becomes the text of a reference, not a less-than
  // sign.
  while (!escaped.empty()) {
    bool replaced = false;
    for (const auto& [reference, character] : references) {
      if (escaped.starts_with(reference)) {
        decoded += character;
        escaped.remove_prefix(reference.size());
        replaced = true;
        break;
      }
    }
    // An ampersand that starts no listed reference is copied as it is, so an unexpected kind of
    // reference shows up as a difference in the comparing test.
    if (!replaced) {
      decoded += escaped.front();
      escaped.remove_prefix(1);
    }
  }
  return decoded;
}

// The MAC field's pattern: the three notations of the add endpoint, 6, 8 or 20 octets, with
// the white space around them that the endpoint trims (the browser test checks it against the
// endpoint, case by case).
constexpr std::string_view macPattern =
    R"re(\p{White_Space}*([0-9A-Fa-f]{2}((:[0-9A-Fa-f]{2}){5}|(:[0-9A-Fa-f]{2}){7}|)re"
    R"re((:[0-9A-Fa-f]{2}){19}|(-[0-9A-Fa-f]{2}){5}|(-[0-9A-Fa-f]{2}){7}|(-[0-9A-Fa-f]{2}){19})|)re"
    R"re([0-9A-Fa-f]{4}((\.[0-9A-Fa-f]{4}){2}|(\.[0-9A-Fa-f]{4}){3}|(\.[0-9A-Fa-f]{4}){9})))re"
    R"re(\p{White_Space}*)re";

TEST(ManagePage, EmptyRegistryShowsBothCardsAndOnlyTheHeaderRow) {
  const std::string page = renderPage({});
  // Fragments that stop in the middle of a tag leave its remaining classes and attributes free;
  // whole tags are fixed byte for byte.
  expectInOrder(page,
                {
                    "<!DOCTYPE html>\n",
                    "<html lang=\"en\">",
                    "<head>",
                    "<meta charset=\"utf-8\">",
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
                    "<title>WoL Manager</title>",
                    "<link rel=\"stylesheet\" href=\"/static/css/bootstrap.min.css\">",
                    "<link rel=\"stylesheet\" href=\"/static/css/lupre.css\">",
                    "<link rel=\"icon\" href=\"/static/favicon.ico\" type=\"image/x-icon\">",
                    "</head>",
                    "<body class=\"bg-light\">",
                    "<div class=\"container",
                    "<h1",
                    ">Wake-on-LAN Manager</h1>",
                    "<form method=\"post\" action=\"/logout\">",
                    ">Log out</button>",
                    "</form>",
                    "<div class=\"card",
                    ">Machines</div>",
                    "<div class=\"table-responsive\">",
                    "<table class=\"table table-hover mb-0 machines\">",
                    "<thead class=\"table-light\">",
                    "<th>Name</th>",
                    "<th>MAC</th>",
                    "<th class=\"text-end\">",
                    "<form method=\"get\" action=\"/wakeall\" class=\"d-inline",
                    "<button type=\"submit\" class=\"btn btn-sm btn-success\">Wake-All</button>",
                    "</form>",
                    "Action",
                    "</th>",
                    "</thead>",
                    "<tbody>",
                    "</tbody>",
                    "</table>",
                    "<p class=\"empty-hint",
                    ">No machines yet. Add the first one below",
                    "<div class=\"card",
                    ">Add Machine</div>",
                    "<form method=\"post\" action=\"/add\" class=\"row g-3",
                    "<div class=\"col-md-4\">",
                    ">Name</label>",
                    "name=\"name\" required>",
                    "<div class=\"col-md-4\">",
                    ">MAC</label>",
                    "name=\"mac\" pattern=\"" + std::string(macPattern) + "\"",
                    "aria-describedby=\"mac-hint\"",
                    " required>",
                    "<div class=\"col-md-4\">",
                    "<button type=\"submit\" class=\"btn btn-primary w-100\">Add</button>",
                    "<div id=\"mac-hint\"",
                    ">MAC address as 00:11:22:33:44:55, 00-11-22-33-44-55 or 0011.2233.4455",
                    "</form>",
                    "<script src=\"/static/js/bootstrap.bundle.min.js\"></script>\n",
                    "<script src=\"/static/js/lupre.js\"></script>\n",
                    "</body>\n",
                    "</html>\n",
                });
  // This one is the header's row. Each machine adds one more, as the next test shows with a count
  // of two.
  EXPECT_EQ(countOf(page, "<tr>"), 1u);
  // The page's own script and styles are static files: nothing inline beyond the prompt.
  EXPECT_EQ(countOf(page, "<script"), 2u);
  EXPECT_EQ(countOf(page, "<style"), 0u);
  // Two stylesheets and the icon.
  EXPECT_EQ(countOf(page, "<link"), 3u);
  EXPECT_EQ(page.find("{{"), std::string::npos);
  // The ordered search would accept text after its last fragment, so the end of the page is
  // checked separately.
  EXPECT_TRUE(page.ends_with("</html>\n"));
}

// The name is used in three ways in a row's forms: as part of the wake path, inside the script
// string of the prompt, and as the hidden field that tells the fixed remove address which machine
// is meant.
TEST(ManagePage, RowHoldsNameMacAndBothForms) {
  const std::string page = renderPage({{"pc1", "00:11:22:33:44:55"}});
  expectInOrder(page, {
                          "<tbody>",
                          "<tr>",
                          "<td class=\"align-middle\">pc1</td>",
                          "<td class=\"align-middle\">00:11:22:33:44:55</td>",
                          "<td class=\"text-end\">",
                          "<form method=\"post\" action=\"/wake/pc1\" class=\"d-inline\">",
                          "<button type=\"submit\" class=\"btn btn-sm btn-success\">Wake</button>",
                          "</form>",
                          "<form method=\"post\" action=\"/remove\" class=\"d-inline\" "
                          "onsubmit=\"return confirm('Remove pc1?');\">",
                          "<input type=\"hidden\" name=\"name\" value=\"pc1\">",
                          "<button type=\"submit\" class=\"btn btn-sm btn-outline-danger\">"
                          "Delete</button>",
                          "</form>",
                          "</td>",
                          "</tr>",
                          "</tbody>",
                      });
  EXPECT_EQ(countOf(page, "<tr>"), 2u);
}

TEST(ManagePage, RowsStandInByteOrderOfTheNames) {
  // Given out of order on purpose. By byte value B comes before P and P before a, so capitals
  // precede small letters; PC10 precedes PC2 because the character 1 is less than 2, with no
  // regard to the number.
  const std::string page = renderPage({{"a-pc", "1"}, {"PC2", "2"}, {"B-PC", "3"}, {"PC10", "4"}});
  expectInOrder(page, {
                          "<td class=\"align-middle\">B-PC</td>",
                          "<td class=\"align-middle\">PC10</td>",
                          "<td class=\"align-middle\">PC2</td>",
                          "<td class=\"align-middle\">a-pc</td>",
                      });
}

TEST(ManagePage, HostileNameIsEscapedForEachPlace) {
  const std::string name = "<b>\"Tom's\" & Jerry+</b>";
  const std::string page = renderPage({{name, "<i>00:11:22:33:44:55</i>"}});
  // In the wake address the name is percent-encoded first and then escaped as an attribute: the
  // ampersand and the plus may stand in a path, so they appear as character references and not as
  // percent codes.
  expectInOrder(page, {
                          "<td class=\"align-middle\">&lt;b&gt;&#34;Tom&#39;s&#34; &amp; "
                          "Jerry&#43;&lt;/b&gt;</td>",
                          "<td class=\"align-middle\">&lt;i&gt;00:11:22:33:44:55&lt;/i&gt;</td>",
                          "action=\"/wake/%3cb%3e%22Tom%27s%22%20&amp;%20Jerry&#43;%3c/b%3e\"",
                          "onsubmit=\"return confirm('Remove \\u003cb\\u003e\\u0022Tom\\u0027s"
                          "\\u0022 \\u0026 Jerry\\u002b\\u003c\\/b\\u003e?');\"",
                          "value=\"&lt;b&gt;&#34;Tom&#39;s&#34; &amp; Jerry&#43;&lt;/b&gt;\"",
                      });
  // The raw pieces may not occur anywhere, including places the fragments above do not cover.
  for (const char* formed : {"<b>", "</b>", "<i>", "Tom's", "\"Tom", "& J"}) {
    EXPECT_EQ(page.find(formed), std::string::npos) << formed;
  }
  // The decoded hidden field is what the browser posts to the remove address, so it has to equal
  // the name exactly.
  EXPECT_EQ(decodeHtml(attributeAfter(page, "<input type=\"hidden\" name=\"name\" value=\"")),
            name);
}

TEST(ManagePage, WakeTargetReachesTheWholeName) {
  // A percent sign in a name must itself be encoded: a%41 sent unchanged would be decoded to aA,
  // another machine. Non-ASCII characters are encoded byte by byte, so the two UTF-8 bytes of the
  // third name give two codes. A slash stays a slash.
  const std::pair<std::string, std::string> cases[] = {
      {"My PC", "/wake/My%20PC"},
      {"rack1/pc2", "/wake/rack1/pc2"},
      {"\xC3\xBC", "/wake/%c3%bc"},
      {"PC #2", "/wake/PC%20%232"},
      {"what?now", "/wake/what%3fnow"},
      {"50%", "/wake/50%25"},
      {"a%41", "/wake/a%2541"},
      {"a&b+c", "/wake/a&amp;b&#43;c"},
      {"it's (old)", "/wake/it%27s%20%28old%29"},
  };
  for (const auto& [name, target] : cases) {
    const std::string page = renderPage({{name, "00:11:22:33:44:55"}});
    // The Wake-All form uses GET and the remove form has another address, so this prefix finds the
    // row's wake form. It swallows the leading path, which is put back below.
    const std::string action = attributeAfter(page, "<form method=\"post\" action=\"/wake/");
    EXPECT_EQ("/wake/" + action, target) << name;
    // What the browser sends and the server decodes is the name, all of it.
    const std::string sent = decodeHtml("/wake/" + action);
    // A bare question mark or hash would end the path early: what?now would then ask for the
    // machine named what.
    EXPECT_EQ(sent.find_first_of("?#"), std::string::npos) << name;
    EXPECT_EQ(http::unescapePath(sent), "/wake/" + name) << name;
  }
}

TEST(ManagePage, DeletePromptIsOneScriptString) {
  // Browsers decode character references in an attribute before they run it as script, so a quote
  // written as a reference would still end the string; backslash escapes survive that step. The
  // last name is built with an explicit length because the constructor would otherwise stop at the
  // zero byte.
  const std::pair<std::string, std::string> cases[] = {
      {"x');alert(1);//", "Remove x\\u0027);alert(1);\\/\\/?"},
      {"a\\b", "Remove a\\\\b?"},
      {"line\nfeed", "Remove line\\nfeed?"},
      {std::string("nul\0", 4), "Remove nul\\u0000?"},
  };
  for (const auto& [name, prompt] : cases) {
    const std::string page = renderPage({{name, "00:11:22:33:44:55"}});
    EXPECT_NE(page.find("onsubmit=\"return confirm('" + prompt + "');\""), std::string::npos)
        << name;
  }
}

class ManageHandler : public testing::Test {
 protected:
  void SetUp() override {
    // The second name needs escaping, so comparing whole pages covers that through the handler
    // too.
    registry_.replaceAll({{"pc", "00:11:22:33:44:55"}, {"<x>", "AA-BB-CC-DD-EE-FF"}});
  }

  registry::MachineRegistry registry_;
};

TEST_F(ManageHandler, ServesThePageOfTheRegistryForEveryMethodAndPath) {
  // Has to list the same machines as SetUp, since the whole body is compared with it.
  const std::string expected =
      renderPage({{"pc", "00:11:22:33:44:55"}, {"<x>", "AA-BB-CC-DD-EE-FF"}});
  const std::pair<std::string, std::string> requests[] = {
      {"GET", "/manage"}, {"POST", "/manage"}, {"GET", "/"}, {"DELETE", "/no/such/path"}};
  for (const auto& [method, path] : requests) {
    http::Request request;
    request.method = method;
    request.path = path;
    // The name field and the stray semicolon in the query must leave the page unchanged.
    request.target = path + "?name=x;";
    request.rawQuery = "name=x;";
    http::Response response;
    // The answer has to be complete when the call returns. Had the handler moved, the response
    // would be filled by a later run and the checks below would look at nothing, hence the ASSERT.
    ASSERT_FALSE(registry::manageHandler(response, request, registry_).moves())
        << "a free, small table";
    EXPECT_EQ(response.status, 200) << method << " " << path;
    // Comparing the full list of values also proves that the field is set once.
    EXPECT_EQ(response.headers.all("Content-Type"),
              std::vector<std::string_view>{"text/html; charset=utf-8"});
    // No page may frame it, so that no click meant for another page presses Delete or Wake.
    EXPECT_EQ(response.headers.get("X-Frame-Options"), "DENY");
    EXPECT_EQ(response.headers.get("Content-Security-Policy"), "frame-ancestors 'none'");
    EXPECT_EQ(response.body.text(), expected) << method << " " << path;
  }
}

}  // namespace
