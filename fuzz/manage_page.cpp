// The management page over a table of fuzzed names and MAC texts (alternate lines of the input).
// However the values look, the page keeps its structure: the counts of tags, quotes, rows and
// forms are the empty page's plus a fixed amount per machine, and every place of a row reads
// back to the machine's own value.
#include "registry/manage_page.hpp"

#include <algorithm>

#include "http/percent_decoding.hpp"
#include "support/decoders.hpp"
#include "support/input.hpp"

using namespace lupre;

namespace {

constexpr std::size_t maxMachines = 16;

struct Shape {
  std::size_t tags = 0;  // "<"
  std::size_t doubleQuotes = 0;
  std::size_t singleQuotes = 0;
  std::size_t rows = 0;  // "<tr>"
  std::size_t forms = 0;
  bool operator==(const Shape&) const = default;
};

std::size_t countOf(std::string_view page, std::string_view what) {
  std::size_t count = 0;
  for (std::size_t at = page.find(what); at != std::string_view::npos;
       at = page.find(what, at + 1)) {
    ++count;
  }
  return count;
}

Shape shapeOf(std::string_view page) {
  return {countOf(page, "<"), countOf(page, "\""), countOf(page, "'"), countOf(page, "<tr>"),
          countOf(page, "<form")};
}

std::string render(const registry::MachineTable& machines) {
  std::string page;
  registry::renderManagePage(page, registry::ManagePageData{machines});
  return page;
}

// The text between `before` and `after` that follows `at`; moves `at` past it.
std::string_view between(std::string_view page, std::size_t& at, std::string_view before,
                         std::string_view after) {
  const std::size_t start = page.find(before, at);
  fuzz::require(start != std::string_view::npos, "row place missing");
  const std::size_t end = page.find(after, start + before.size());
  fuzz::require(end != std::string_view::npos, "row place not closed");
  at = end + after.size();
  return page.substr(start + before.size(), end - start - before.size());
}

std::string shownAsHtml(std::string_view value) {
  std::string shown;
  for (const char c : value) {
    shown += c == '\0' ? std::string_view("\xEF\xBF\xBD") : std::string_view(&c, 1);
  }
  return shown;
}

void checkRow(std::string_view page, std::size_t& at, std::string_view name, std::string_view mac) {
  const std::string shownName = shownAsHtml(name);
  fuzz::require(
      fuzz::unescapeHtml(between(page, at, "<td class=\"align-middle\">", "</td>")) == shownName,
      "name cell");
  fuzz::require(fuzz::unescapeHtml(between(page, at, "<td class=\"align-middle\">", "</td>")) ==
                    shownAsHtml(mac),
                "MAC cell");
  const std::optional<std::string> wakePath =
      fuzz::unescapeHtml(between(page, at, "action=\"/wake/", "\""));
  fuzz::require(wakePath && http::decodePercent(*wakePath, false) == name, "wake path");
  // The prompt is a script string in single quotes, inside the double-quoted attribute.
  const std::optional<std::string> prompt =
      fuzz::unescapeHtml(between(page, at, "onsubmit=\"return confirm('Remove ", "?');\""));
  fuzz::require(prompt && fuzz::unescapeScriptString(*prompt) == name, "prompt name");
  fuzz::require(fuzz::unescapeHtml(between(page, at, "value=\"", "\"")) == shownName,
                "hidden name field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Shape empty = shapeOf(render({}));
  static const Shape one = shapeOf(render({{"pc", "00:11:22:33:44:55"}}));
  const auto lines = fuzz::splitLines(fuzz::bytesOf(data, size), 2 * maxMachines);
  registry::MachineTable machines;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    machines.insert_or_assign(std::string(lines[i]), std::string(lines[i + 1]));
  }
  const std::string page = render(machines);
  const std::size_t n = machines.size();
  const Shape expected{empty.tags + n * (one.tags - empty.tags),
                       empty.doubleQuotes + n * (one.doubleQuotes - empty.doubleQuotes),
                       empty.singleQuotes + n * (one.singleQuotes - empty.singleQuotes),
                       empty.rows + n * (one.rows - empty.rows),
                       empty.forms + n * (one.forms - empty.forms)};
  fuzz::require(shapeOf(page) == expected, "page structure changed");
  std::size_t at = page.find("<tbody>");
  for (const auto& [name, mac] : machines) {
    checkRow(page, at, name, mac);
  }
  return 0;
}
