#include <array>

#include "base/ascii.hpp"
#include "base/file.hpp"

namespace lupre::base {

namespace {

// Windows reserves these names, with any extension, in every folder.
bool isReservedDeviceName(std::string_view name) {
  // The part before the first dot, without the blanks that Windows drops behind it.
  std::string stem = toLowerAscii(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') {
    stem.pop_back();
  }
  static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
  for (const std::string_view reserved : plain) {
    if (stem == reserved) {
      return true;
    }
  }
  // COM1 to COM9 and LPT1 to LPT9; COM0 and LPT0 too on newer systems.
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

}  // namespace

bool isPlainWindowsFileName(std::string_view name) {
  if (name.find_first_of("\\:") != std::string_view::npos) {
    return false;
  }
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    // "." and ".." never reach here: the path is cleaned first.
    return false;
  }
  return !isReservedDeviceName(name);
}

}  // namespace lupre::base
