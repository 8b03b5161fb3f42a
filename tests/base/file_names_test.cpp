/*
 * Runs a table of names through the check for plain Windows file names. Refused are a dot or space
 * at the end, a backslash or colon, and a device name before the first dot, in any case.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "base/file.hpp"

namespace {

// The Windows rule is plain string work, so it is checked on every system.
TEST(PlainWindowsFileName, RefusesWhatWindowsReadsAsAnotherFileADeviceOrAStream) {
  // Only the whole part before the first dot counts as a device, without trailing spaces: "con
  // .txt" is refused, while "console", "nulls.txt" and "com10" pass.
  const std::pair<std::string_view, bool> cases[] = {
      {"index.html", true}, {"a b.txt", true},       {".hidden", true}, {"con.d", false},
      {"console", true},    {"com", true},           {"com10", true},   {"lpt", true},
      {"nulls.txt", true},  {"J\xC3\xBCrgen", true}, {"trail.", false}, {"blank ", false},
      {"a. ", false},       {"a\\b", false},         {"\\", false},     {"c:", false},
      {"x:y", false},       {"file::$DATA", false},  {"CON", false},    {"con", false},
      {"Con.txt", false},   {"con .txt", false},     {"NUL", false},    {"nul.tar.gz", false},
      {"AUX", false},       {"PRN", false},          {"COM1", false},   {"com9.log", false},
      {"LPT1", false},      {"lpt0", false},
  };
  for (const auto& [name, plain] : cases) {
    EXPECT_EQ(lupre::base::isPlainWindowsFileName(name), plain) << name;
  }
}

}  // namespace
