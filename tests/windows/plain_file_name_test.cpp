#include <gtest/gtest.h>

#include <string_view>

#include "base/file.hpp"

namespace {

// On Windows the file server's check is the Windows rule itself.
TEST(PlainFileName, IsTheWindowsRuleOnWindows) {
  for (const std::string_view name :
       {"index.html", "trail.", "blank ", "a\\b", "x:y", "file::$DATA", "CON", "com1.txt"}) {
    EXPECT_EQ(lupre::base::isPlainFileName(name), lupre::base::isPlainWindowsFileName(name))
        << name;
  }
}

}  // namespace
