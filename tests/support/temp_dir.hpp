#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// A fresh directory below the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `file`, replacing it.
void writeFile(const std::filesystem::path& file, const std::string& content);
// The whole content of `file`; throws when it cannot be read.
std::string readFile(const std::filesystem::path& file);

}  // namespace testing_support
