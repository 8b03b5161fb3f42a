#include "files/file_server.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "files/directory_listing.hpp"
#include "files/file_content.hpp"
#include "files/preconditions.hpp"
#include "http/answers.hpp"
#include "http/url_path.hpp"

namespace http {

namespace {

constexpr std::string_view indexPage = "/index.html";

struct OpenedFile {
  std::shared_ptr<const OpenFile> file;
  struct stat info {};
};

// 0 on success, else the errno of the failed open or fstat. A FIFO must not block the open;
// the non-blocking flag changes nothing for the regular files and directories served.
int openFile(const std::string& fullPath, OpenedFile& opened) {
  const int fd = ::open(fullPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return errno;
  }
  opened.file = std::make_shared<const OpenFile>(fd);
  return ::fstat(fd, &opened.info) == 0 ? 0 : errno;
}

void answerOpenFailure(Response& response, int failure) {
  switch (failure) {
    case ENOENT:
    case ENOTDIR:
      error(response, "404 page not found", 404);
      return;
    case EACCES:
    case EPERM:
      error(response, "403 Forbidden", 403);
      return;
    default:
      error(response, "500 Internal Server Error", 500);
  }
}

// A redirect relative to the request path that carries nothing but its Location.
void redirectLocally(Response& response, const Request& request, std::string location) {
  response.headers.set("Location", withRequestQuery(std::move(location), request));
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
  std::string name = cleanPath(path);
  if (name.size() > 1 && name.back() == '/') {
    name.pop_back();
  }
  return name;
}

// Serves the directory's index.html when it holds one as a file, else lists the directory.
void serveDirectory(Response& response, const Request& request, const std::string& fullPath,
                    const OpenedFile& directory) {
  std::string indexPath = fullPath;
  if (indexPath.ends_with('/')) {
    indexPath.pop_back();
  }
  indexPath += indexPage;
  if (OpenedFile index; openFile(indexPath, index) == 0 && S_ISREG(index.info.st_mode)) {
    serveFileContent(response, request, indexPage.substr(1), index.file, index.info);
    return;
  }
  if (isNotModifiedSince(request, directory.info.st_mtim)) {
    writeNotModified(response);
    return;
  }
  setLastModified(response, directory.info.st_mtim);
  writeDirectoryListing(response, directory.file->fd());
}

}  // namespace

void serveFiles(Response& response, const Request& request, const std::filesystem::path& root) {
  serveFiles(response, request, request.path, root);
}

void serveFiles(Response& response, const Request& request, std::string_view path,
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
  if (name.find('\0') != std::string::npos) {
    error(response, "404 page not found", 404);
    return;
  }
  std::string fullPath = root.empty() ? std::string(".") : root.native();
  fullPath += name;

  OpenedFile opened;
  if (const int failure = openFile(fullPath, opened); failure != 0) {
    answerOpenFailure(response, failure);
    return;
  }
  const bool isDirectory = S_ISDIR(opened.info.st_mode);
  if (!isDirectory && !S_ISREG(opened.info.st_mode)) {
    // Devices, sockets and pipes are no content to serve.
    error(response, "404 page not found", 404);
    return;
  }
  const bool hasSlash = requestPath.ends_with('/');
  if (isDirectory && !hasSlash) {
    redirectLocally(response, request, escapePath(baseName(requestPath)) + '/');
    return;
  }
  if (!isDirectory && hasSlash) {
    redirectLocally(response, request, "../" + escapePath(baseName(requestPath)));
    return;
  }
  if (isDirectory) {
    serveDirectory(response, request, fullPath, opened);
    return;
  }
  serveFileContent(response, request, baseName(name), opened.file, opened.info);
}

}  // namespace http
