#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "http/body.hpp"
#include "http/request.hpp"
#include "http/response.hpp"

namespace lupre::files {

// Answers with the content of an open regular file: Last-Modified, the conditional fields,
// a Content-Type from the extension of `fileName` or else sniffed from the first bytes
// (unless one is set already), and the whole file, one byte range (206) or several as
// multipart/byteranges. The file is streamed from the disk as the answer is sent; `path`, where
// it was opened, lets a waiting answer close it and open it again.
void serveFileContent(http::Response& response, const http::Request& request,
                      std::string_view fileName, const std::shared_ptr<const base::File>& file,
                      const base::FileInfo& info, const std::string& path);

}  // namespace lupre::files
