#include "base/log_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

using namespace lupre;

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

std::string fileOrNothing(const fs::path& file) {
  return fs::exists(file) ? readFile(file) : std::string();
}

TEST(LogFile, AppendsToWhatIsThere) {
  const TempDir work;
  const std::string path = (work / "lupre.log").string();
  writeFile(path, "earlier\n");
  auto log = base::LogFile::open(path, 1024, 2);
  ASSERT_TRUE(log.ok());
  log.value()->write("now\n");
  EXPECT_EQ(readFile(path), "earlier\nnow\n");
  EXPECT_FALSE(fs::exists(path + ".1"));
}

TEST(LogFile, AFullFileMovesAsideAndTheOldestGoes) {
  const TempDir work;
  const std::string path = (work / "lupre.log").string();
  auto opened = base::LogFile::open(path, 120, 2);
  ASSERT_TRUE(opened.ok());
  base::LogFile& log = *opened.value();
  // 40 bytes a line: three fill a file, the fourth starts the next.
  const auto line = [](int number) {
    return std::string(39, static_cast<char>('a' + number)) + "\n";
  };
  for (int number = 0; number < 10; ++number) {
    log.write(line(number));
  }
  // Lines 0-2, 3-5, 6-8, 9: the first file is gone, two old ones are kept.
  const auto three = [&](int first) { return line(first) + line(first + 1) + line(first + 2); };
  EXPECT_EQ(fileOrNothing(path + ".2"), three(3));
  EXPECT_EQ(fileOrNothing(path + ".1"), three(6));
  EXPECT_EQ(fileOrNothing(path), line(9));
  EXPECT_FALSE(fs::exists(path + ".3"));
}

TEST(LogFile, AFileFullAlreadyMovesAsideAtOnce) {
  const TempDir work;
  const std::string path = (work / "lupre.log").string();
  writeFile(path, std::string(200, 'x'));
  auto log = base::LogFile::open(path, 100, 1);
  ASSERT_TRUE(log.ok());
  log.value()->write("fresh\n");
  EXPECT_EQ(readFile(path + ".1"), std::string(200, 'x'));
  EXPECT_EQ(readFile(path), "fresh\n");
}

TEST(LogFile, ConcurrentLinesStayWholeAndTheFilesStayBounded) {
  const TempDir work;
  const std::string path = (work / "lupre.log").string();
  constexpr std::uint64_t limit = 64 * 1024;
  auto opened = base::LogFile::open(path, limit, 3);
  ASSERT_TRUE(opened.ok());
  base::LogFile& log = *opened.value();
  const std::string line = std::string(99, 'l') + "\n";
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 4; ++writer) {
    writers.emplace_back([&] {
      for (int number = 0; number < 2000; ++number) {
        log.write(line);
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  // 800,000 bytes went through; the last four files hold whole lines, none past the limit.
  std::uint64_t kept = 0;
  for (const std::string& name : {path, path + ".1", path + ".2", path + ".3"}) {
    const std::string content = readFile(name);
    EXPECT_EQ(content.size() % line.size(), 0U) << name;
    EXPECT_EQ(content.find_first_not_of(line), std::string::npos) << name;
    EXPECT_LE(content.size(), limit) << name;
    kept += content.size();
  }
  EXPECT_GE(kept, 3 * (limit - line.size()));
  EXPECT_FALSE(fs::exists(path + ".4"));
}

}  // namespace
