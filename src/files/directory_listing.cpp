#include "files/directory_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http/answers.hpp"
#include "http/url_path.hpp"
#include "text/html_escape.hpp"

namespace http {

namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

bool isDirectoryEntry(DIR* directory, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) {
    return entry.d_type == DT_DIR;
  }
  // Some file systems do not report the type; a link is listed as what it is, not its target.
  struct stat info {};
  return ::fstatat(::dirfd(directory), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(info.st_mode);
}

// The entry names, a "/" behind directories; nullopt when the directory cannot be read.
std::optional<std::vector<std::string>> readEntryNames(int directoryFd) {
  // The directory stream takes its own descriptor, so that the caller's stays open.
  const int ownFd = ::dup(directoryFd);
  if (ownFd < 0) {
    return std::nullopt;
  }
  std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(ownFd));
  if (!directory) {
    ::close(ownFd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) {
      if (errno != 0) {
        return std::nullopt;
      }
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    std::string& kept = names.emplace_back(name);
    if (isDirectoryEntry(directory.get(), *entry)) {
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
  text::appendMarkupEscaped(page, escapePath(name));
  page += "\">";
  text::appendMarkupEscaped(page, name);
  page += "</a>\n";
}

}  // namespace

void writeDirectoryListing(Response& response, int directoryFd) {
  const auto names = readEntryNames(directoryFd);
  if (!names) {
    error(response, "500 Internal Server Error", 500);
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

}  // namespace http
