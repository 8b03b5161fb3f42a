#pragma once

#include <filesystem>
#include <string_view>

#include "http/request.hpp"
#include "http/response.hpp"

namespace lupre::files {

// Answers with the file or directory that the request path names below `root`: the path,
// cleaned, can never leave it. Files come with their type, Last-Modified, conditional
// requests and byte ranges; a directory with its index.html or a listing of its entries.
// A directory asked for without its trailing slash, a file with one, and any ".../index.html"
// are redirected (301) relative to the request path.
void serveFiles(http::Response& response, const http::Request& request,
                const std::filesystem::path& root);

// The same for `path` in the place of the request's path, which spares the caller a copy of
// the request just to shorten its path.
void serveFiles(http::Response& response, const http::Request& request, std::string_view path,
                const std::filesystem::path& root);

}  // namespace lupre::files
