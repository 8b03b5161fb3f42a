#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lupre::registry {

// Whether a machine of this name comes back from the machine file and can be woken. The file
// holds UTF-8 only: a name with other bytes would come back changed, two of them as one. A
// wake names the machine by the path below "/wake/", which the router cleans before any
// handler sees it, so a name that cleaning changes ("a/../b", "x//y", "/a", ".") would wake
// another machine or none.
bool isKeepableName(std::string_view name);

// What the add endpoint would refuse in a machine that the machine file holds, one phrase per
// fault ("a name that no wake path reaches"); none when it would take the machine as it is.
std::vector<std::string> faultsOfStoredMachine(std::string_view name, std::string_view macText);

}  // namespace lupre::registry
