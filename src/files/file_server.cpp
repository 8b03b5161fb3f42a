#include "files/file_server.hpp"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "files/directory_listing.hpp"
#include "files/file_content.hpp"
#include "files/preconditions.hpp"
#include "http/answers.hpp"
#include "http/url_path.hpp"

namespace lupre::files {

namespace {

constexpr std::string_view indexPage = "/index.html";

struct OpenedFile {
  std::shared_ptr<const base::File> file;
  base::FileInfo info;
};

// The open file and what the system says of it; the error of the failed open or status.
base::FileResult<OpenedFile> openFile(const std::string& fullPath) {
  base::FileResult<base::File> file = base::File::openForServing(fullPath);
  if (!file.ok()) {
    return std::move(file).error();
  }
  OpenedFile opened{std::make_shared<const base::File>(std::move(file).value()), {}};
  base::FileResult<base::FileInfo> info = opened.file->info();
  if (!info.ok()) {
    return info.error();
  }
  opened.info = info.value();
  return opened;
}

// Whether every segment of the clean path can name a file here as written; a name that the
// system would read as another file, a device or a data stream is not there.
bool holdsOnlyPlainNames(std::string_view path) {
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (!base::isPlainFileName(path.substr(start, end - start))) {
      return false;
    }
    start = end + 1;
  }
  return true;
}

void answerOpenFailure(http::Response& response, const std::error_code& failure) {
  switch (failure.value()) {
    case ENOENT:
    case ENOTDIR:
      http::error(response, "404 page not found", 404);
      return;
    case EACCES:
    case EPERM:
      http::error(response, "403 Forbidden", 403);
      return;
    default:
      http::error(response, "500 Internal Server Error", 500);
  }
}

// A redirect relative to the request path that carries nothing but its Location.
void redirectLocally(http::Response& response, const http::Request& request, std::string location) {
  response.headers.set("Location", http::withRequestQuery(std::move(location), request));
  response.status = 301;
  response.body.clear();
}

// The last segment of a path, trailing slashes ignored ("/a/b/" gives "b", "/" gives "/").
std::string_view baseName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  if (path == "/") {
    return path;
  }
  return path.substr(path.rfind('/') + 1);
}

// The clean path without a trailing slash, "/" for the root itself.
std::string cleanName(std::string_view path) {
  std::string name = http::cleanPath(path);
  if (name.size() > 1 && name.back() == '/') {
    name.pop_back();
  }
  return name;
}

// Serves the directory's index.html when it holds one as a file, else lists the directory.
void serveDirectory(http::Response& response, const http::Request& request,
                    const std::string& fullPath, const OpenedFile& directory) {
  std::string indexPath = fullPath;
  if (indexPath.ends_with('/')) {
    indexPath.pop_back();
  }
  indexPath += indexPage;
  if (const base::FileResult<OpenedFile> index = openFile(indexPath);
      index.ok() && index.value().info.kind == base::FileInfo::Kind::regular) {
    serveFileContent(response, request, indexPage.substr(1), index.value().file, index.value().info,
                     indexPath);
    return;
  }
  if (isNotModifiedSince(request, directory.info.modified)) {
    writeNotModified(response);
    return;
  }
  setLastModified(response, directory.info.modified);
  writeDirectoryListing(response, *directory.file);
}

}  // namespace

void serveFiles(http::Response& response, const http::Request& request,
                const std::filesystem::path& root) {
  serveFiles(response, request, request.path, root);
}

void serveFiles(http::Response& response, const http::Request& request, std::string_view path,
                const std::filesystem::path& root) {
  std::string requestPath;
  if (!path.starts_with('/')) {
    requestPath = '/';
  }
  requestPath += path;
  if (requestPath.ends_with(indexPage)) {
    redirectLocally(response, request, "./");
    return;
  }
  const std::string name = cleanName(requestPath);
  if (name.find('\0') != std::string::npos || !holdsOnlyPlainNames(name)) {
    http::error(response, "404 page not found", 404);
    return;
  }
  // The root as UTF-8 text on every system (native() is UTF-16 on Windows).
  const std::u8string rootText = root.u8string();
  std::string fullPath =
      root.empty() ? std::string(".") : std::string(rootText.begin(), rootText.end());
  fullPath += name;

  const base::FileResult<OpenedFile> found = openFile(fullPath);
  if (!found.ok()) {
    answerOpenFailure(response, found.error());
    return;
  }
  const OpenedFile& opened = found.value();
  const bool isDirectory = opened.info.kind == base::FileInfo::Kind::directory;
  if (!isDirectory && opened.info.kind != base::FileInfo::Kind::regular) {
    // Devices, sockets and pipes are no content to serve.
    http::error(response, "404 page not found", 404);
    return;
  }
  const bool hasSlash = requestPath.ends_with('/');
  if (isDirectory && !hasSlash) {
    redirectLocally(response, request, http::escapePath(baseName(requestPath)) + '/');
    return;
  }
  if (!isDirectory && hasSlash) {
    redirectLocally(response, request, "../" + http::escapePath(baseName(requestPath)));
    return;
  }
  if (isDirectory) {
    serveDirectory(response, request, fullPath, opened);
    return;
  }
  serveFileContent(response, request, baseName(name), opened.file, opened.info, fullPath);
}

}  // namespace lupre::files
