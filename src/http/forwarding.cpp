#include "http/forwarding.hpp"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>
#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ascii.hpp"
#include "http/ip_address.hpp"
#include "http/tokens.hpp"

namespace lupre::http {

namespace ip = boost::asio::ip;

namespace {

// One hop as a forwarding field names it: the text the client is named by, and its address
// when it has one (an obfuscated or unknown node has none, and is never a trusted proxy).
struct Node {
  std::string name;
  std::optional<ip::address> address;
};

// "_" and at least one of ALPHA, DIGIT, ".", "_", "-".
bool isObfuscated(std::string_view text) {
  return text.size() > 1 && text.front() == '_' &&
         text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-",
                                1) == std::string_view::npos;
}

// 1 to 5 digits up to 65535, or an obfuscated port.
bool isPort(std::string_view text) {
  if (isObfuscated(text)) {
    return true;
  }
  unsigned port = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), port);
  return !text.empty() && text.size() <= 5 && failed == std::errc{} &&
         end == text.data() + text.size() && port <= 65535;
}

std::optional<Node> nodeOfAddress(std::string_view host, bool bracketed) {
  const std::optional<ip::address> address = parseIpAddress(host);
  if (!address || address->is_v6() != bracketed) {
    return std::nullopt;
  }
  if (address->is_v4()) {
    return Node{address->to_string(), address};
  }
  const ip::address_v6 v6 = address->to_v6();
  if (v6.is_v4_mapped()) {
    const ip::address_v4 v4 = ip::make_address_v4(ip::v4_mapped, v6);
    return Node{v4.to_string(), ip::address(v4)};
  }
  // Appended rather than "[" + text, which GCC 12 mistakes for an overlapping copy.
  std::string name(1, '[');
  name += v6.to_string();
  name += ']';
  return Node{std::move(name), ip::address(v6)};
}

// "1.2.3.4", "[2001:db8::1]", each with an optional ":port"; with `hidden`, also "unknown" and
// obfuscated names ("_hidden", "_hidden:_port"). X-Forwarded-For also writes IPv6 bare.
std::optional<Node> parseNode(std::string_view text, bool hidden) {
  std::string_view host = text;
  std::string_view port;
  bool bracketed = false;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 1);
    bracketed = true;
  } else if (!hidden && std::count(text.begin(), text.end(), ':') > 1) {
    bracketed = true;  // a bare IPv6 address, which has no port
  } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon);
  }
  if (!port.empty() && (!port.starts_with(':') || !isPort(port.substr(1)))) {
    return std::nullopt;
  }
  if (hidden && !bracketed) {
    if (base::equalsIgnoringCase(host, "unknown")) {
      return Node{"unknown", std::nullopt};
    }
    if (isObfuscated(host)) {
      return Node{std::string(host), std::nullopt};
    }
  }
  return nodeOfAddress(host, bracketed);
}

bool isTrusted(const Node& node, const TrustedProxies& proxies) {
  return node.address && proxies.contains(*node.address);
}

// The host, and port, of a URL's authority, with no user information.
std::optional<std::string> validHost(std::string_view text) {
  const auto authority = boost::urls::parse_authority(text);
  if (text.empty() || !authority || authority->has_userinfo()) {
    return std::nullopt;
  }
  return std::string(text);
}

std::optional<bool> tlsOfScheme(std::string_view scheme) {
  if (base::equalsIgnoringCase(scheme, "https")) {
    return true;
  }
  if (base::equalsIgnoringCase(scheme, "http")) {
    return false;
  }
  return std::nullopt;
}

// The non-empty items of a comma list over all the fields, in order.
std::vector<std::string_view> listItems(const std::vector<std::string_view>& fields) {
  std::vector<std::string_view> items;
  for (std::string_view field : fields) {
    std::size_t start = 0;
    while (true) {
      const std::size_t comma = field.find(',', start);
      const std::string_view item = base::trimHttpSpace(field.substr(start, comma - start));
      if (!item.empty()) {
        items.push_back(item);
      }
      if (comma == std::string_view::npos) {
        break;
      }
      start = comma + 1;
    }
  }
  return items;
}

// The one value of a field that a proxy sets; several (a list, or several fields) are none.
std::optional<std::string_view> singleValue(const Headers& headers, std::string_view name) {
  const std::vector<std::string_view> items = listItems(headers.all(name));
  if (items.size() != 1) {
    return std::nullopt;
  }
  return items.front();
}

// The right-most node of `nodes` that is not a trusted proxy, else the left-most; nullopt when a
// node looked at is malformed. Only the right part, which trusted proxies wrote, is looked at.
template <typename NodeAt>
std::optional<std::size_t> clientIndex(std::size_t count, NodeAt nodeAt,
                                       const TrustedProxies& proxies) {
  for (std::size_t index = count; index-- > 0;) {
    const std::optional<Node> node = nodeAt(index);
    if (!node) {
      return std::nullopt;
    }
    if (index == 0 || !isTrusted(*node, proxies)) {
      return index;
    }
  }
  return std::nullopt;
}

std::optional<std::string> clientOfForwardedFor(const Headers& headers,
                                                const TrustedProxies& proxies) {
  const std::vector<std::string_view> items = listItems(headers.all("X-Forwarded-For"));
  const auto nodeAt = [&](std::size_t index) { return parseNode(items[index], false); };
  const std::optional<std::size_t> index = clientIndex(items.size(), nodeAt, proxies);
  if (!index) {
    return std::nullopt;
  }
  return nodeAt(*index)->name;
}

// One element of "Forwarded": the parameters this service reads, as their values stand after
// unquoting. Others (by=, extensions) are checked for their syntax only.
struct Element {
  std::optional<std::string> forNode;
  std::optional<std::string> proto;
  std::optional<std::string> host;
};

// Reads the elements of "Forwarded" fields: each field a comma list of elements, each element
// pairs name=value joined by ";", a value a token or a quoted string. Blanks are allowed around
// "," and ";". nullopt when anything is malformed, a parameter given twice in one element
// included.
class ForwardedReader {
 public:
  explicit ForwardedReader(std::string_view field) : rest_(field) {}

  bool readInto(std::vector<Element>& elements) {
    Element element;
    bool any = false;
    while (true) {
      skipSpace();
      if (rest_.empty()) {
        if (any) {
          elements.push_back(std::move(element));
        }
        return true;
      }
      if (rest_.front() == ',' || rest_.front() == ';') {
        if (rest_.front() == ',' && any) {
          elements.push_back(std::move(element));
          element = {};
          any = false;
        }
        rest_.remove_prefix(1);
        continue;
      }
      if (!readPair(element)) {
        return false;
      }
      any = true;
      skipSpace();
      if (!rest_.empty() && rest_.front() != ',' && rest_.front() != ';') {
        return false;
      }
    }
  }

 private:
  void skipSpace() {
    while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t')) {
      rest_.remove_prefix(1);
    }
  }

  std::string_view readToken() {
    std::size_t length = 0;
    while (length < rest_.size() && isHttpTokenChar(rest_[length])) {
      ++length;
    }
    const std::string_view token = rest_.substr(0, length);
    rest_.remove_prefix(length);
    return token;
  }

  std::optional<std::string> readQuoted() {
    std::string value;
    rest_.remove_prefix(1);
    while (!rest_.empty()) {
      const char c = rest_.front();
      rest_.remove_prefix(1);
      if (c == '"') {
        return value;
      }
      if (c == '\\') {
        if (rest_.empty()) {
          return std::nullopt;
        }
        value += rest_.front();
        rest_.remove_prefix(1);
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
        return std::nullopt;
      }
      value += c;
    }
    return std::nullopt;  // no closing quote
  }

  bool readPair(Element& element) {
    const std::string_view name = readToken();
    if (name.empty() || !rest_.starts_with('=')) {
      return false;
    }
    rest_.remove_prefix(1);
    std::optional<std::string> value;
    if (rest_.starts_with('"')) {
      value = readQuoted();
    } else if (const std::string_view token = readToken(); !token.empty()) {
      value = std::string(token);
    }
    if (!value) {
      return false;
    }
    std::optional<std::string>* slot = base::equalsIgnoringCase(name, "for")     ? &element.forNode
                                       : base::equalsIgnoringCase(name, "proto") ? &element.proto
                                       : base::equalsIgnoringCase(name, "host")  ? &element.host
                                                                                 : nullptr;
    if (slot == nullptr) {
      return true;
    }
    if (*slot) {
      return false;
    }
    *slot = std::move(value);
    return true;
  }

  std::string_view rest_;
};

// The client's element of the "Forwarded" fields and the client it names; nullopt when there
// are none or they are malformed.
std::optional<std::pair<Element, std::string>> clientOfForwarded(const Headers& headers,
                                                                 const TrustedProxies& proxies) {
  std::vector<Element> elements;
  for (const std::string_view field : headers.all("Forwarded")) {
    if (!ForwardedReader(field).readInto(elements)) {
      return std::nullopt;
    }
  }
  // An element without for= stands for a client that its proxy did not name.
  const auto nodeAt = [&](std::size_t index) {
    const std::optional<std::string>& node = elements[index].forNode;
    return node ? parseNode(*node, true) : Node{"unknown", std::nullopt};
  };
  const std::optional<std::size_t> index = clientIndex(elements.size(), nodeAt, proxies);
  if (!index) {
    return std::nullopt;
  }
  return std::pair{std::move(elements[*index]), nodeAt(*index)->name};
}

}  // namespace

Forwarding readForwarding(const Headers& headers, const TrustedProxies& proxies) {
  Forwarding forwarding;
  const auto forwarded = clientOfForwarded(headers, proxies);
  const std::optional<std::string> forwardedFor = clientOfForwardedFor(headers, proxies);
  if (forwarded && forwardedFor) {
    if (forwarded->second == *forwardedFor) {
      forwarding.client = *forwardedFor;
    }
  } else if (forwarded) {
    forwarding.client = forwarded->second;
  } else {
    forwarding.client = forwardedFor;
  }
  if (forwarded && forwarded->first.proto) {
    forwarding.tls = tlsOfScheme(*forwarded->first.proto);
  } else if (const auto proto = singleValue(headers, "X-Forwarded-Proto")) {
    forwarding.tls = tlsOfScheme(*proto);
  }
  if (forwarded && forwarded->first.host) {
    forwarding.host = validHost(*forwarded->first.host);
  } else if (const auto host = singleValue(headers, "X-Forwarded-Host")) {
    forwarding.host = validHost(*host);
  }
  return forwarding;
}

}  // namespace lupre::http
