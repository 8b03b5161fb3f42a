#include "registry/machine_checks.hpp"

#include "http/url_path.hpp"
#include "registry/mac_address.hpp"
#include "text/utf8.hpp"
#include "text/white_space.hpp"

namespace lupre::registry {

bool isKeepableName(std::string_view name) {
  if (!text::isValidUtf8(name)) {
    return false;
  }
  std::string path = "/";
  path += name;
  return http::cleanPath(path) == path;
}

std::vector<std::string> faultsOfStoredMachine(std::string_view name, std::string_view macText) {
  std::vector<std::string> faults;
  // The add endpoint trims both texts before it looks at them, so it never stores white space
  // at their ends.
  if (name.empty()) {
    faults.emplace_back("an empty name");
  } else if (text::trimWhiteSpace(name) != name) {
    faults.emplace_back("white space around the name");
  } else if (!isKeepableName(name)) {
    faults.emplace_back("a name that no wake path reaches");
  }
  if (macText.empty()) {
    faults.emplace_back("an empty MAC text");
  } else if (text::trimWhiteSpace(macText) != macText) {
    faults.emplace_back("white space around the MAC text");
  } else if (!parseMACAddress(macText).ok()) {
    faults.emplace_back("a MAC text that is no MAC address");
  }
  return faults;
}

}  // namespace lupre::registry
