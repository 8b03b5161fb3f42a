#pragma once

#include <map>
#include <string>

#include "http/handler.hpp"

namespace lupre::http {

// A route's pace says where its handler starts; a quick one may move on (Outcome).
struct Route {
  Handler handler;
  Pace pace = Pace::quick;
};

// Picks the handler of a request by its path. A pattern without a trailing slash names
// exactly its own path; one with a trailing slash covers the whole subtree below it. An
// exact pattern wins over a subtree, a longer subtree over a shorter one. The host is ignored.
class Router {
 public:
  void handle(std::string pattern, Handler handler, Pace pace = Pace::quick);

  // The route for `request`. When the router answers by itself (301 to the clean path or to a
  // subtree's trailing slash, query kept; 404 when nothing matches), it writes that answer to
  // `response` and returns nullptr.
  const Route* route(const Request& request, Response& response) const;

 private:
  const Route* match(const std::string& path) const;

  std::map<std::string, Route> exact_;
  std::map<std::string, Route> subtrees_;
};

}  // namespace lupre::http
