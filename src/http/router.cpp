/*
 * Files each pattern in one of two tables by its trailing slash, then looks requests up there.
 * route() first settles redirects, then asks match(), and answers 404 when that finds nothing. The
 * tables have no lock, so handle() must not run while another thread routes.
 */
#include "http/router.hpp"

#include <string_view>
#include <utility>

#include "http/answers.hpp"
#include "http/url_path.hpp"

namespace lupre::http {

namespace {

// Whether cleaning would change `path`: most requests arrive clean, and this check spares
// them the copy that cleaning makes.
bool needsCleaning(std::string_view path) {
  if (!path.starts_with('/')) {
    return true;
  }
  // Looks at what follows each slash. In "/a/./b" the second rest is "./b", which needs cleaning;
  // a final slash leaves an empty rest, which is clean.
  for (std::size_t slash = 0; slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
    const std::string_view rest = path.substr(slash + 1);
    if (rest.starts_with('/') || rest == "." || rest.starts_with("./") || rest == ".." ||
        rest.starts_with("../")) {
      return true;
    }
  }
  return false;
}

// Whether `path` is no pattern itself but `path` + "/" is a subtree pattern.
bool lacksSubtreeSlash(const std::map<std::string, Route>& exact,
                       const std::map<std::string, Route>& subtrees, const std::string& path) {
  // An exact pattern stops the redirect, so "/docs" and "/docs/" can have handlers of their own.
  if (path.empty() || path.ends_with('/') || exact.contains(path)) {
    return false;
  }
  for (const auto& [pattern, route] : subtrees) {
    // Subtree patterns end with a slash, so one that starts with `path` and is one longer must be
    // `path` plus that slash.
    if (pattern.size() == path.size() + 1 && pattern.starts_with(path)) {
      return true;
    }
  }
  return false;
}

void redirectTo(Response& response, const Request& request, std::string location) {
  redirect(response, request, withRequestQuery(std::move(location), request), 301);
}

}  // namespace

void Router::handle(std::string pattern, Handler handler, Pace pace) {
  auto& table = pattern.ends_with('/') ? subtrees_ : exact_;
  // Registering a pattern again replaces its handler and pace.
  table.insert_or_assign(std::move(pattern), Route{std::move(handler), pace});
}

const Route* Router::route(const Request& request, Response& response) const {
  if (request.method == "CONNECT") {
    // A tunnel's target is no path to tidy; only the subtree's slash is added.
    if (lacksSubtreeSlash(exact_, subtrees_, request.path)) {
      redirectTo(response, request, escapePath(request.path) + '/');
      return nullptr;
    }
  } else {
    const bool unclean = needsCleaning(request.path);
    const std::string cleaned = unclean ? cleanPath(request.path) : std::string();
    const std::string& path = unclean ? cleaned : request.path;
    // Comes before the redirect for an unclean path, so that a path needing both cleaning and a
    // slash gets there in one redirect.
    if (lacksSubtreeSlash(exact_, subtrees_, path)) {
      redirectTo(response, request, escapePath(path) + '/');
      return nullptr;
    }
    if (unclean) {
      redirectTo(response, request, escapePath(path));
      return nullptr;
    }
  }
  if (const Route* found = match(request.path)) {
    return found;
  }
  error(response, "404 page not found", 404);
  return nullptr;
}

const Route* Router::match(const std::string& path) const {
  if (const auto exact = exact_.find(path); exact != exact_.end()) {
    return &exact->second;
  }
  const Route* longest = nullptr;
  std::size_t longestSize = 0;
  for (const auto& [pattern, route] : subtrees_) {
    // For "/a/b/c", "/a/b/" wins over "/a/" whatever order they are met in. "/" matches every path
    // that starts with a slash.
    if (pattern.size() > longestSize && path.starts_with(pattern)) {
      longest = &route;
      longestSize = pattern.size();
    }
  }
  return longest;
}

}  // namespace lupre::http
