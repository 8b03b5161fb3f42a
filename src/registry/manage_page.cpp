#include "registry/manage_page.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "http/frame_refusal.hpp"
#include "registry/table_answer.hpp"

namespace lupre::registry {

namespace {

// The page template `manage`. The block between {{#rows}} and {{/rows}} (each marker on a line
// of its own) is repeated for every machine; {{name}}, {{mac}}, {{wakePath}} and {{promptName}}
// are filled in with the machine's values, each in the form escaped for its place.
constexpr std::string_view manageTemplateText = R"(<!DOCTYPE html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>WoL Manager</title>
  <link rel="stylesheet" href="/static/css/bootstrap.min.css">
  <link rel="stylesheet" href="/static/css/lupre.css">
  <link rel="icon" href="/static/favicon.ico" type="image/x-icon">
</head>
<body class="bg-light">
  <div class="container py-4">
    <div class="d-flex flex-wrap align-items-center justify-content-between gap-2 mb-4">
      <h1 class="mb-0">Wake-on-LAN Manager</h1>
      <form method="post" action="/logout">
        <button type="submit" class="btn btn-outline-secondary">Log out</button>
      </form>
    </div>

    <div class="card mb-4">
      <div class="card-header">Machines</div>
      <div class="card-body">
        <div class="table-responsive">
          <table class="table table-hover mb-0 machines">
            <thead class="table-light">
              <tr>
                <th>Name</th>
                <th>MAC</th>
                <th class="text-end">
                  <form method="get" action="/wakeall" class="d-inline me-2">
                    <button type="submit" class="btn btn-sm btn-success">Wake-All</button>
                  </form>
                  Action
                </th>
              </tr>
            </thead>
            <tbody>
{{#rows}}
              <tr>
                <td class="align-middle">{{name}}</td>
                <td class="align-middle">{{mac}}</td>
                <td class="text-end">
                  <form method="post" action="/wake/{{wakePath}}" class="d-inline">
                    <button type="submit" class="btn btn-sm btn-success">Wake</button>
                  </form>
                  <form method="post" action="/remove" class="d-inline" onsubmit="return confirm('Remove {{promptName}}?');">
                    <input type="hidden" name="name" value="{{name}}">
                    <button type="submit" class="btn btn-sm btn-outline-danger">Delete</button>
                  </form>
                </td>
              </tr>
{{/rows}}
            </tbody>
          </table>
        </div>
        <p class="empty-hint text-muted mt-3 mb-0">No machines yet. Add the first one below: type its name and the MAC address of its network adapter, then press Add.</p>
      </div>
    </div>

    <div class="card">
      <div class="card-header">Add Machine</div>
      <div class="card-body">
        <form method="post" action="/add" class="row g-3 align-items-end">
          <div class="col-md-4">
            <label for="name" class="form-label">Name</label>
            <input type="text" class="form-control" id="name" name="name" required>
          </div>
          <div class="col-md-4">
            <label for="mac" class="form-label">MAC</label>
            <input type="text" class="form-control" id="mac" name="mac" pattern="\p{White_Space}*([0-9A-Fa-f]{2}((:[0-9A-Fa-f]{2}){5}|(:[0-9A-Fa-f]{2}){7}|(:[0-9A-Fa-f]{2}){19}|(-[0-9A-Fa-f]{2}){5}|(-[0-9A-Fa-f]{2}){7}|(-[0-9A-Fa-f]{2}){19})|[0-9A-Fa-f]{4}((\.[0-9A-Fa-f]{4}){2}|(\.[0-9A-Fa-f]{4}){3}|(\.[0-9A-Fa-f]{4}){9}))\p{White_Space}*" title="A MAC address: 00:11:22:33:44:55, 00-11-22-33-44-55 or 0011.2233.4455" aria-describedby="mac-hint" autocomplete="off" autocapitalize="off" spellcheck="false" required>
          </div>
          <div class="col-md-4">
            <button type="submit" class="btn btn-primary w-100">Add</button>
          </div>
          <div id="mac-hint" class="col-12 form-text mt-2">MAC address as 00:11:22:33:44:55, 00-11-22-33-44-55 or 0011.2233.4455 (also with 8 or 20 octets).</div>
        </form>
      </div>
    </div>
  </div>
  <script src="/static/js/bootstrap.bundle.min.js"></script>
  <script src="/static/js/lupre.js"></script>
</body>
</html>
)";

constexpr std::string_view rowsBegin = "{{#rows}}\n";
constexpr std::string_view rowsEnd = "{{/rows}}\n";

struct RowPiece {
  std::string_view text;  // fixed text, then the machine's form for the place that follows
  MachineForm form;
};

struct ManageTemplate {
  std::string_view beforeRows;
  std::vector<RowPiece> row;
  std::string_view rowEnd;  // fixed text after the row's last place
  std::string_view afterRows;
};

// Which form of the machine's texts a place marker stands for: each place has its escaping.
std::optional<MachineForm> formNamed(std::string_view name) {
  if (name == "name") {
    return MachineForm::htmlName;
  }
  if (name == "mac") {
    return MachineForm::htmlMac;
  }
  if (name == "wakePath") {
    return MachineForm::wakePath;
  }
  if (name == "promptName") {
    return MachineForm::promptName;
  }
  return std::nullopt;
}

base::Result<ManageTemplate> splitManageTemplate() {
  const std::size_t begin = manageTemplateText.find(rowsBegin);
  const std::size_t end = manageTemplateText.find(rowsEnd);
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) {
    return base::Error("manage template: no {{#rows}}...{{/rows}} block");
  }
  ManageTemplate prepared;
  prepared.beforeRows = manageTemplateText.substr(0, begin);
  prepared.afterRows = manageTemplateText.substr(end + rowsEnd.size());
  std::string_view rest =
      manageTemplateText.substr(begin + rowsBegin.size(), end - begin - rowsBegin.size());
  for (std::size_t open = rest.find("{{"); open != std::string_view::npos; open = rest.find("{{")) {
    const std::size_t close = rest.find("}}", open);
    const std::optional<MachineForm> form =
        close == std::string_view::npos ? std::nullopt
                                        : formNamed(rest.substr(open + 2, close - open - 2));
    if (!form) {
      return base::Error("manage template: bad place marker in the row");
    }
    prepared.row.push_back({rest.substr(0, open), *form});
    rest.remove_prefix(close + 2);
  }
  prepared.rowEnd = rest;
  if (prepared.beforeRows.find("{{") != std::string_view::npos ||
      prepared.afterRows.find("{{") != std::string_view::npos) {
    return base::Error("manage template: place marker outside the row");
  }
  return prepared;
}

// Split on first use, once (a static's initialisation is thread-safe), then only read. The text
// is a constant, so a fault in it is the program's own: the first page rendered throws, in the
// tests before anywhere else.
const ManageTemplate& manageTemplate() {
  static const ManageTemplate page = splitManageTemplate().value();
  return page;
}

}  // namespace

void renderManagePage(std::string& out, const ManagePageData& data) {
  const ManageTemplate& page = manageTemplate();
  const MachineTable& machines = data.Machines;
  // The page's exact size, from the fixed texts and the summed sizes of the forms in each place.
  std::size_t size =
      page.beforeRows.size() + page.afterRows.size() + machines.size() * page.rowEnd.size();
  for (const RowPiece& piece : page.row) {
    size += machines.size() * piece.text.size() + machines.formSize(piece.form);
  }
  out.reserve(out.size() + size);
  out += page.beforeRows;
  // MachineTable is ordered by the bytes of the names, the order the page lists them in.
  for (const Machine& machine : machines) {
    for (const RowPiece& piece : page.row) {
      out += piece.text;
      out += machine.form(piece.form);
    }
    out += page.rowEnd;
  }
  out += page.afterRows;
}

namespace {

void writeManagePage(http::Response& response, const MachineTable& machines) {
  response.headers.set("Content-Type", "text/html; charset=utf-8");
  http::refuseFraming(response);
  std::string page;
  renderManagePage(page, ManagePageData{machines});
  response.body.write(std::move(page));
}

}  // namespace

http::Outcome manageHandler(http::Response& response, const http::Request& /*unused*/,
                            const MachineRegistry& registry) {
  return answerFromTable(response, registry, writeManagePage);
}

}  // namespace lupre::registry
