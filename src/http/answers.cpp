/*
 * Builds two ready-made answers, a plain-text error and a redirect, and supplies the reason
 * phrases by status. Both answers go into a response that may already hold fields and text: the
 * status and body are replaced, and of the header fields only those the answer needs are touched.
 * A redirect first settles its final target, which then feeds both the Location field, escaped for
 * ASCII, and the anchor, escaped for markup.
 */
#include "http/answers.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include "http/url_path.hpp"
#include "text/html_escape.hpp"

namespace lupre::http {

namespace {

// Whether `url` names a scheme ("https:") or a host ("//example.com"); such a target is
// sent as it is.
bool namesSchemeOrHost(std::string_view url) {
  // Three slashes name an empty host, so "///a" counts as a path and goes on to be cleaned.
  if (url.starts_with("//") && !url.starts_with("///")) {
    return true;
  }
  // A colon at the very start makes no scheme but no usable path either: sent unchanged too.
  return schemeLength(url) > 0 || url.starts_with(':');
}

// The target as an absolute, clean path, its query kept and a trailing slash too.
std::string absoluteTarget(std::string_view url, std::string_view requestPath) {
  std::string target;
  // A relative target starts from the directory of the request path: "c" asked for from "/a/b"
  // becomes "/a/c". A request path without a slash gives an empty prefix, because npos + 1 wraps
  // to 0.
  if (!url.starts_with('/')) {
    if (requestPath.empty()) {
      requestPath = "/";
    }
    target = requestPath.substr(0, requestPath.rfind('/') + 1);
  }
  target += url;
  // Only the part before the first "?" is cleaned, so that dots and slashes within the query stay
  // as they are. Without a query, npos makes substr take the whole target.
  const std::size_t query = target.find('?');
  std::string clean = cleanPath(std::string_view(target).substr(0, query));
  if (query != std::string::npos) {
    clean.append(target, query);
  }
  return clean;
}

struct StatusLine {
  int status;
  std::string_view text;
};

// Sorted by status, for a binary search.
constexpr StatusLine statusLines[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

}  // namespace

std::string_view statusText(int status) {
  // The search gives the first entry whose status is not below the wanted one, so the match still
  // has to be confirmed: 306 lands on 307, and 600 on the end of the table, which must not be
  // dereferenced.
  const auto* found =
      std::lower_bound(std::begin(statusLines), std::end(statusLines), status,
                       [](const StatusLine& line, int wanted) { return line.status < wanted; });
  if (found == std::end(statusLines) || found->status != status) {
    return {};
  }
  return found->text;
}

void error(Response& response, std::string_view message, int status) {
  // A length set for an earlier body would not fit the message written below.
  response.headers.remove("Content-Length");
  response.headers.set("Content-Type", "text/plain; charset=utf-8");
  response.headers.set("X-Content-Type-Options", "nosniff");
  response.status = status;
  response.body.clear();
  std::string text;
  text.reserve(message.size() + 1);
  text += message;
  text += '\n';
  response.body.write(std::move(text));
}

void redirect(Response& response, const Request& request, std::string_view location, int status) {
  const std::string target =
      namesSchemeOrHost(location) ? std::string(location) : absoluteTarget(location, request.path);
  // Asked before a field is set: the type set further down would otherwise pass for an earlier one
  // and suppress the anchor.
  const bool hadType = response.headers.has("Content-Type");
  response.headers.set("Location", escapeNonAscii(target));
  if (!hadType && (request.method == "GET" || request.method == "HEAD")) {
    response.headers.set("Content-Type", "text/html; charset=utf-8");
  }
  response.status = status;
  response.body.clear();
  if (!hadType && request.method == "GET") {
    std::string anchor = "<a href=\"";
    // The target stands inside a quoted attribute, where a bare quotation mark would end the link
    // early.
    text::appendMarkupEscaped(anchor, target);
    anchor += "\">";
    // A status outside the table leaves the link without text.
    anchor += statusText(status);
    anchor += "</a>.\n\n";
    response.body.write(std::move(anchor));
  }
}

std::string withRequestQuery(std::string location, const Request& request) {
  // The "?" is added without looking for one, so `location` must not bring a query of its own.
  if (!request.rawQuery.empty()) {
    location += '?';
    location += request.rawQuery;
  }
  return location;
}

}  // namespace lupre::http
