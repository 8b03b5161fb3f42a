#include "access/cross_site.hpp"

#include <optional>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"
#include "http/answers.hpp"
#include "http/headers.hpp"

namespace lupre::access {

namespace {

struct Authority {
  std::string_view host;
  std::string_view port;  // empty when the authority names none
};

// "host", "host:port", "[v6]" or "[v6]:port"; nullopt when it is none of these.
std::optional<Authority> splitAuthority(std::string_view authority) {
  std::size_t hostEnd = 0;
  if (authority.starts_with('[')) {
    hostEnd = authority.find(']');
    if (hostEnd == std::string_view::npos) {
      return std::nullopt;
    }
    ++hostEnd;
  } else {
    hostEnd = authority.find(':');
    if (hostEnd == std::string_view::npos) {
      hostEnd = authority.size();
    }
  }
  const std::string_view host = authority.substr(0, hostEnd);
  std::string_view rest = authority.substr(hostEnd);
  if (host.empty() || (!rest.empty() && !rest.starts_with(':'))) {
    return std::nullopt;
  }
  if (!rest.empty()) {
    rest.remove_prefix(1);
  }
  if (rest.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return Authority{host, rest};
}

std::string_view defaultPortOf(std::string_view scheme) {
  if (base::equalsIgnoringCase(scheme, "https")) {
    return "443";
  }
  if (base::equalsIgnoringCase(scheme, "http")) {
    return "80";
  }
  return {};
}

// Whether `origin` ("scheme://host[:port]", as an Origin field holds it) names the request's
// own scheme, and the host and port of its Host. Where either side omits the port, the scheme's
// default stands in, so that "https://pc" matches the Host "pc:443" and "pc" alike.
bool namesOwnOrigin(std::string_view origin, const http::Request& request) {
  const std::size_t schemeEnd = origin.find("://");
  if (schemeEnd == std::string_view::npos) {
    return false;
  }
  const std::string_view scheme = origin.substr(0, schemeEnd);
  if (!base::equalsIgnoringCase(scheme, request.tls ? "https" : "http")) {
    return false;
  }
  const std::string_view originAuthority = origin.substr(schemeEnd + 3);
  if (originAuthority.find_first_of("/?#@") != std::string_view::npos) {
    return false;
  }
  const std::optional<Authority> fromOrigin = splitAuthority(originAuthority);
  const std::optional<Authority> own = splitAuthority(request.host);
  if (!fromOrigin || !own) {
    return false;
  }
  const std::string_view defaultPort = defaultPortOf(scheme);
  const std::string_view originPort = fromOrigin->port.empty() ? defaultPort : fromOrigin->port;
  const std::string_view ownPort = own->port.empty() ? defaultPort : own->port;
  return base::equalsIgnoringCase(fromOrigin->host, own->host) && originPort == ownPort;
}

// The origin part of a Referer ("https://pc:8443/manage?x" gives "https://pc:8443"); a value
// with no "://" is left whole, and then names no origin.
std::string_view originOfReferer(std::string_view referer) {
  const std::size_t schemeEnd = referer.find("://");
  if (schemeEnd == std::string_view::npos) {
    return referer;
  }
  return referer.substr(0, referer.find_first_of("/?#", schemeEnd + 3));
}

// Every field `name` of the request names its own origin; true when there is none.
template <typename OriginOf>
bool allNameOwnOrigin(const http::Request& request, std::string_view name, OriginOf originOf) {
  for (const std::string_view value : request.headers.all(name)) {
    if (!namesOwnOrigin(originOf(value), request)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// A browser that sends Sec-Fetch-Site says itself where the request comes from, and that is
// decided on alone: only the page's own origin ("same-origin") and the user's own doing
// ("none": a typed address, a bookmark) pass. Comparing the Origin with Host would refuse the
// page's own forms behind a proxy that rewrites Host, and "same-site" covers other services on
// the same host or domain. An older browser sends no Sec-Fetch-Site, and no Origin with a GET
// navigation either, but a Referer: so the Origin decides where there is one, else the Referer.
// A request with neither comes from no page (curl, a script) and passes.
bool isCrossSite(const http::Request& request) {
  const std::vector<std::string_view> sites = request.headers.all("Sec-Fetch-Site");
  if (!sites.empty()) {
    for (const std::string_view site : sites) {
      if (!base::equalsIgnoringCase(site, "same-origin") &&
          !base::equalsIgnoringCase(site, "none")) {
        return true;
      }
    }
    return false;
  }
  if (request.headers.has("Origin")) {
    return !allNameOwnOrigin(request, "Origin", [](std::string_view value) { return value; });
  }
  return !allNameOwnOrigin(request, "Referer", originOfReferer);
}

http::Outcome SameOriginRequired::operator()(http::Response& response,
                                             const http::Request& request) const {
  if ((!postsOnly || request.method == "POST") && isCrossSite(request)) {
    http::error(response, "cross-site request refused", 403);
    return http::answered;
  }
  return handler(response, request);
}

}  // namespace lupre::access
