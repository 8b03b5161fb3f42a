#include "files/directory_listing.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "http/answers.hpp"
#include "http/url_path.hpp"
#include "text/html_escape.hpp"

namespace lupre::files {

namespace {

// The entry names, a "/" behind directories; nullopt when the directory cannot be read.
std::optional<std::vector<std::string>> readEntryNames(const base::File& directory) {
  base::FileResult<std::vector<base::DirectoryEntry>> entries = directory.entries();
  if (!entries.ok()) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (base::DirectoryEntry& entry : entries.value()) {
    std::string& kept = names.emplace_back(std::move(entry.name));
    if (entry.isDirectory) {
      kept += '/';
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

void appendEntryLink(std::string& page, const std::string& name) {
  page += "<a href=\"";
  // A colon in the first segment would read as a URL scheme.
  if (name.substr(0, name.find('/')).find(':') != std::string::npos) {
    page += "./";
  }
  // Escaping keeps "&", which the attribute needs as "&amp;" to reach the browser unchanged.
  text::appendMarkupEscaped(page, http::escapePath(name));
  page += "\">";
  text::appendMarkupEscaped(page, name);
  page += "</a>\n";
}

}  // namespace

void writeDirectoryListing(http::Response& response, const base::File& directory) {
  const auto names = readEntryNames(directory);
  if (!names) {
    http::error(response, "500 Internal Server Error", 500);
    return;
  }
  std::string page = "<pre>\n";
  for (const std::string& name : *names) {
    appendEntryLink(page, name);
  }
  page += "</pre>\n";
  response.headers.set("Content-Type", "text/html; charset=utf-8");
  response.status = 200;
  response.body.clear();
  response.body.write(std::move(page));
}

}  // namespace lupre::files
