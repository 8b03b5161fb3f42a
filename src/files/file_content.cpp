/*
 * Settles an answer in stages, each of which can end it: the conditional fields give 304 or 412,
 * an unreadable file 500, an unusable Range value 416. What remains is sent whole, as one stretch
 * or as multipart. The type is settled before the ranges are looked at, because the multipart form
 * repeats it in every part. File bytes enter the body as stretches of the shared open file, so
 * only part heads and delimiters are built as text here.
 */
#include "files/file_content.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "files/byte_ranges.hpp"
#include "files/mime_types.hpp"
#include "files/preconditions.hpp"
#include "http/answers.hpp"
#include "http/sniff.hpp"
#include "text/random_hex.hpp"

namespace lupre::files {

namespace {

// From the last dot of the name on, or empty.
std::string_view extensionOf(std::string_view fileName) {
  // The dot stays in the result, as typeByExtension expects: "a.tar.gz" gives ".gz", and a name
  // that ends in a dot gives just ".".
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : fileName.substr(dot);
}

// Sniffs the first bytes of the file; nullopt when they cannot be read.
std::optional<std::string_view> sniffFileType(base::NativeFile fd) {
  std::array<char, http::sniffLength> head;
  const base::FileResult<std::size_t> filled = base::readUpTo(fd, head.data(), head.size(), 0);
  if (!filled.ok()) {
    return std::nullopt;
  }
  // Only the bytes really read are passed on; in a file shorter than the array, the rest of `head`
  // is uninitialised.
  return http::detectContentType(std::string_view(head.data(), filled.value()));
}

// 60 random hexadecimal digits: a body part is as unlikely to hold it as a guess to find it.
std::optional<std::string> makeBoundary() {
  return text::randomHex(30);
}

// The last position is inclusive, hence the minus one: start 0 and length 100 of 500 bytes give
// "bytes 0-99/500". The length must be at least 1, or the end would fall before the start.
std::string contentRange(const ByteRange& range, std::uint64_t size) {
  return "bytes " + std::to_string(range.start) + "-" +
         std::to_string(range.start + range.length - 1) + "/" + std::to_string(size);
}

void writeMultipartRanges(http::Response& response, const std::vector<ByteRange>& ranges,
                          std::string_view type, const std::shared_ptr<const base::File>& file,
                          const std::shared_ptr<const http::FileOrigin>& origin) {
  const std::uint64_t size = origin->size;
  const auto boundary = makeBoundary();
  if (!boundary) {
    http::error(response, "500 Internal Server Error", 500);
    return;
  }
  response.headers.set("Content-Type", "multipart/byteranges; boundary=" + *boundary);
  bool first = true;
  for (const ByteRange& range : ranges) {
    // The line break in front of a later delimiter ends the content of the part before it; the
    // first delimiter has no part to end.
    std::string partHead = first ? "--" : "\r\n--";
    first = false;
    partHead += *boundary;
    partHead += "\r\nContent-Range: ";
    partHead += contentRange(range, size);
    partHead += "\r\nContent-Type: ";
    partHead += type;
    partHead += "\r\n\r\n";
    response.body.write(std::move(partHead));
    response.body.writeFile({file, range.start, range.length, origin});
  }
  response.body.write("\r\n--" + *boundary + "--\r\n");
}

}  // namespace

void serveFileContent(http::Response& response, const http::Request& request,
                      std::string_view fileName, const std::shared_ptr<const base::File>& file,
                      const base::FileInfo& info, const std::string& path) {
  response.body.clear();
  // Set before the conditions are checked, so that 304 and 412 answers carry the date too.
  setLastModified(response, info.modified);
  const Preconditions preconditions = checkPreconditions(request, info.modified);
  switch (preconditions.verdict) {
    case Preconditions::Verdict::notModified:
      writeNotModified(response);
      return;
    case Preconditions::Verdict::preconditionFailed:
      response.status = 412;
      return;
    case Preconditions::Verdict::serve:
      break;
  }

  if (!response.headers.has("Content-Type")) {
    std::string_view type = typeByExtension(extensionOf(fileName));
    if (type.empty()) {
      const auto sniffed = sniffFileType(file->native());
      if (!sniffed) {
        http::error(response, "500 Internal Server Error", 500);
        return;
      }
      type = *sniffed;
    }
    response.headers.set("Content-Type", std::string(type));
  }
  response.headers.set("Accept-Ranges", "bytes");

  const auto size = info.size;
  std::vector<ByteRange> ranges;
  if (!preconditions.range.empty()) {
    auto parsed = parseByteRanges(preconditions.range, size);
    if (!parsed.ok()) {
      const RangeError& failure = parsed.error();
      // Some clients send a Range with every request; empty content is simply sent whole.
      if (!(failure.noOverlap && size == 0)) {
        if (failure.noOverlap) {
          response.headers.set("Content-Range", "bytes */" + std::to_string(size));
        }
        http::error(response, failure.text, 416);
        return;
      }
    } else {
      ranges = std::move(parsed).value();
    }
  }
  // From here on an empty list means the whole file, whether there was no Range to honour, the
  // content is empty or the set is turned down here.
  if (deservesWholeContent(ranges, size)) {
    ranges.clear();
  }

  const auto origin =
      std::make_shared<const http::FileOrigin>(http::FileOrigin{path, size, info.modified});
  if (ranges.empty()) {
    response.status = 200;
    response.body.writeFile({file, 0, size, origin});
  } else if (ranges.size() == 1) {
    // Dropped ranges do not count: of 500 bytes, "bytes=0-99,900-950" leaves one range and gets
    // this plain form, not multipart.
    response.status = 206;
    response.headers.set("Content-Range", contentRange(ranges.front(), size));
    response.body.writeFile({file, ranges.front().start, ranges.front().length, origin});
  } else {
    response.status = 206;
    // The type is copied into a string of its own because writeMultipartRanges replaces the
    // Content-Type header and still needs the old value for each part.
    writeMultipartRanges(response, ranges, std::string(response.headers.get("Content-Type")), file,
                         origin);
  }
}

}  // namespace lupre::files
